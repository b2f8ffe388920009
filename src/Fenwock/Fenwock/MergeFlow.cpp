// The road of a merge request: the pair of files, their versions, the list check, the task file,
// the plan, and the merger of the image kind; then the versions that simply go.
//
// No image file changes before QX.INIT and QX.IMG are on the disk. Every deletion of versions runs
// as the last phase, so that a crash half-way through it leaves a trail that recovery finishes.
#include "Fenwock/Fenwock/CFenwock.h"
#include "Fenwock/Fenwock/Guard.h"
#include "Fenwock/Fenwock/Mergers.h"
#include "Fenwock/mergecommonlib/Context.h"
#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Fenwock/mergecommonlib/ImgFileHelper.h"
#include "Fenwock/mergecommonlib/ImgNameFile.h"
#include "Fenwock/mergecommonlib/ImgNewName.h"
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
  SetRunStateBeforeDelete(GetImgListHelper().GetBeginEndImgNo());
  if (Failed(RecordImgNameInfo(nBeginVersion)) || !DumpMergeInfo(GetMergeInfo())) {
    DeleteMergeInfoFiles();
    LogNote(u"[Merge]MergeImgListEx DUMP_MERGE_INFO.\n");
    return Fail(Kind::WriteFailed);
  }
  return kOk;
}

NameKind NameKindOf(MergeType type) {
  switch (type) {
    case MergeType::Full: return NameKind::Full;
    case MergeType::Differential: return NameKind::Differential;
    case MergeType::Incremental: break;
  }
  return NameKind::Incremental;
}

uint64_t WorkUnitDivisor(ImageKind kind) {
  if (IsFileKind(kind)) return 0x10000;
  if (IsDatabaseKind(kind)) return 0x40000;
  return 1;
}

}  // namespace

