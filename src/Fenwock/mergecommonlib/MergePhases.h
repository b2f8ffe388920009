// The phases that the file-image and the database merge share, and their order.
#pragma once

#include "Fenwock/mergecommonlib/ImgList.h"

namespace fenwock {

struct DataMergeRequest {
  static constexpr uint32_t kNoParent = 0xFFFFFFFF;

  bool bFull;
  bool bDiffType;
  WString imgPath;     // the newest file of the range
  uint32_t nParentNo;  // the index of the last file of the version that the new image depends on
};

// What differs between the formats. When a step returns, every file that it opened is closed; when
// it succeeds, all that it wrote is on the disk.
class IMergeSteps {
 public:
  // Reads the heads and tails of every file of the list and hands them to CheckChainFacts; it
  // changes nothing, and Kind::InvalidData means that the merge must not begin.
  virtual Result CheckChain() = 0;

  // Writes the new image as "*.M" files and changes no other image. If later images are to be
  // updated it also saves the chain's records, for their roll-back.
  virtual Result MergeData(const DataMergeRequest& request) = 0;

  // Both rewrite images in place, each only after its journals are on the disk.
  virtual Result UpdateSameList(IndexRange range) = 0;
  virtual Result UpdateDiffrentList(IndexRange range) = 0;

 protected:
  ~IMergeSteps() = default;
};

// Runs the phases from MergeData to CleanWorkDir by the plan, and leaves the phase file for the
// front. After a failure the folder is as it was, or in a state that RunRecovery can mend.
Result RunMergePhases(const QX_FENWOCK_INFO_SAVE& task, IMergeSteps& steps);

// Sets the parents and the image-number shift for the later images, of which nIndex is the oldest.
Result ComputeRenumbering(bool bFull, uint32_t nIndex);

}  // namespace fenwock
