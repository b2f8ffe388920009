// Harnop, which merges and recovers disk images.
#pragma once

#include "Interfaces/Component.h"
#include "Interfaces/HostCallBack.h"

namespace fenwock {

enum class DiskMergeType : uint32_t { Full = 0, Incremental = 1, Differential = 2, Unknown = 999 };

class IQxFenwockr : public IQXCommon {
 public:
  static constexpr const char* kLibrary = "Harnop";
  static constexpr uint32_t kClassId = 0xF3000;

  virtual Result Merge(const char16_t* szOldestPath, const char16_t* szPassword,
                       DiskMergeType nType, uint32_t nBeginVersion, uint32_t nEndVersion) = 0;
  virtual Result Uninit() = 0;
  virtual Result SetCallBack(HostCallBack pfnCallBack, void* pContext, uint32_t bQuiet,
                             const _tagSenderInfo* pSenderInfo) = 0;
  virtual Result GetProgress(_tagProgressInfo* pProgress) = 0;
  virtual Result Stop(uint32_t nValue) = 0;
  virtual Result CompleteMerge() = 0;
  virtual Result Recover(const char16_t* szImageDir) = 0;
};

}  // namespace fenwock
