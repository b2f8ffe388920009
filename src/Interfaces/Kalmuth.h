// Kalmuth, the storage behind paths that begin with "Cloud\".
#pragma once

#include "Interfaces/Component.h"
#include "Interfaces/Types.h"

namespace fenwock {

// The file-image library uses the first three codes, the exchange library the others.
enum class CloudAccess : uint32_t {
  Read = 0,
  Update = 1,  // read and write; the file must exist
  OpenAlways = 2,
  ExchangeRead = 6,
  ExchangeAppend = 7,
  ExchangeUpdate = 8,
  ExchangeOpenAlways = 10,
};

// An open file. After a failure the thread's last error says why.
class IKalmuthFile {
 public:
  virtual uint32_t Release() = 0;  // closes the file
  virtual void Unused1() {}
  virtual Result Read(void* pBuffer, uint32_t nLength, uint32_t* pnRead) = 0;
  virtual void Unused3() {}
  virtual Result Write(const void* pData, uint32_t nLength, uint32_t* pnWritten) = 0;
  virtual Result Seek(int64_t s64Offset, SeekOrigin nOrigin, int64_t* ps64Position) = 0;
  virtual Result GetSize(int64_t* ps64Size) = 0;
  virtual Result Flush() = 0;
  virtual void Unused8() {}
  virtual void Unused9() {}
  virtual Result SetEnd() = 0;

 protected:
  ~IKalmuthFile() = default;
};

class IKalmuth : public IQXCommon {
 public:
  static constexpr const char* kLibrary = "Kalmuth";
  static constexpr uint32_t kClassId = 0xF6000;

  virtual Result Open(IKalmuthFile** ppFile, const char16_t* szPath, CloudAccess nAccess,
                      uint32_t bUnbuffered, uint32_t bTemporary) = 0;
};

}  // namespace fenwock
