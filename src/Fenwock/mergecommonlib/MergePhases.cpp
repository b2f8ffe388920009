#include "Fenwock/mergecommonlib/MergePhases.h"

#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Fenwock/mergecommonlib/ImgFileSwap.h"
#include "Fenwock/mergecommonlib/InPlaceChanges.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/NewFileRecord.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/TrackLog.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

class CPhaseSequence {
 public:
  CPhaseSequence(const QX_FENWOCK_RUN_STATE& run, IMergeSteps& steps)
      : m_run(run), m_steps(steps) {}

  Result Run() {
    if (GetImageDir().empty()) return Fail(Kind::General);
    ReportMergeStep();
    // Nothing that a disagreeing record would steer may happen, so not even the phase file.
    QX_TRY(Logged(m_steps.CheckChain()));
    if (const Result result = StartTrail(); Failed(result)) {
      // Nothing has changed yet. What the trail made goes, the phase file last, since the work
      // folder without it would look like a merge cut short.
      if (!CFenwockTempDir::Exists(GetImageDir()) || !Failed(RemoveWorkDir(false))) {
        DeleteTrackLog();
      }
      return Logged(result);
    }
    if (const Result result = Prepare(); Failed(result)) {
      Abandon();
      return Logged(result);
    }
    return Logged(Commit());
  }

 private:
  Result StartTrail() const {
    if (!CreateTrackLog(GetImageDir())) return MakeResult(Kind::CreateFailed);
    QX_TRY(EnterPhase(Phase::MergeData));
    if (Failed(CFenwockTempDir::Create(GetImageDir()))) return MakeResult(Kind::CreateFolderFailed);

    // A recovery would take the journals of an earlier merge for this one's.
    const bool bClean =
        !m_run.bWorkDirExisted || CleanMergeWorkDir(GetImageDir() + WString(kWorkDirName));
    if (!bClean) return MakeResult(Kind::DeleteFailed);
    return StartNewFileRecord();
  }

  // All that can still be rolled back.
  Result Prepare() {
    QX_TRY(m_steps.MergeData(MakeRequest()));
    if (m_plan.UpdatesLaterImgs()) QX_TRY(UpdateLaterImgs());

    ReportDeleteStep();
    QX_TRY(CheckSwapNames());
    m_bOldImgsTouched = true;
    QX_TRY(RenameOldImgFilesStep(m_movedAside));
    if (!m_plan.UpdatesLaterImgs()) return kOk;
    QX_TRY(CRenameInfoTempFile(WorkFilePath(kRenameRecordsName)).Write(GetRenameRecordList()));
    return SealJournal(WorkFilePath(kRenameRecordsName));
  }

  DataMergeRequest MakeRequest() const {
    DataMergeRequest request{
        m_run.nMergeType == MergeType::Full, m_run.nMergeType == MergeType::Differential,
        GetImgListHelper().GetImgPath(m_plan.lastRange.nFirstIndex), DataMergeRequest::kNoParent};
    if (!request.bFull) {
      request.nParentNo =
          (request.bDiffType ? m_plan.firstFullRange : m_plan.nextRange).nFirstFileNo;
    }
    return request;
  }

  // The check before the merge is long past: a later image may have gained another name since,
  // which the change in place would reach too. Nothing of the chain has changed yet.
  Result UpdateLaterImgs() {
    QX_TRY(CheckPlanChangesInPlace());
    ReportModifyStep();
    const IndexRange oldest = m_plan.sameList ? *m_plan.sameList : *m_plan.diffrentList;
    QX_TRY(ComputeRenumbering(m_run.nMergeType == MergeType::Full, oldest.nLast));
    if (m_plan.sameList) {
      QX_TRY(EnterPhase(Phase::UpdateSameList));
      m_bOldImgsTouched = true;
      QX_TRY(m_steps.UpdateSameList(*m_plan.sameList));
    }
    if (m_plan.diffrentList) {
      QX_TRY(EnterPhase(Phase::UpdateDiffrentList));
      m_bOldImgsTouched = true;
      QX_TRY(m_steps.UpdateDiffrentList(*m_plan.diffrentList));
    }
    return kOk;
  }

  // Deleting the new files first gives a roll-back the room that it may need. The phase goes back
  // to the first, since a failed attempt to write the next may have stuck.
  void Abandon() const {
    if (!DeleteNewImgFilesOnFailure() || m_bOldImgsTouched) return;
    if (WriteTrackStep(Phase::MergeData) && !Failed(RemoveWorkDir(false))) DeleteTrackLog();
  }

  // From here on the chain is no longer the one that the plan describes.
  Result Commit() const {
    GetImgListHelper().ClearPlan();
    QX_TRY(RenameNewImgFilesStep());
    QX_TRY(CFenwockDeleteHelper::DeleteFiles(m_movedAside));
    Ignore(DeleteFileForce(WorkFilePath(kBlockRecordsName)));
    return RemoveWorkDir(true);
  }

  Result RemoveWorkDir(bool bWritePhase) const {
    return CFenwockTempDir::RemoveMergeDir(m_run.bWorkDirExisted != 0, GetBackupName(),
                                           GetImageDir(), bWritePhase);
  }

  const QX_FENWOCK_RUN_STATE& m_run;
  const MergePlan m_plan = GetMergePlan();
  IMergeSteps& m_steps;
  std::vector<WString> m_movedAside;
  bool m_bOldImgsTouched = false;
};

}  // namespace

Result RunMergePhases(const QX_FENWOCK_INFO_SAVE& task, IMergeSteps& steps) {
  return CPhaseSequence(task.run, steps).Run();
}

Result ComputeRenumbering(bool bFull, uint32_t nIndex) {
  if (nIndex >= GetImgListCount()) return Fail(Kind::InvalidData);

  uint32_t nMaxFileNo = 0;
  const uint32_t nMaxImgNo = GetMaxNewImgNo(nMaxFileNo);
  SetIncrImgBaseNo(nMaxFileNo);
  SetDiffImgBaseNo(bFull ? nMaxFileNo : GetMergePlan().firstFullRange.nFirstFileNo);

  const uint32_t nOldestLater = GetImgList()[nIndex].nImgNo;
  if (nOldestLater <= nMaxImgNo) SetImgCountDelta(nMaxImgNo - nOldestLater + 1);
  return kOk;
}

}  // namespace fenwock