Result CFenwock::MergeImgList(const char16_t* szBeginPath, const char16_t* szEndPath,
                              MergeMode nMode) {
  return Guarded([&] {
    ResetCallState();
    if (!IsMergeableMedia(GetImageDir())) return kOk;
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
  const WString endPath(szEndPath);
  if (nMode == MergeMode::Automatic && (!NETPATHACCESS::Access(endPath) || !IsMergeEnabled())) {
    FinishWithNothingToMerge(u"[Merge]No Need Merge.\n");
    return std::nullopt;
  }
  if (!LoadImgList(endPath)) return Fail(Kind::BadImgList);
  if (nMode == MergeMode::Automatic) return MergeAutomatically(endPath);

  const WString beginPath(szBeginPath);
  const Result result = MergeImgListEx(beginPath, endPath);
  WriteUserLogOf(kGeneralMergeEvent, beginPath, endPath, result);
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
    if (!bMergerRan) QX_TRY(SaveTaskOfDeletion(nBeginVersion));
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
  m_nBeginImgNameNo = info.nImgNameNo;

  QX_TRY(Logged(reader.ReadImgInfo(endPath, info)));
  nEndVersion = info.nVersion;
  m_endDate = info.date;
  return kOk;
}

Result CFenwock::HandleMergeImgList(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType type,
                                    bool& bMergerRan) {
  bool bNeed = true;
  QX_TRY(Logged(CheckNeedMerge(type, bNeed)));
  if (!bNeed) return kOk;

  QX_TRY(Logged(GetImgListHelper().FillMergeTask(nBeginVersion, GetMergeInfo())));
  bMergerRan = true;
  return RunMerger(nBeginVersion, nEndVersion, type);
}

// The task file comes first, so that recovery can mend whatever the merger leaves behind; a merger
// that fails is rolled back or finished before this returns.
Result CFenwock::RunMerger(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType type) {
  if (!DumpMergeInfo(GetMergeInfo())) {
    DeleteMergeInfoFiles();
    LogNote(u"[Merge]MergeImgListEx DUMP_MERGE_INFO.\n");
    return Fail(Kind::WriteFailed);
  }

  StepMergeProgress();
  const Result result = MergeVersionRange(nBeginVersion, nEndVersion, type);
  if (!Failed(result)) {
    LogNote(u"[Merge]Merge OK.\n");
    return kOk;
  }
  LogNote(u"[Merge]Merge Fail: 0x%x.\n", result);
  if (const Result recovered = MergeRecovery(GetImageDir().c_str()); Failed(recovered)) {
    LogNote(u"[Merge]MergeRecovery Fail: 0x%x.\n", recovered);
    // The chain now waits for a recovery; no other try may merge it in the meantime.
    GetImgListHelper().ClearPlan();
  } else {
    LogNote(u"[Merge]MergeRecovery OK.\n");
  }
  return result;
}

// A differential end depends only on the full version below the range, so the versions between
// them go instead of being merged.
Result CFenwock::CheckNeedMerge(MergeType type, bool& bNeed) {
  const QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
  if (!GetImgListHelper().BuildMergePlan(type == MergeType::Full, run.nOrgBeginVersion,
                                         run.nEndVersion, bNeed)) {
    return Fail(Kind::NotSupported);
  }
  if (!bNeed || !IsLastRangeDiff() || type == MergeType::Full) return kOk;

  bNeed = false;
  if (IsTorvelImgList()) return Logged(MergeTorvelChain());
  return GetImgListHelper().DeleteBetweenRanges() ? kOk : Fail(Kind::DeleteFailed);
}

// Another try of the merge that the last MergeImgList planned and had to roll back. It runs under
// a task file of its own, as that merge did, and ends as it would have.
Result CFenwock::MergeByVersion(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType nType) {
  return Guarded([&] {
    const QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
    const bool bPlanned = nBeginVersion == run.nBeginVersion && nEndVersion == run.nEndVersion &&
                          nType == run.nMergeType;
    if (GetImgList().empty() || GetMergePlan().ranges.empty() || !bPlanned) {
      return Fail(Kind::General);
    }
    // What the failed attempt and its roll-back worked out would mislead this one.
    ResetMergerState();
    QX_TRY(RunMerger(nBeginVersion, nEndVersion, nType));
    GetImgListHelper().ClearPlan();
    DeleteMergeInfoFiles();
    DeleteTrackLog();
    return kOk;
  });
}

Result CFenwock::MergeVersionRange(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType type) {
  if (nBeginVersion >= nEndVersion) {
    LogNote(u"[Merge]nBeginVersion >= nEndVersion.\n");
    return Fail(Kind::InvalidArgument);
  }
  RecordBeginImgNameNo(type);

  const ImageKind kind = GetImageKind();
  const WorkUnits units = GetImgListHelper().GetWorkUnits(type, WorkUnitDivisor(kind), 128);
  SetMergeProgressTotal(units.Total());
  SetMergeProgressParts(units.u64Data, units.u64Same, units.u64Diffrent);

  if (!IsFileKind(kind)) {
    if (const Result result = HandleEnoughSpace(GetImageDir(), units.u64Space); Failed(result)) {
      LogNote(u"[Merge]HandleEnoughSpace Fail.\n");
      return Logged(result);
    }
  }
  if (kind == ImageKind::Disk) return Logged(MergeBySibling(nBeginVersion, nEndVersion, type));

  _tagNamingInfo naming{};
  naming.nKind = NameKindOf(type);
  naming.nFlags = 1;
  if (!naming.szImageDir.Assign(GetImageDir()) || !naming.szBackupName.Assign(GetBackupName())) {
    return Fail(Kind::InvalidArgument);
  }
  naming.szDate.AssignTruncated(
      Format(u"%.4d%.2d%.2d", m_endDate.nYear, m_endDate.nMonth, m_endDate.nDay));
  Ignore(BeginImgNaming(naming));

  // Recovery needs the names that the files had before; without them it could not finish.
  Result result = RecordImgNameInfo(nBeginVersion);
  if (Failed(result)) {
    LogNote(u"[Merge]RecordImgNameInfo Fail.\n");
    result = Fail(Kind::WriteFailed);
  } else {
    result = Logged(MergeByKind());
  }
  EndImgNaming();
  return result;
}

// The new image takes the name number of the full version for a full result, else that of the
// begin version.
void CFenwock::RecordBeginImgNameNo(MergeType type) const {
  SetBeginImgNameNo(type == MergeType::Full ? GetFullRangeLastImgNo() : m_nBeginImgNameNo);
}

Result CFenwock::DeleteBeforeMergeImgFile(bool bNoMergerRan) {
  if (GetImageKind() != ImageKind::Disk) {
    if (bNoMergerRan && !CreateTrackLog(GetImageDir())) {
      DeleteTrackLog();
      return Fail(Kind::CreateFailed);
    }
    if (!WriteTrackStep(Phase::DeleteBefore)) {
      if (bNoMergerRan) DeleteTrackLog();
      return Fail(Kind::CreateFailed);
    }
  }
  QX_TRY(Logged(GetImgListHelper().DeleteBeforeImgFiles()));
  DeleteTrackLog();
  return kOk;
}

}  // namespace fenwock
