// Talvesk, which writes a file to an optical disc, from its first byte to its last.
#pragma once

#include "Interfaces/Component.h"

namespace fenwock {

class IQxFile : public IQXCommon {
 public:
  static constexpr const char* kLibrary = "Talvesk";
  static constexpr uint32_t kClassId = 0x13001;

  virtual Result Open(const char16_t* szPath, uint32_t nMode, void* pReserved) = 0;
  virtual Result Close() = 0;
  virtual void Unused6() {}
  virtual void Unused7() {}
  virtual void Unused8() {}
  virtual Result Write(const void* pData, uint32_t nLength, uint32_t* pnWritten) = 0;
};

}  // namespace fenwock
