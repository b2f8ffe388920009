// The merge of file-backup images, kinds 2 (normal) and 3 (nonstop). docs/phases-and-journals.md
// tells the order of its writes and what recovery makes of each state.
#pragma once

#include "Fenwock/mergecommonlib/TaskRecord.h"

namespace fenwock {

class CFileFenwock {
 public:
  // Merges the task's version range. Clears the task's largest image file size first. A nonstop
  // merge that fails or is stopped is rolled back or finished before this returns, since no later
  // recovery call will do it.
  Result MergeImgList(QX_FENWOCK_INFO_SAVE* pTask);

  // Rolls an interrupted merge of normal images back, or finishes it, by its phase file. Nonstop
  // images: Kind::NotSupported, and nothing changes.
  Result RecoverMergeImgList(QX_FENWOCK_INFO_SAVE* pTask);
};

}  // namespace fenwock
