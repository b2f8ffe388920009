// The task that the object was given, kept across a call about some other merge of a folder.
#pragma once

#include <memory>

#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Interfaces/Types.h"

namespace fenwock {

// Keeps the task's folder, backup name and record for the life of this object, and puts them back
// then. A question about another folder moves the image folder while it is asked, and a recovery
// acts with the task that its folder saved; the next merge is still the task's own, in its folder.
class CScopedTask {
 public:
  CScopedTask();
  CScopedTask(const CScopedTask&) = delete;
  CScopedTask& operator=(const CScopedTask&) = delete;
  ~CScopedTask();

 private:
  WString m_imageDir;
  WString m_backupName;
  std::unique_ptr<QX_FENWOCK_INFO_SAVE> m_spTask;  // 7 KiB, so not on the stack
};

}  // namespace fenwock
