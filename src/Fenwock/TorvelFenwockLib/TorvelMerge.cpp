#include "Fenwock/TorvelFenwockLib/TorvelMerge.h"

#include "Fenwock/TorvelFenwockLib/TorvelFenwock.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {

Result RunTorvelMerge(QX_FENWOCK_INFO_SAVE* pTask) {
  if (!pTask) return FailWithLastError(Kind::InvalidArgument);
  CTorvelFenwock merger;
  return merger.MergeImgList(*pTask);
}

Result RunTorvelMergeRecovery(QX_FENWOCK_INFO_SAVE* /*pTask*/) {
  CTorvelFenwock merger;
  return merger.RecoverMerge();
}

CTorvelFenwock::CTorvelFenwock() { Init(); }

CTorvelFenwock::~CTorvelFenwock() {
  Ignore(m_ListFile.Close());
  CloseImage();
  m_spStorage.Release();
}

void CTorvelFenwock::Init() {
  m_spStorage.Reset(LoadBackupStorage());
  if (!m_spStorage) {
    LogLastError(kOk);  // no result of its own: the last error tells why
    return;
  }
  m_strWorkDir = DirHelper::AddLongPathPrefix(GetImageDir()) + u"QXRecovery";
}

Result CTorvelFenwock::DeleteWorkDir() const {
  return DirHelper::DeleteDirWithFallback(m_strWorkDir, nullptr);
}

Result CTorvelFenwock::MergeImgList(const QX_FENWOCK_INFO_SAVE& task) {
  static constexpr const char16_t* kMethod = u"CTorvelFenwock::MergeImgList";
  LogNote(u"%s begin", kMethod);
  const Result result = MergeInWorkDir(task);
  LogNote(u"%s end, uRet: 0x%x", kMethod, result);
  return result;
}

Result CTorvelFenwock::MergeInWorkDir(const QX_FENWOCK_INFO_SAVE& task) {
  if (!m_spStorage) return FailWithLastError(Kind::General);
  Ignore(DeleteWorkDir());
  if (!NETPATHACCESS::CreateDirectory(m_strWorkDir)) {
    return FailWithLastError(Kind::CreateFolderFailed);
  }
  m_TaskInfo = task;
  const Result result = RunMerge();
  // After a failed consolidation the work folder is what the undo needs.
  if (!Failed(result) || m_bNewestSelfContained) Ignore(DeleteWorkDir());
  return result;
}

Result CTorvelFenwock::RunMerge() {
  QX_TRY(LoggedWithLastError(CheckNewestSelfContained()));
  QX_TRY(LoggedWithLastError(BuildMergeChain()));
  QX_TRY(LoggedWithLastError(PrepareMerge()));
  QX_TRY(LoggedWithLastError(ConsolidateNewest()));
  // The newest version is complete now; an older version that cannot go is only left behind.
  Ignore(DeleteMergedImages());
  return kOk;
}

}  // namespace fenwock
