// The road of a merge request: the pair of files, their versions, the list check and the task
// record, up to the planned range (MergeRange.cpp takes it to the merger); then the versions that
// simply go.
//
// No image file changes before QX.INIT and QX.IMG are on the disk. Every deletion of versions runs
// as the last phase, so that a crash half-way through it leaves a trail that recovery finishes.
#include <algorithm>

#include "Fenwock/Fenwock/CFenwock.h"
#include "Fenwock/Fenwock/Guard.h"
#include "Fenwock/Fenwock/Mergers.h"
#include "Fenwock/mergecommonlib/Context.h"
#include "Fenwock/mergecommonlib/FolderLock.h"
#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Fenwock/mergecommonlib/ImgFileHelper.h"
#include "Fenwock/mergecommonlib/ImgNameFile.h"
#include "Fenwock/mergecommonlib/ImgNewName.h"
#include "Fenwock/mergecommonlib/InPlaceChanges.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/TaskFile.h"
#include "Fenwock/mergecommonlib/TrackLog.h"
#include "Fenwock/mergecommonlib/UserLog.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Include/NetPathAccess.h"
#include "Platform/Text.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

// Nothing had to be merged; reported as a step of its own, without the end step.
void FinishWithNothingToMerge(const char16_t* szNote) {
  ReportNothingToMerge();
  FinishMergeProgress(kOk);
  LogNote(szNote);
}

// An automatic merge of an empty end path has nothing to merge, which is no failure.
Result CheckPaths(const char16_t* szBeginPath, const char16_t* szEndPath, MergeMode nMode) {
  const auto fits = [](const char16_t* szPath) {
    return szPath && WStringView(szPath).size() < kMaxImgPath;
  };
  const auto usable = [&](const char16_t* szPath) { return fits(szPath) && *szPath; };
  switch (nMode) {
    case MergeMode::Pair:
      if (!usable(szBeginPath) || !usable(szEndPath)) return Fail(Kind::InvalidArgument);
      if (platform::EqualsNoCase(szBeginPath, szEndPath)) return Fail(Kind::InvalidArgument);
      return kOk;
    case MergeMode::Automatic: return fits(szEndPath) ? kOk : Fail(Kind::InvalidArgument);
  }
  return Fail(Kind::General);
}

// A task record with which recovery can finish a deletion that no merger ran for.
Result SaveTaskOfDeletion(uint32_t nBeginVersion) {
  QX_TRY(Logged(CheckMergeFilesInPlace()));
  SetRunStateBeforeDelete(GetImgListHelper().GetBeginEndImgNo());
  // The task file first: its seal names the merge that the name file's seal belongs to.
  if (!DumpMergeInfo(GetMergeInfo()) || Failed(RecordImgNameInfo(nBeginVersion))) {
    DeleteMergeInfoFiles();
    LogNote(u"[Merge]MergeImgListEx DUMP_MERGE_INFO.\n");
    return Fail(Kind::WriteFailed);
  }
  return kOk;
}

}  // namespace

Result CFenwock::MergeImgList(const char16_t* szBeginPath, const char16_t* szEndPath,
                              MergeMode nMode) {
  return Guarded([&] {
    const CProcessTurn turn;
    QX_TRY(turn.Check());
    ResetCallState();
    if (!IsMergeableMedia(GetImageDir())) return kOk;
    RestartMergeProgress();
    if (nMode == MergeMode::Pair) EnableStepReport();

    ReportMergeBegin();
    SetMergeProgressRunning();
    const std::optional<Result> merged = MergeImgListByMode(szBeginPath, szEndPath, nMode);
    if (!merged) return kOk;
    const Result result = *merged;
    ReportMergeEnd(result);
    FinishMergeProgress(result);
    return result;
  });
}

std::optional<Result> CFenwock::MergeImgListByMode(const char16_t* szBeginPath,
                                                   const char16_t* szEndPath, MergeMode nMode) {
  if (const Result result = CheckPaths(szBeginPath, szEndPath, nMode); Failed(result)) {
    return result;
  }
  // The task names the folder that its merge, its task files and its new image belong in; a file
  // of another folder would lend it versions, or have its chain changed from the wrong place.
  // From here on each path names the folder as the task does, so that paths compare as text.
  const std::optional<WString> end = szEndPath && *szEndPath ? InImageDir(szEndPath) : WString();
  const std::optional<WString> begin =
      nMode == MergeMode::Pair ? InImageDir(szBeginPath) : WString();
  if (!end || !begin) return Fail(Kind::InvalidArgument);
  const WString& endPath = *end;
  if (nMode == MergeMode::Automatic && (!NETPATHACCESS::Access(endPath) || !IsMergeEnabled())) {
    FinishWithNothingToMerge(u"[Merge]No Need Merge.\n");
    return std::nullopt;
  }
  // Held until the last file of the merge has changed, its recovery inside this call included.
  CFolderLock lock;
  QX_TRY(Logged(lock.Acquire(GetImageDir())));
  QX_TRY(RefuseWhileARecoveryWaits());
  if (!LoadImgList(endPath)) return Fail(Kind::BadImgList);
  if (!GetImgListHelper().NameFilesInImageDir()) {
    LogNote(u"[Merge]The image list names a file outside the image folder.\n");
    GetImgListHelper().SetList({});
    return Fail(Kind::InvalidArgument);
  }
  // The list is of the end file's chain. A begin file that it does not hold, another backup's of
  // the same folder say, would lend the range a version number of its own chain, and an end file
  // that it does not hold would have the range taken from another chain than the one named.
  if (nMode == MergeMode::Pair &&
      (!GetImgListHelper().Holds(endPath) || !GetImgListHelper().Holds(*begin))) {
    LogNote(u"[Merge]The begin or end file is no file of the chain's list.\n");
    GetImgListHelper().SetList({});
    return Fail(Kind::InvalidArgument);
  }
  if (nMode == MergeMode::Automatic) return MergeAutomatically(endPath);

  const Result result = MergeImgListEx(*begin, endPath);
  WriteUserLogOf(kGeneralMergeEvent, *begin, endPath, result);
  return result;
}

