// Puts the later images of an interrupted database merge back as they were. An image whose status
// file exists gets back, from its journals and the chain's saved records, every byte that the
// update may have changed: its dictionary and node chunks at their old logical offsets, the old
// extent of each of its volumes, its tail, and the heads of all its files. An image without a
// status file was never touched. Each restore can be repeated.
#pragma once

#include <vector>

#include "Fenwock/Database/DBNewBlocksMap.h"
#include "Fenwock/mergecommonlib/RecoveryDriver.h"

namespace fenwock {

class CDBFenwockRecoveryHelper final : public IRollBackSteps {
 public:
  Result GetAllBlocksList() override;
  Result RecoveryImgFilesInDiffrentList(std::span<const _tagImgNameInfo> files) override {
    return RestoreFiles(files);
  }
  Result RecoveryImgFilesInSameList(std::span<const _tagImgNameInfo> files) override {
    return RestoreFiles(files);
  }
  Result ReadJournalFacts(std::span<const _tagImgNameInfo> files, JournalFacts& facts) override;
  IChainFileFacts& HeadFormat() override;
  NeededJournals Needed() const override { return NeededJournals::TailAndBothOrNone; }

 private:
  Result RestoreFiles(std::span<const _tagImgNameInfo> files);
  Result RestoreVersion(uint32_t nImgNo);

  CDBFenwockNewBlocksMap m_blocks;  // the saved records: the chain before the merge
};

}  // namespace fenwock
