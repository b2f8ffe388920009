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
  Result RecoveryImgFilesInDiffrentList(std::span<const _tagImgNameInfo> files) override {
    return RestoreVersions(files);
  }
  Result RecoveryImgFilesInSameList(std::span<const _tagImgNameInfo> files) override {
    return RestoreVersions(files);
  }

 private:
  struct SavedTail {
    FbStreamDescriptor streams[2];
    FbImageHeader header;
  };
  static_assert(sizeof(SavedTail) == 256);

  Result RestoreVersions(std::span<const _tagImgNameInfo> files);
  Result RestoreVersion(std::span<const _tagImgNameInfo> files);
  Result ReadTilFile(uint32_t nImgNo, SavedTail& tail, bool& bFound);
  Result ReplayJournal(const WString& journal, int64_t s64Start);
  Result RestoreImage(const _tagImgNameInfo& file, const SavedTail& tail);
  Result RestoreHeader(const _tagImgNameInfo& file, const SavedTail& tail);

  CFileMergeState& m_state;
};

// The length of a block file's header and record chain.
Result MeasureMetaLength(CQxFileEx& file, int64_t& s64Length);

}  // namespace fenwock
