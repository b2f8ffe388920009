// Putting back the later images of a merge that is rolled back. Every image that the merge began to
// change has whole journals: the status file of a journalled update appears only once its journals
// are on the disk, and the saved tail of a trailer-only update is flushed before the trailer moves.
// Bytes go back to the logical offsets that they had, by the chain's block records saved before the
// merge and each file's own record chain; no size limit is asked, since it may differ by now.
#pragma once

#include "Fenwock/FileImage/MergeState.h"
#include "Fenwock/mergecommonlib/RecoveryDriver.h"

namespace fenwock {

class CFileFenwockRecoveryHelper final : public IRollBackSteps {
 public:
  explicit CFileFenwockRecoveryHelper(CFileMergeState& state) : m_state(state) {}

  // Rolls back or finishes the merge that the folder's phase file tells of.
  Result Recovery(const QX_FENWOCK_INFO_SAVE& task) {
    return RunRecovery(task, *this, Kind::ReadFailed);
  }

  Result GetAllBlocksList() override;
  // Both lists are put back the same way: an image of either may have been rewritten under
  // journals (the different list's when its data moved up) or had only its trailer rewritten.
  Result RecoveryImgFilesInDiffrentList(std::span<const _tagImgNameInfo> files) override {
    return RestoreVersions(files);
  }
  Result RecoveryImgFilesInSameList(std::span<const _tagImgNameInfo> files) override {
    return RestoreVersions(files);
  }
  Result ReadJournalFacts(std::span<const _tagImgNameInfo> files, JournalFacts& facts) override;
  IChainFileFacts& HeadFormat() override;
  NeededJournals Needed() const override { return NeededJournals::All; }

 private:
  Result RestoreVersions(std::span<const _tagImgNameInfo> files);
  Result RestoreVersion(std::span<const _tagImgNameInfo> files);

  CFileMergeState& m_state;
};

}  // namespace fenwock
