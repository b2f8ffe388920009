// The siblings that read an image file's information block, one interface for each family.
#pragma once

#include "Interfaces/Component.h"
#include "Interfaces/Types.h"

namespace fenwock {

struct ImgDate {
  uint16_t nYear;
  uint8_t nMonth;
  uint8_t nDay;
  uint8_t carried[4];
};
static_assert(sizeof(ImgDate) == 8);

// What the `other` fields hold differs by reader.
struct _tagImgInfo {
  uint8_t other1[12];
  uint32_t nVersion;
  uint32_t nFileNo;
  uint8_t other2[16];
  ImgDate date;
  uint8_t other3[28];
  uint32_t nImgNameNo;
  uint8_t other4[184];
};
static_assert(sizeof(_tagImgInfo) == 260);
static_assert(offsetof(_tagImgInfo, nImgNameNo) == 72);

class IImgReader : public IQXCommon {
 public:
  virtual Result Open(const char16_t* szPath) = 0;
  virtual Result GetImgInfo(_tagImgInfo* pInfo) = 0;
  virtual Result Close() = 0;
};

class IGlemtor : public IImgReader {
 public:
  static constexpr const char* kLibrary = "Glemtor";
  static constexpr uint32_t kClassId = 0x38000;
  static constexpr uint32_t kNonstopClassId = 0x38003;
};

class IFileImgInfo : public IImgReader {
 public:
  static constexpr const char* kLibrary = "Pavik";
  static constexpr uint32_t kClassId = 0xCB000;
};

class IDiskImgInfo : public IImgReader {
 public:
  static constexpr const char* kLibrary = "Vetrul";
  static constexpr uint32_t kClassId = 0xC000;
};

class IWendarInfo : public IImgReader {
 public:
  static constexpr const char* kLibrary = "Wendar";
  static constexpr uint32_t kClassId = 0x61000;
};

class IEmailImageInfo : public IImgReader {
 public:
  static constexpr const char* kLibrary = "Wendar";
  static constexpr uint32_t kClassId = 0x61002;
};

class ISqlImgInfo : public IImgReader {
 public:
  static constexpr const char* kLibrary = "Wendar";
  static constexpr uint32_t kClassId = 0x61004;
};

class IZolbinInfo : public IImgReader {
 public:
  static constexpr const char* kLibrary = "Zolbin";
  static constexpr uint32_t kClassId = 0xB3000;
};

}  // namespace fenwock
