#include "Fenwock/mergecommonlib/RecoveryDriver.h"

#include <map>
#include <set>
#include <tuple>

#include "Fenwock/mergecommonlib/ImgFileSwap.h"
#include "Fenwock/mergecommonlib/ImgNameFile.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/NewFileRecord.h"
#include "Fenwock/mergecommonlib/StorageAccess.h"
#include "Fenwock/mergecommonlib/TaskFile.h"
#include "Fenwock/mergecommonlib/TrackLog.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

Result Step(const char16_t* szName, Result result) {
  if (Failed(result)) LogNote(u"[Merge Recovery]%s Fail.\n", szName);
  return result;
}

Result RemoveWorkDir(const QX_FENWOCK_RUN_STATE& run, bool bWritePhase) {
  return Step(u"RemoveMergeDir",
              CFenwockTempDir::RemoveMergeDir(run.bWorkDirExisted != 0, GetBackupName(),
                                              GetImageDir(), bWritePhase));
}

template <class Restore>
Result RestoreRange(ImgNoRange range, IRollBackSteps& steps, Restore restore) {
  std::vector<_tagImgNameInfo> files;
  QX_TRY(GetImgNamesInRange(range, files));
  return (steps.*restore)(files);
}

// Each image of the ranges that the merge updated in the phases from lowest to highest, the
// different list's first.
template <class Act>
Result ForEachLaterImg(const QX_FENWOCK_RUN_STATE& run, Phase lowest, Phase highest, Act act) {
  for (const auto& [bUpdated, range, updatedIn] :
       {std::tuple{run.bDiffrentList != 0, run.diffrentList, Phase::UpdateDiffrentList},
        std::tuple{run.bSameList != 0, run.sameList, Phase::UpdateSameList}}) {
    if (!bUpdated || updatedIn < lowest || updatedIn > highest) continue;
    std::vector<_tagImgNameInfo> files;
    QX_TRY(GetImgNamesInRange(range, files));
    for (const _tagImgNameInfo& file : files) QX_TRY(act(file));
  }
  return kOk;
}

// Every journal that the roll-back may write back, before it writes anything: whole, sealed, there
// where the format needs it, and in agreement with the saved records and the heads of the files.
Result CheckJournals(const QX_FENWOCK_RUN_STATE& run, IRollBackSteps& steps) {
  QX_TRY(RequireJournalSeal(WorkFilePath(kBlockRecordsName)));
  std::vector<_tagImgNameInfo> files;
  const auto check = [&](const _tagImgNameInfo& file) {
    files.push_back(file);
    return CheckImgJournals(file.nImgNo, steps.Needed());
  };
  QX_TRY(ForEachLaterImg(run, Phase::UpdateSameList, Phase::DeleteBefore, check));
  JournalFacts facts;
  QX_TRY(steps.ReadJournalFacts(files, facts));
  if (run.bDiffrentList) facts.ranges.push_back(run.diffrentList);
  if (run.bSameList) facts.ranges.push_back(run.sameList);
  // Every file of the saved names, not only those of the ranges: a later image that the update
  // rewrote, but that the task's ranges leave out, would stay rewritten.
  ReadHeadsForJournalCheck(GetSavedImgNames(), steps.HeadFormat(), facts);
  return CheckJournalFacts(facts);
}

Result RestoreLaterImgs(const QX_FENWOCK_RUN_STATE& run, Phase phase, IRollBackSteps& steps) {
  QX_TRY(Step(u"GetAllBlocksList", steps.GetAllBlocksList()));
  if (run.bDiffrentList && phase >= Phase::UpdateDiffrentList) {
    QX_TRY(Step(
        u"RecoveryImgFilesInDiffrentList",
        RestoreRange(run.diffrentList, steps, &IRollBackSteps::RecoveryImgFilesInDiffrentList)));
  }
  if (!run.bSameList) return kOk;
  return Step(u"RecoveryImgFilesInSameList",
              RestoreRange(run.sameList, steps, &IRollBackSteps::RecoveryImgFilesInSameList));
}

Result DeleteLaterImgJournals(const QX_FENWOCK_RUN_STATE& run) {
  return ForEachLaterImg(
      run, Phase::UpdateSameList, Phase::DeleteBefore,
      [](const _tagImgNameInfo& file) { return DeleteImgJournals(file.nImgNo); });
}

