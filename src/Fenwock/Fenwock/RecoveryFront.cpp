// Whether an interrupted merge is waiting, and handing it to the recovery of its image kind.
//
// A positive answer needs a task file, and a phase file or the leftovers of a merge that changed
// the chain. Whatever is left of them otherwise is stale and goes. A phase file that cannot be read
// is not taken for stale: it may be the only sign of a merge that still has to be mended. Nor is
// one that is missing or names no phase while a merge's journals or set-aside files remain: that is
// the same damage, and the recovery refuses it rather than guess. So is a task file that is gone
// while the merge's journals remain.
#include "Fenwock/Fenwock/CFenwock.h"
#include "Fenwock/Fenwock/Guard.h"
#include "Fenwock/Fenwock/Mergers.h"
#include "Fenwock/TorvelFenwockLib/TorvelFenwock.h"
#include "Fenwock/mergecommonlib/Context.h"
#include "Fenwock/mergecommonlib/FolderLock.h"
#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/RecoveryDriver.h"
#include "Fenwock/mergecommonlib/ScopedTask.h"
#include "Fenwock/mergecommonlib/TaskFile.h"
#include "Fenwock/mergecommonlib/TrackLog.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

void DeleteStaleTrail() {
  DeleteTrackLog();
  DeleteMergeInfoFiles();
}

// A merge cut off as it made its work folder leaves it empty; one that holds anything stays.
void RemoveEmptyWorkDir(const WString& imageDir) {
  static_cast<void>(
      NETPATHACCESS::RemoveDirectory(WithTrailingBackslash(imageDir).append(kWorkDirName)));
}

// Whether the phase file of a family's merge is in the folder, asked without making it the file
// that the phase calls mean: a disk merge keeps it in the work folder, every other kind in the
// image folder.
Presence ProbePhaseFileOfFamily(const WString& imageDir, bool bDisk) {
  return Probe(
      TrackLogPathIn(bDisk ? WithTrailingBackslash(imageDir).append(kWorkDirName) : imageDir));
}

// The task file's kind decides which recovery runs and which phase file tells how far the merge
// came: a disk merge keeps its phase in the work folder, every other kind in the image folder. A
// task file that names a disk merge beside the other kinds' phase file cannot be believed; taken
// at its word, it would have the trail of a merge that waits for recovery deleted as stale.
Result RequireTaskKindOfThePhaseFile() {
  if (GetImageKind() != ImageKind::Disk ||
      ProbePhaseFileOfFamily(GetImageDir(), false) == Presence::Absent) {
    return kOk;
  }
  LogFailure(u"[Merge Recovery]QX.INIT names a disk merge, but QX.Track is another kind's.\n");
  return Fail(Kind::InvalidData);
}

// Disk images keep the phase file of their merge in the work folder, the other kinds in the
// folder itself, and both keep the same task files. So a task file of the other family, with that
// family's phase file, is another backup's merge in this folder that waits for its recovery,
// which goes by the kind that the task file names; none of it is stale to a caller of this family.
bool WaitsForOtherFamily(const WString& imageDir, bool bDisk) {
  QX_FENWOCK_INFO_SAVE saved{};
  if (!LoadMergeInfo(saved)) return false;
  const bool bSavedDisk = saved.param.nImageKind == ImageKind::Disk;
  return bSavedDisk != bDisk && ProbePhaseFileOfFamily(imageDir, bSavedDisk) != Presence::Absent;
}

}  // namespace

bool CFenwock::CheckRecoveryFiles(bool bClean) {
  const WString& imageDir = GetImageDir();
  const bool bDisk = GetImageKind() == ImageKind::Disk;
  // A Torvel merge keeps no phase file: its records in the work folder tell that it did not end.
  if (!bDisk && ProbeTorvelMergeRecord() != Presence::Absent) return true;
  const auto stale = [&](bool bPhaseFileToo) {
    if (WaitsForOtherFamily(imageDir, bDisk)) return true;
    if (!bClean) return false;
    if (bPhaseFileToo) DeleteTrackLog();
    DeleteMergeInfoFiles();
    RemoveEmptyWorkDir(imageDir);
    return false;
  };
  if (bDisk) {
    if (ProbeRecoveryTrackLog(imageDir) == Presence::Absent) return stale(false);
  } else {
    switch (ProbeTrackLog(imageDir)) {
      case Presence::Absent:
        if (IsPhaseFileUnbelievable()) break;
        return stale(false);
      case Presence::Unknown: return true;
      case Presence::Present: {
        const std::optional<Phase> phase = ReadMergeStep();
        if (!phase) return true;
        if (*phase == Phase::None && !IsPhaseFileUnbelievable()) return stale(true);
        break;
      }
    }
  }

  switch (ProbeMergeInfo()) {
    case Presence::Present:
    case Presence::Unknown: return true;
    case Presence::Absent: break;
  }
  return IsTaskFileLost() || stale(true);
}

