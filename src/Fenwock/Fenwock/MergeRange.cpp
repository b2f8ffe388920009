// A planned range on its way to the merger of its image kind: the work counted, the free space
// asked for, the names recorded, the task file first; and the versions before the range that go.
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
  // A Torvel merge rewrites no later version; it asks about its newest one itself.
  QX_TRY(Logged(IsTorvelImgList() ? CheckMergeFilesInPlace() : CheckPlanChangesInPlace()));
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
  if (GetImageKind() == ImageKind::NonstopFile && !IsTorvelImgList()) {
    // Its merger has settled what it began, and no recovery of its images exists. A settle that
    // went through took the task file away; what is left of the trail is stale.
    if (CheckRecoveryFiles()) {
      LogNote(u"[Merge]Nonstop merge left to settle.\n");
      GetImgListHelper().ClearPlan();
    } else {
      LogNote(u"[Merge]MergeRecovery OK.\n");
    }
    return result;
  }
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
  QX_TRY(Logged(CheckChainByKind()));
  return GetImgListHelper().DeleteBetweenRanges() ? kOk : Fail(Kind::DeleteFailed);
}

// Another try of the merge that the last MergeImgList planned and had to roll back. It runs under
// a task file of its own, as that merge did, and ends as it would have.
Result CFenwock::MergeByVersion(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType nType) {
  return Guarded([&] {
    const CProcessTurn turn;
    QX_TRY(turn.Check());
    const QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
    const bool bPlanned = nBeginVersion == run.nBeginVersion && nEndVersion == run.nEndVersion &&
                          nType == run.nMergeType;
    if (GetImgList().empty() || GetMergePlan().ranges.empty() || !bPlanned) {
      return Fail(Kind::General);
    }
    CFolderLock lock;
    QX_TRY(Logged(lock.Acquire(GetImageDir())));
    QX_TRY(RefuseWhileARecoveryWaits());
    // What the failed attempt and its roll-back worked out would mislead this one.
    ResetMergerState();
    RestartMergeProgress();
    SetMergeProgressRunning();
    const Result result = RunMerger(nBeginVersion, nEndVersion, nType);
    if (!Failed(result)) {
      GetImgListHelper().ClearPlan();
      DeleteMergeInfoFiles();
      DeleteTrackLog();
    }
    FinishMergeProgress(result);
    return result;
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
  const ImgDate& endDate = BasicInfo().begin.endDate;
  naming.szDate.AssignTruncated(
      Format(u"%.4d%.2d%.2d", endDate.nYear, endDate.nMonth, endDate.nDay));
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
  SetBeginImgNameNo(type == MergeType::Full ? GetFullRangeLastImgNo()
                                            : BasicInfo().begin.nFileImgNameNo);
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
