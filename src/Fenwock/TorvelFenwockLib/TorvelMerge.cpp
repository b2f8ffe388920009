#include "Fenwock/TorvelFenwockLib/TorvelMerge.h"

#include "Fenwock/TorvelFenwockLib/TorvelFenwock.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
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

namespace {

WString WorkDirOfImageDir() {
  return DirHelper::AddLongPathPrefix(GetImageDir()).append(kWorkDirName);
}

}  // namespace

Presence ProbeTorvelMergeRecord() { return CTorvelRecord(WorkDirOfImageDir()).Probe(); }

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
  m_strWorkDir = WorkDirOfImageDir();
}

// In an order that a recovery cut short at any point makes the same of: first the list of what
// was brought in, which must not be undone once the older versions go, and the other files of the
// merge, then the records, then the folder.
Result CTorvelFenwock::DeleteWorkDir() const {
  for (const WString& name :
       {WString(kCountFileName), WString(kListFileName), WString(kTempFileName),
        WString(kTempFileName).append(kHardLinkProbeSuffix)}) {
    QX_TRY(DirHelper::DeleteFileEx(WorkFile(name)));
  }
  QX_TRY(Record().Retire());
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
  if (!Failed(result)) {
    Ignore(DeleteWorkDir());
  } else if (m_bNewestSelfContained) {
    // Nothing was brought in, and no undo follows in this call: only a version that the move
    // test left under its moved names is put back here. One that will not come back keeps the
    // work folder, so that a recovery tries again.
    bool bKeepWorkDir = false;
    Ignore(RecoverByRecord(bKeepWorkDir));
    if (!bKeepWorkDir) Ignore(DeleteWorkDir());
  }
  // After a failed consolidation the work folder is what the undo needs.
  return result;
}

Result CTorvelFenwock::RunMerge() {
  QX_TRY(LoggedWithLastError(CheckNewestSelfContained()));
  // Before the merge makes anything in its work folder: a process that dies from here on leaves
  // the versions that it moves, and all that follows, to a recovery.
  QX_TRY(LoggedWithLastError(ListMovedVersions()));
  QX_TRY(LoggedWithLastError(Record().RecordVersions(m_vecMovedVersions)));
  QX_TRY(LoggedWithLastError(BuildMergeChain()));
  QX_TRY(LoggedWithLastError(PrepareMerge()));
  QX_TRY(LoggedWithLastError(ConsolidateNewest()));
  // The newest version is complete and on the disk now. Once that is recorded, the merge is
  // finished whatever happens, also by a recovery in another process; an older version that
  // cannot go is only left behind.
  QX_TRY(LoggedWithLastError(Record().RecordThatOlderVersionsGo()));
  Ignore(DeleteMergedImages());
  return kOk;
}

}  // namespace fenwock
