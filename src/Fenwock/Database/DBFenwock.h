// The merge of database images (Exchange, e-mail, Android and SQL backups, all in the exchange
// image format). One object serves one merge or one recovery call.
#pragma once

#include "Fenwock/mergecommonlib/TaskRecord.h"

namespace fenwock {

class CDBFenwock {
 public:
  // Folds the task's version range into a new image, rewrites the later images of the chain so
  // that they still find their data, and swaps the files. After a failure the chain is as it was,
  // or in a state from which Recovery puts it back.
  Result MergeImgList(QX_FENWOCK_INFO_SAVE* pTask);

  // Rolls an interrupted merge back, or finishes it, by its phase file and journals.
  Result Recovery(QX_FENWOCK_INFO_SAVE* pTask);
};

}  // namespace fenwock
