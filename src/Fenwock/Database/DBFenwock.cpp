/*
 * Runs a database merge or its recovery by giving the common phase code the steps for this format.
 * A merge connects to the storage first, then the phases call back into one steps object that
 * lives for that merge alone.
 */
#include "Fenwock/Database/DBFenwock.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBChainFacts.h"
#include "Fenwock/Database/DBDataMerge.h"
#include "Fenwock/Database/DBRecovery.h"
#include "Fenwock/Database/DBUpdateHelper.h"

namespace fenwock {
namespace {

class CDBMergeSteps final : public IMergeSteps {
 public:
  Result Connect() { return m_access.Connect(); }

  Result CheckChain() override { return CheckDBChain(); }
  Result MergeData(const DataMergeRequest& request) override { return m_data.MergeData(request); }
  Result UpdateSameList(IndexRange range) override { return m_update.UpdateSameList(range); }
  Result UpdateDiffrentList(IndexRange range) override {
    return m_update.UpdateDiffrentList(range);
  }

 private:
  CStorageAccess m_access;
  // Shared by both helpers, so what the data merge leaves in it reaches the updates. It and the
  // access must stay declared above them, as the helpers are built from both.
  DBMergeState m_state;
  CDBFenwockDataHelper m_data{m_access, m_state};
  CDBFenwockUpdateHelper m_update{m_access, m_state};
};

}  // namespace

Result CDBFenwock::MergeImgList(QX_FENWOCK_INFO_SAVE* pTask) {
  if (!pTask) return ExchFail(Kind::InvalidArgument);
  CDBMergeSteps steps;
  QX_TRY(steps.Connect());
  return RunMergePhases(*pTask, steps);
}

Result CDBFenwock::Recovery(QX_FENWOCK_INFO_SAVE* pTask) {
  if (!pTask) return ExchFail(Kind::InvalidArgument);
  CDBFenwockRecoveryHelper helper;
  return RunRecovery(*pTask, helper, Kind::NotSupported);
}

}  // namespace fenwock
