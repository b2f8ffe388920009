// Torvel images: the header of a ".tvd" file, and the two siblings that serve them. Nuvolt gives
// a folder's files as streams; Hobrin opens a version's catalog of files and folders over them.
// Neither library has a creator: each exports one function without arguments that returns its
// interface with one reference.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

#pragma pack(push, 4)

// The first 128 bytes of a ".tvd" file, and again its last 128. The catalog lies between them.
struct _tagTorvelImageHeader {
  static constexpr ByteArray<4> kMagic = {'K', 'X', 'R', 'M'};
  static constexpr uint32_t kKindMask = 0x3;  // of nFlags
  static constexpr uint32_t kKindFull = 0;
  static constexpr uint32_t kKindIncremental = 1;
  static constexpr uint32_t kKindDifferential = 2;

  ByteArray<4> magic;
  uint8_t carried1[8];
  uint32_t nCrc;  // CRC-32 of the record with this field 0
  Guid chainId;
  uint32_t nVersion;  // also the image number
  uint8_t date[8];    // u16 year, u8 month, u8 day, then four bytes of the time of day
  uint32_t nCatalogCrc;
  ByteArray<16> passwordVerifier;  // MD5 of the MD5 of the password
  uint32_t nFlags;
  uint8_t carried2[12];
  uint8_t encryption[4];  // the second byte is nonzero when the image is enciphered
  uint8_t carried3[8];
  uint64_t u64ChainOrigin1;  // a merged image takes both over from the oldest version
  uint64_t u64ChainOrigin2;
  uint8_t carried4[20];

  bool HasMagic() const { return magic == kMagic; }
  bool IsEncrypted() const { return encryption[1] != 0; }
  uint32_t VersionKind() const { return nFlags & kKindMask; }
};
static_assert(sizeof(_tagTorvelImageHeader) == 128);
static_assert(offsetof(_tagTorvelImageHeader, nCrc) == 12);
static_assert(offsetof(_tagTorvelImageHeader, nCatalogCrc) == 44);
static_assert(offsetof(_tagTorvelImageHeader, nFlags) == 64);
static_assert(offsetof(_tagTorvelImageHeader, encryption) == 80);
static_assert(offsetof(_tagTorvelImageHeader, u64ChainOrigin1) == 92);
static_assert(offsetof(_tagTorvelImageHeader, u64ChainOrigin2) == 100);

// The catalog's summary stream.
struct _tagTorvelItemCounts {
  uint64_t u64Files;
  uint64_t u64Folders;
  uint64_t u64Bytes;  // of all files
};
static_assert(sizeof(_tagTorvelItemCounts) == 24);

// The information stream of one catalog item.
struct _tagTorvelItemInfo {
  static constexpr uint32_t kFolder = 0x10;

  uint32_t nAttributes;
  uint8_t reserved[24];
  uint64_t u64Size;

  bool IsFolder() const { return (nAttributes & kFolder) != 0; }
};
static_assert(sizeof(_tagTorvelItemInfo) == 36);
static_assert(offsetof(_tagTorvelItemInfo, u64Size) == 28);

// What a find operation fills in.
struct _tagTorvelFindData {
  FixedText<260> szName;
  uint64_t u64ItemId;
};
static_assert(sizeof(_tagTorvelFindData) == 528);

#pragma pack(pop)

// A file of the storage's folder.
class IBackupStream {
 public:
  virtual uint32_t Release() = 0;

  // Short only at the end of the file.
  virtual Result ReadAt(uint64_t u64Offset, void* pBuffer, uint32_t nLength, uint32_t* pnRead) = 0;
  virtual Result GetSize(uint64_t* pu64Size) = 0;

 protected:
  ~IBackupStream() = default;
};

class IBackupStorage {
 public:
  static constexpr const char* kLibrary = "Nuvolt";
  static constexpr const char* kExport = "GetImp_IBackupStorage";

  virtual uint32_t Release() = 0;
  virtual uint32_t AddRef() = 0;

  // The folder is given without a trailing backslash; the first argument is always empty.
  virtual Result OpenFolder(const char16_t* szReserved, const char16_t* szFolder) = 0;

  // A file of that folder, for reading. The stream comes with one reference.
  virtual Result OpenFile(const char16_t* szName, IBackupStream** ppStream) = 0;

 protected:
  ~IBackupStorage() = default;
};

// A version's catalog. Item ids are never 0; handles are never all ones.
class IYmHobrin {
 public:
  static constexpr const char* kLibrary = "Hobrin";
  static constexpr const char* kExport = "GetImp_IYmHobrin";
  static constexpr uint32_t kOpenMode = 6;
  static constexpr uint32_t kInfoStream = 16;  // of an item; of the image: the summary
  static constexpr uint64_t kNoHandle = ~uint64_t{0};

  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

  // Takes over the storage's reference, which the caller has added for it.
  virtual Result OpenImage(IBackupStorage* pStorage, const char16_t* szFileName,
                           const char16_t* szPassword, uint32_t nMode) = 0;
  virtual Result CloseImage(uint32_t nReserved) = 0;

  // The find operations end with Kind::EndOfCatalog when there is no (further) item.
  virtual Result FindFirst(uint64_t u64Reserved, uint32_t nReserved, _tagTorvelFindData* pFound,
                           uint64_t* phFind) = 0;
  virtual Result FindFirstChild(uint64_t u64ItemId, _tagTorvelFindData* pFound,
                                uint64_t* phFind) = 0;
  virtual Result FindNext(uint64_t hFind, _tagTorvelFindData* pFound) = 0;
  virtual Result FindClose(uint64_t hFind) = 0;

  virtual Result OpenItem(uint64_t u64ItemId, uint64_t* phItem) = 0;
  virtual Result CloseItem(uint64_t hItem, uint32_t nReserved) = 0;

  // hItem 0 is the image itself.
  virtual Result OpenStream(uint64_t hItem, uint32_t nKind, const char16_t* szName,
                            uint64_t* phStream, uint32_t nReserved) = 0;
  virtual Result ReadStream(uint64_t hStream, void* pBuffer, uint32_t nReserved, uint32_t nLength,
                            uint32_t* pnRead) = 0;
  virtual Result CloseStream(uint64_t hStream, uint32_t nReserved) = 0;

 protected:
  ~IYmHobrin() = default;
};

using GetBackupStorageFunc = IBackupStorage* (*)();
using GetYmHobrinFunc = IYmHobrin* (*)();

}  // namespace fenwock
