// Wextal, the suite's diagnostic log.
#pragma once

#include "Interfaces/Component.h"

namespace fenwock {

enum class LogLevel : uint32_t { Note = 0, Failure = 1 };

class ILog : public IQXCommon {
 public:
  static constexpr const char* kLibrary = "Wextal";
  static constexpr uint32_t kClassId = 0x6000;

  virtual void Unused4() {}
  virtual void Unused5() {}

  // The format follows the wide printf of Windows: %s is wide text, %S narrow, %ld 32 bits.
  virtual Result Log(LogLevel nLevel, Module nModule, const char16_t* szFormat, ...) = 0;
};

}  // namespace fenwock
