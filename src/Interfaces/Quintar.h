// Quintar, the suite's tape component.
#pragma once

#include "Interfaces/Component.h"

namespace fenwock {

class IQuintar : public IQXCommon {
 public:
  static constexpr const char* kLibrary = "Quintar";
  static constexpr uint32_t kClassId = 0x68000;

  // Nonzero for a tape.
  virtual int32_t IsTapePath(const char16_t* szPath) = 0;
};

}  // namespace fenwock