std::optional<Result> CFenwock::MergeAutomatically(const WString& endPath) {
  const std::span<const _tagImgListItem> list = GetImgList();
  if (IsPreserveFirstFullImg() && IsInLastImgGroup(endPath)) {
    FinishWithNothingToMerge(u"[Merge][IS_PRESERVE_FIRST_FULL_IMG]No Need Merge.\n");
    return std::nullopt;
  }

  MergePair pair;
  if (const Result result = SelectMergeImgPair(endPath, IsPreserveFirstFullImg(), pair);
      Failed(result)) {
    return Logged(result);
  }
  const Result result = MergeImgListEx(pair.beginPath, pair.endPath);
  WriteUserLogOf(GetUserLogType(GetImageKind(), list.front().nImgType), pair.beginPath,
                 pair.endPath, result);
  return result;
}

void CFenwock::WriteUserLogOf(uint32_t nEventId, const WString& beginPath, const WString& endPath,
                              Result result) const {
  // The user log is a report; its own failure changes nothing of the merge.
  Ignore(
      WriteUserLog(m_spHarnop || GetImageKind() != ImageKind::Disk ? nEventId : kGeneralMergeEvent,
                   beginPath, endPath, result));
}

Result CFenwock::MergeImgListEx(const WString& beginPath, const WString& endPath) {
  uint32_t nBeginVersion = 0;
  uint32_t nEndVersion = 0;
  if (const Result result = GetVersionNo(beginPath, endPath, nBeginVersion, nEndVersion);
      Failed(result)) {
    LogNote(u"[Merge]MergeImgListEx GetVersionNo.\n");
    return Logged(result);
  }
  if (nBeginVersion == nEndVersion) {
    LogNote(u"[Merge]nBeginVersion == nEndVersion.\n");
    return Fail(Kind::InvalidArgument);
  }
  SetRunStateRequestedBegin(nBeginVersion);

  const std::optional<ListCheck> check =
      GetImgListHelper().CheckImgList(nBeginVersion, nEndVersion);
  if (!check) {
    LogNote(u"[Merge]MergeImgListEx CHECK_IMG_LIST.\n");
    return Fail(Kind::BadImgList);
  }
  SetRunStateVersions(check->nBeginVersion, nEndVersion, check->type);
  SetRunStateBeforeDelete(GetImgListHelper().GetBeginEndImgNo());
  SetRunStateWorkDirExists(CFenwockTempDir::Exists(GetImageDir()));

  bool bMergerRan = false;
  if (check->bEndIsFull) {
    if (IsTorvelImgList()) QX_TRY(Logged(MergeTorvelChain()));
  } else if (const Result result =
                 HandleMergeImgList(check->nBeginVersion, nEndVersion, check->type, bMergerRan);
             Failed(result)) {
    LogNote(u"[Merge]MergeImgListEx HandleMergeImgList.\n");
    return Logged(result);
  }

  // A merger of image files takes the older versions away with the rest of its range, and what
  // lies under their names afterwards may be its new image; only the disk-image merger leaves them.
  const bool bLeftToDelete = !bMergerRan || GetImageKind() == ImageKind::Disk;
  if (GetImgListHelper().GetBeginEndImgNo() && !IsTorvelImgList() && bLeftToDelete) {
    if (!bMergerRan) {
      QX_TRY(Logged(CheckChainByKind()));
      QX_TRY(SaveTaskOfDeletion(nBeginVersion));
    }
    StepMergeProgress();
    if (const Result result = DeleteBeforeMergeImgFile(!bMergerRan); Failed(result)) {
      LogNote(u"[Merge]MergeImgListEx DeleteBeforeMergeImgFile.\n");
      Ignore(Logged(MergeRecovery(GetImageDir().c_str())));
      return Logged(result);
    }
  }
  // The chain is no longer the one that the plan describes.
  GetImgListHelper().ClearPlan();
  DeleteMergeInfoFiles();
  DeleteTrackLog();
  return kOk;
}

// The versions come from the files' own headers. The begin numbers are those of the begin
// version's oldest file, whichever of its files the host named: the new image takes its place.
Result CFenwock::GetVersionNo(const WString& beginPath, const WString& endPath,
                              uint32_t& nBeginVersion, uint32_t& nEndVersion) {
  CImgFileHelper reader;
  if (!reader.Create(GetImageKind(), IsTorvelImgList())) return Fail(Kind::General);

  _tagImgInfo info{};
  QX_TRY(Logged(reader.ReadImgInfo(beginPath, info)));
  nBeginVersion = info.nVersion;
  if (const auto set = GetImgListHelper().GetSetRange(nBeginVersion)) {
    const WString oldest = GetImgListHelper().GetImgPath(set->nLastIndex);
    if (!oldest.empty() && !platform::EqualsNoCase(oldest, beginPath)) {
      QX_TRY(Logged(reader.ReadImgInfo(oldest, info)));
    }
  }
  SetBeginVolumeNo(info.nFileNo);
  BasicInfo().begin.nFileImgNameNo = info.nImgNameNo;

  QX_TRY(Logged(reader.ReadImgInfo(endPath, info)));
  nEndVersion = info.nVersion;
  BasicInfo().begin.endDate = info.date;
  return kOk;
}

}  // namespace fenwock
