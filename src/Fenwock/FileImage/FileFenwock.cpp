// The entry of the file-image merge: the variant by image kind, the phases that the merge shares
// with the database merge, and the roll-back that recovery runs.
#include "Fenwock/FileImage/FileFenwock.h"

#include "Fenwock/FileImage/ChainFacts.h"
#include "Fenwock/FileImage/DataMerge.h"
#include "Fenwock/FileImage/Recovery.h"
#include "Fenwock/FileImage/UpdateHelper.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

class CFileFenwockBase final : public IMergeSteps {
 public:
  explicit CFileFenwockBase(const FileVariant& variant)
      : m_state{variant, {}, {}, 0, 0}, m_data(m_state), m_update(m_state) {}

  Result MergeImgList(QX_FENWOCK_INFO_SAVE& task) {
    QX_TRY(m_state.storage.Connect());
    return RunMergePhases(task, *this);
  }

  CFileMergeState& State() { return m_state; }

 private:
  Result CheckChain() override { return CheckFileChain(); }
  Result MergeData(const DataMergeRequest& request) override { return m_data.MergeData(request); }
  Result UpdateSameList(IndexRange range) override { return m_update.UpdateSameList(range); }
  Result UpdateDiffrentList(IndexRange range) override {
    return m_update.UpdateDiffrentList(range);
  }

  CFileMergeState m_state;
  CFileFenwockDataHelper m_data;
  CFileFenwockUpdateHelper m_update;
};

// Normal images: a failed merge is left to the recovery call that the front makes.
class CNormalFileFenwock {
 public:
  Result MergeImgList(QX_FENWOCK_INFO_SAVE& task) { return m_base.MergeImgList(task); }

 private:
  CFileFenwockBase m_base{kNormalVariant};
};

// Nonstop images: no recovery call will come, so what a merge began is settled before it returns,
// or else a stop in the middle would leave the chain pointing into new files that go.
class CNonstopFileFenwock {
 public:
  Result MergeImgList(QX_FENWOCK_INFO_SAVE& task) {
    const Result result = m_base.MergeImgList(task);
    if (!Failed(result)) return result;
    CFileFenwockRecoveryHelper recovery(m_base.State());
    if (const Result settled = recovery.Recovery(task); Failed(settled)) {
      LogNote(u"[Merge Recovery]Nonstop merge not settled, error = 0x%x \n", settled);
    }
    return result;
  }

 private:
  CFileFenwockBase m_base{kNonstopVariant};
};

}  // namespace

Result CFileFenwock::MergeImgList(QX_FENWOCK_INFO_SAVE* pTask) {
  if (!pTask) return MakeResult(Kind::InvalidArgument);
  pTask->param.nMaxImgFileSizeMB = 0;
  switch (pTask->param.nImageKind) {
    case ImageKind::File: return CNormalFileFenwock().MergeImgList(*pTask);
    case ImageKind::NonstopFile: return CNonstopFileFenwock().MergeImgList(*pTask);
    default: return MakeResult(Kind::NotSupported);
  }
}

Result CFileFenwock::RecoverMergeImgList(QX_FENWOCK_INFO_SAVE* pTask) {
  if (!pTask) return MakeResult(Kind::InvalidArgument);
  if (pTask->param.nImageKind != ImageKind::File) return MakeResult(Kind::NotSupported);
  CFileMergeState state{kNormalVariant, {}, {}, 0, 0};
  CFileFenwockRecoveryHelper recovery(state);
  return recovery.Recovery(*pTask);
}

}  // namespace fenwock
