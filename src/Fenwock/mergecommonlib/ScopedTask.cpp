#include "Fenwock/mergecommonlib/ScopedTask.h"

#include "Fenwock/mergecommonlib/BasicInfo.h"

namespace fenwock {

CScopedTask::CScopedTask()
    : m_imageDir(GetImageDir()),
      m_backupName(GetBackupName()),
      m_spTask(std::make_unique<QX_FENWOCK_INFO_SAVE>(GetMergeInfo())) {}

CScopedTask::~CScopedTask() {
  BasicInfo().imageDir = std::move(m_imageDir);
  BasicInfo().backupName = std::move(m_backupName);
  GetMergeInfo() = *m_spTask;
}

}  // namespace fenwock