// An interrupted merge owns its task files, its journals and the files that it set aside until
// it is recovered: a new merge would write its own task over them, or take them for stale.
Result CFenwock::RefuseWhileARecoveryWaits() {
  if (!CheckRecoveryFiles(false)) return kOk;
  LogNote(u"[Merge]An interrupted merge in this folder waits for its recovery.\n");
  return Fail(Kind::BadState);
}

int32_t CFenwock::IsNeedRecovery(const char16_t* szPath) {
  try {
    // While another call of this process runs, its state is no question's to change.
    const CProcessTurn turn;
    if (Failed(turn.Check())) return 0;
    // The question is about the folder given; the task's own folder stays the one to merge in.
    const CScopedTask keep;
    if (!szPath || !SetImageDir(szPath)) return 0;
    // While another call holds the folder its files are live: that call finishes or rolls back
    // its own merge, and nothing here may be taken for stale. A lock that cannot be had for any
    // other reason hides no merge that waits: that one is reported, and nothing is deleted.
    CFolderLock lock;
    if (const Result locked = lock.Acquire(GetImageDir()); Failed(locked)) {
      return KindOf(locked) != Kind::FileInUse && CheckRecoveryFiles(false) ? 1 : 0;
    }
    return CheckRecoveryFiles() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

Result CFenwock::Recovery(const char16_t* szPath) {
  if (!szPath) return Fail(Kind::InvalidArgument);
  return Guarded([&] {
    const CProcessTurn turn;
    QX_TRY(turn.Check());
    ResetCallState();
    // The recovery acts in the folder given, with the task that it finds saved there; the next
    // merge is still the task's own, in the task's folder.
    const CScopedTask keep;
    // A merge call that fails recovers under the lock that it holds already; this is the
    // recovery's own.
    CFolderLock lock;
    if (SetImageDir(szPath)) QX_TRY(Logged(lock.Acquire(GetImageDir())));
    RestartMergeProgress();
    return MergeRecovery(szPath);
  });
}

// Also runs inside a merge call whose merger failed, with the chain's list still loaded.
Result CFenwock::MergeRecovery(const char16_t* szPath) {
  if (!szPath) return Fail(Kind::InvalidArgument);
  if (!SetImageDir(szPath)) return Fail(Kind::General);
  // In another process only its records tell of a Torvel merge, which may have kept no task file.
  if (IsTorvelImgList() ||
      (GetImageKind() != ImageKind::Disk && ProbeTorvelMergeRecord() != Presence::Absent)) {
    const Result result = Logged(UndoTorvelMerge());
    if (!Failed(result)) DeleteStaleTrail();
    return result;
  }
  if (!LoadMergeInfo(GetMergeInfo())) {
    const bool bLost = IsTaskFileLost();
    if (bLost) LogFailure(u"[Merge Recovery]QX.INIT is gone, but the merge's journals remain.\n");
    const Result result = Fail(bLost ? Kind::InvalidData : Kind::General);
    ReportRecoveryEnd(result);
    return result;
  }
  // The saved task decides, also which name the merge's files carry.
  SetBackupName(GetMergeInfo().BackupName());

  if (const Result kind = RequireTaskKindOfThePhaseFile(); Failed(kind)) {
    ReportRecoveryEnd(kind);
    return kind;
  }
  if (!CheckRecoveryFiles()) return kOk;

  if (const Result sealed = Logged(RequireMergeInfoSeal()); Failed(sealed)) {
    ReportRecoveryEnd(sealed);
    return sealed;
  }
  const Result result = Logged(RecoverByKind(m_spHarnop.get()));
  if (!Failed(result)) DeleteStaleTrail();
  ReportRecoveryEnd(result);
  return result;
}

}  // namespace fenwock