// Only the later images of the ranges that the task updates get journals, and a roll-back deletes
// an image's journals once it has put the image back, and lowers the phase only after that. So an
// image with journals that no range holds which the phase has reached was not rolled back: the
// task's ranges or flags, or the phase, disagree with the work folder, and a roll-back by them
// would leave that image rewritten.
Result CheckJournalledImgs(const QX_FENWOCK_RUN_STATE& run, Phase phase) {
  std::set<uint32_t> journalled;
  QX_TRY(ListJournalledImgs(journalled));
  QX_TRY(ForEachLaterImg(run, Phase::UpdateSameList, phase, [&](const _tagImgNameInfo& file) {
    journalled.erase(file.nImgNo);
    return kOk;
  }));
  if (journalled.empty()) return kOk;
  LogFailure(
      u"[Merge Recovery]Image %d has journals, but the task updated no range of it by phase "
      u"%d.\n",
      *journalled.begin(), static_cast<int>(phase));
  return Fail(Kind::InvalidData);
}

Result PhaseUnbelievable(const char16_t* szWhy) {
  LogFailure(u"[Merge Recovery]QX.Track cannot be believed: %s.\n", szWhy);
  return Fail(Kind::InvalidData);
}

// The phase file names a phase, but one byte decides whether the merge is rolled back or finished,
// and from where: so it is held against what the files show of how far the merge came. A roll-back
// or finish from another phase would leave old files aside, new files unnamed or later images half
// rewritten, and report success.
Result CheckPhaseAgainstFiles(const QX_FENWOCK_RUN_STATE& run, Phase phase) {
  RecordedProgress files;
  QX_TRY(SurveyRecordedFiles(files));
  if (phase < Phase::RenameOld && files.bOldAside) {
    return PhaseUnbelievable(u"old files of the merge stand aside");
  }
  // Until they go, the old files that stand aside are the ones that the record lists: a roll-back
  // by a record that is behind would leave one aside, and its version without it.
  if (phase < Phase::DeleteOld && files.bUnlistedAside) {
    LogFailure(
        u"[Merge Recovery]An old file stands aside that the record of the merge's files "
        u"does not list.\n");
    return Fail(Kind::InvalidData);
  }
  // The new files keep their first names until phase 5.
  const bool bNewNamed = files.bNewNamed || (phase == Phase::RenameOld && files.bNewNamedByName);
  if (phase <= Phase::RenameOld && bNewNamed) {
    return PhaseUnbelievable(u"new files of the merge bear their final names");
  }
  if (phase == Phase::RenameNew && files.bOldNotAside) {
    return PhaseUnbelievable(u"old files of the merge have not all stepped aside");
  }
  if (phase > Phase::RenameOld && files.bOldAtHome) {
    return PhaseUnbelievable(u"old files of the merge still bear their names");
  }
  if (phase > Phase::RenameNew && files.bNewUnnamed) {
    return PhaseUnbelievable(u"new files of the merge have not taken their names");
  }
  // Until the old files go, they hold the merged versions, and the new files do once they are
  // whole: a roll-back without one of the old files, or a finish without one of the new, would
  // lose what the other still holds.
  if (phase < Phase::DeleteOld && files.bOldGone) {
    return PhaseUnbelievable(u"an old file of the merge bears neither of its names");
  }
  if (phase == Phase::RenameNew && files.bNewGone) {
    return PhaseUnbelievable(u"a new file of the merge bears neither of its names");
  }
  // Until the work folder goes, the record names the old files that stepped aside.
  if (phase > Phase::RenameOld && phase < Phase::CleanWorkDir && files.bRecorded &&
      !files.bSetAsideListed) {
    return PhaseUnbelievable(u"no old file of the merge stepped aside");
  }
  // The old files are deleted in phase 6, and the work folder, with the record that lists them,
  // goes after them; the files older than the range go last.
  if (phase > Phase::DeleteOld && files.bOldAside) {
    return PhaseUnbelievable(u"old files of the merge still stand aside");
  }
  if (phase > Phase::CleanWorkDir && ProbeMergeJournals(GetImageDir()) != Presence::Absent) {
    return PhaseUnbelievable(u"the work folder still holds the merge's journals");
  }
  return phase <= Phase::RenameOld ? CheckJournalledImgs(run, phase) : kOk;
}

