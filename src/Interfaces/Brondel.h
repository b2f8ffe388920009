// Brondel, the image-file service: it knows the files of a chain and the storage under them.
#pragma once

#include "Interfaces/Component.h"
#include "Interfaces/StorageCallBack.h"
#include "Interfaces/Types.h"

namespace fenwock {

// Stored files may hold other values; every one of them means a full image.
enum class ImgType : uint32_t { Full = 0, Incremental = 0x4000, Differential = 0x8000 };

constexpr bool IsFull(ImgType type) {
  return type != ImgType::Incremental && type != ImgType::Differential;
}

#pragma pack(push, 4)

// One image file. A list runs from the newest file to the oldest.
struct _tagImgListItem {
  static constexpr uint32_t kLastOfVersion = 1;  // the file ends with its version's file list
  static constexpr uint32_t kTorvel = 2;         // read from the first record only

  uint32_t nVersion;
  uint32_t nFileNo;  // the index that counts through the whole chain
  uint8_t reserved[8];
  uint64_t u64SizeUnits;  // the file's weight in the progress
  int64_t s64FileSize;
  uint32_t nImgNo;  // the number that the storage gave the file; grows along the chain, with gaps
  ImgType nImgType;
  uint32_t nFlags;
  ImgPath szPath;

  bool IsLastOfVersion() const { return (nFlags & kLastOfVersion) != 0; }
};
static_assert(sizeof(_tagImgListItem) == 588);

#pragma pack(pop)

// Passes a message on to the host and returns the host's answer.
using MessageCallBack = int32_t (*)(void* pContext, CallBackCode nCode, _tagCallBackData* pData);

class IBrondel : public IQXCommon {
 public:
  static constexpr const char* kLibrary = "Brondel";
  static constexpr uint32_t kClassId = 0x3A000;

  virtual void Unused4() {}
  virtual Result SetMessageCallBack(MessageCallBack pfnCallBack, void* pContext) = 0;

  // Both stay valid as long as this object lives.
  virtual Result GetStorageCallBack(StorageCallBack* ppfnCallBack, void** ppUser) = 0;

  // Called before an image file of the chain is opened. The numbers are always 0.
  virtual Result PrepareImgFile(const char16_t* szPath, uint32_t, uint32_t, uint32_t) = 0;

  virtual void Unused8() {}
  virtual void Unused9() {}
  virtual void Unused10() {}
  virtual void Unused11() {}
  virtual void Unused12() {}
  virtual void Unused13() {}
  virtual void Unused14() {}
  virtual void Unused15() {}
  virtual void Unused16() {}
  virtual void Unused17() {}
  virtual void Unused18() {}
  virtual void Unused19() {}
  virtual void Unused20() {}
  virtual void Unused21() {}
  virtual void Unused22() {}
  virtual void Unused23() {}

  // The chain that the file belongs to. Without a buffer only the count is given.
  virtual Result GetImgList(const char16_t* szPath, _tagImgListItem* pItems, uint32_t* pnCount,
                            uint32_t nReserved) = 0;
};

}  // namespace fenwock
