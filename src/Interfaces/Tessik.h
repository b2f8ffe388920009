// Tessik, the log that the suite shows to its user.
#pragma once

#include "Interfaces/Component.h"
#include "Interfaces/Types.h"

namespace fenwock {

struct _tagUserLogRecord {
  uint32_t nType;
  uint32_t nLevel;
  Result nResult;
  uint32_t nSourceId;
  uint32_t nEventId;
  uint8_t reserved[76];
  Guid taskId;
  FixedText<80> szTaskName;
  FixedText<1024> szText;
};
static_assert(sizeof(_tagUserLogRecord) == 2320);
static_assert(offsetof(_tagUserLogRecord, taskId) == 96);

class ITessik : public IQXCommon {
 public:
  static constexpr const char* kLibrary = "Tessik";
  static constexpr uint32_t kClassId = 0x2C000;
  static constexpr uint32_t kOpenForWriting = 1;

  virtual Result Open(uint32_t nMode) = 0;
  virtual Result Close() = 0;
  virtual Result Write(const _tagUserLogRecord* pRecord) = 0;
};

}  // namespace fenwock