Result RollBack(const QX_FENWOCK_RUN_STATE& run, Phase phase, IRollBackSteps& steps) {
  const bool bLaterImgs = phase > Phase::MergeData && (run.bSameList || run.bDiffrentList);
  // A journal that cannot be believed keeps the folder as it is, the old files' names included.
  // So does a record of the new files: once phase 1 has ended, it has to be there.
  if (bLaterImgs) QX_TRY(Step(u"CheckJournals", CheckJournals(run, steps)));
  QX_TRY(Step(u"CheckNewFileRecord", CheckNewFileRecord(phase > Phase::MergeData)));
  if (phase == Phase::RenameOld) {
    QX_TRY(Step(u"RenameOldImgFileName", RenameOldImgFileName()));
  }
  if (phase > Phase::MergeData) {
    if (bLaterImgs) {
      QX_TRY(RestoreLaterImgs(run, phase, steps));
      QX_TRY(Step(u"DeleteLaterImgJournals", DeleteLaterImgJournals(run)));
    }
    // The journals are about to go, and a later attempt must not look for them.
    QX_TRY(Logged(EnterPhase(Phase::MergeData)));
  }
  // Only the files that the record names and that are still as the merge made them: a file of
  // someone else's that only bears a name like theirs stays.
  if (!DeleteNewImgFilesOnFailure()) {
    return Step(u"DeleteNewTempImgFile", MakeResult(Kind::DeleteFailed));
  }
  QX_TRY(RemoveWorkDir(run, false));
  DeleteTrackLog();
  return kOk;
}

// The renames of a finish, believed only once they agree with the heads that the update wrote. A
// merge that updated later images wrote them, if only none, before its new files took their names:
// without them, later images would keep the names of the numbers that their heads no longer bear.
Result LoadRenameRecords(const QX_FENWOCK_RUN_STATE& run, Kind readFailure, IRollBackSteps& steps) {
  const WString path = WorkFilePath(kRenameRecordsName);
  const CRenameInfoTempFile file(path);
  GetRenameRecordList().clear();
  if (file.Exists() == Presence::Absent) {
    if (!run.bSameList && !run.bDiffrentList) return kOk;
    LogFailure(u"[Merge Recovery]%s is missing, though later images were updated.\n", path);
    return Fail(Kind::InvalidData);
  }
  QX_TRY(RequireJournalSeal(path));
  if (Failed(file.ReadEx(GetRenameRecordList()))) {
    // A sealed file that holds no whole number of records was written so, or forged.
    const platform::File opened =
        NETPATHACCESS::CreateFile(path, {platform::Access::Read, platform::Share::ReadWrite});
    const std::optional<int64_t> size = opened ? opened.Size() : std::nullopt;
    const bool bWhole = size && *size % static_cast<int64_t>(sizeof(_tagRenameInfo)) == 0;
    return bWhole ? MakeResult(readFailure) : JournalUnfit(path);
  }
  return CheckRenameRecords(GetRenameRecordList(), steps.HeadFormat());
}

// Until the new files bear their names, the old files hold the merged versions, and they go right
// after. So before a finish names anything, each new file has to read as the merge wrote it: its
// head sealed, its size on the grid, and the last file of each of its versions ending with a tail
// whose records the files hold. One cut short, or with its head or tail damaged, would leave those
// versions in no file.
Result CheckNewFilesWhole(IChainFileFacts& format) {
  constexpr int64_t kGrid = 4096;  // every finished image file of either family ends on it
  const auto unfit = [](const WString& path, const char16_t* szWhat) {
    LogFailure(u"[Merge Recovery]The new file %s does not read whole: %s.\n", path, szWhat);
    return Fail(Kind::InvalidData);
  };
  std::vector<WString> paths;
  QX_TRY(ListCreatedNewFiles(paths));
  std::map<uint32_t, ChainHeadFacts> byNumber;
  std::map<uint32_t, ChainHeadFacts> lastOfVersion;
  for (const WString& path : paths) {
    CChainFileReader reader;
    ChainHeadFacts head;
    if (Failed(reader.Open(path))) return unfit(path, u"it cannot be opened");
    head.path = path;
    head.s64FileSize = reader.Size();
    if (Failed(format.Read(reader, head, nullptr))) return unfit(path, u"its head");
    if (head.s64FileSize % kGrid != 0) return unfit(path, u"its size");
    byNumber[head.head.nNumber] = head;
    const auto [last, bFirst] = lastOfVersion.try_emplace(head.head.nVersion, head);
    if (!bFirst && head.head.nIndex > last->second.head.nIndex) last->second = head;
  }
  for (const auto& [nVersion, last] : lastOfVersion) {
    CChainFileReader reader;
    ChainHeadFacts head = last;
    ChainTailFacts tail;
    if (Failed(reader.Open(last.path)) || Failed(format.Read(reader, head, &tail))) {
      return unfit(last.path, u"its tail");
    }
    for (const ChainFileFacts& record : tail.records) {
      const auto file = byNumber.find(record.nNumber);
      if (file != byNumber.end() &&
          record.s64Length > file->second.s64FileSize - file->second.s64Overhead) {
        return unfit(file->second.path, u"the length that its record gives it");
      }
    }
  }
  return kOk;
}

// A merger takes the older files away with the rest of its range, and what lies under their names
// afterwards may be its new image.
Result DeleteBeforeMergeImgFile(const QX_FENWOCK_RUN_STATE& run) {
  if (!run.bDeleteBefore || run.HasMerger()) return kOk;

  std::vector<_tagImgNameInfo> files;
  QX_TRY(GetImgNamesInRange({run.nDeleteOldestImgNo, run.nDeleteNewestImgNo}, files));
  for (const _tagImgNameInfo& file : files) {
    const Result result = DeleteFileForce(file.szPath.View());
    if (!Failed(result)) continue;
    if (Probe(file.szPath.View()) != Presence::Absent) {
      LogNote(u"[Merge Recovery]DeleteBeforeMergeImgFile %d Fail[Exist].\n", file.nImgNo);
      return result;
    }
    LogNote(u"[Merge Recovery]DeleteBeforeMergeImgFile %d Fail[Not Exist].\n", file.nImgNo);
  }
  return kOk;
}

Result Finish(const QX_FENWOCK_RUN_STATE& run, Phase phase, Kind readFailure,
              IRollBackSteps& steps) {
  if (phase == Phase::RenameNew) {
    QX_TRY(Step(u"CheckNewFilesWhole", CheckNewFilesWhole(steps.HeadFormat())));
    QX_TRY(Step(u"ReadEx Rename Info", LoadRenameRecords(run, readFailure, steps)));
    QX_TRY(Step(u"RenameNewImgFileName", RenameNewImgFileName()));
  }
  if (phase <= Phase::DeleteOld) {
    // Also settles a phase byte whose flush had failed, before the old files go for good.
    QX_TRY(Logged(EnterPhase(Phase::DeleteOld)));
    QX_TRY(Step(u"DeleteOldTempImgFiles", CFenwockDeleteHelper::DeleteOldTempImgFiles()));
  }
  if (phase <= Phase::CleanWorkDir) QX_TRY(RemoveWorkDir(run, true));
  return Step(u"DeleteBeforeMergeImgFile", DeleteBeforeMergeImgFile(run));
}

}  // namespace

bool IsPhaseFileUnbelievable() {
  return ProbeMergeLeftovers(GetBackupName(), GetImageDir()) != Presence::Absent;
}

bool IsTaskFileLost() {
  return ProbeMergeInfo() == Presence::Absent &&
         ProbeMergeJournals(GetImageDir()) != Presence::Absent;
}

Result RunRecovery(const QX_FENWOCK_INFO_SAVE& task, IRollBackSteps& steps, Kind readFailure) {
  CStorageAccess storage;
  QX_TRY(storage.Connect());
  const bool bTrackFile = ProbeTrackLog(GetImageDir()) != Presence::Absent;
  const std::optional<Phase> phase = bTrackFile ? ReadMergeStep() : Phase::None;
  if (!phase) return Fail(readFailure);
  if (*phase == Phase::None && IsPhaseFileUnbelievable()) {
    // Rolling back or finishing would be a guess, and either may destroy the only copy.
    LogNote(u"[Merge Recovery]QX.Track: no phase, but the merge's journals or old files remain.\n");
    return Fail(Kind::InvalidData);
  }
  if (!bTrackFile) return kOk;
  Ignore(storage.PrepareImgFile(task.param.szImgPath.Str()));
  if (*phase == Phase::None) return Fail(Kind::NotSupported);
  QX_TRY(Step(u"CheckPhaseAgainstFiles", CheckPhaseAgainstFiles(task.run, *phase)));

  QX_TRY(*phase <= Phase::RenameOld ? RollBack(task.run, *phase, steps)
                                    : Finish(task.run, *phase, readFailure, steps));
  DeleteMergeInfoFiles();
  return kOk;
}

}  // namespace fenwock
