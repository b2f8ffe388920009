// The stored records of an exchange image. A chain is a run of volume files that share one logical
// address space; each volume opens with a head and a task block, and the last volume of a version
// ends with its tail: the two metadata entries, the records of every volume so far and a copy of
// the head. docs/exchange-image-format.md describes the layout as a whole.
#pragma once

#include <optional>

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"
#include "crypto/Md5.h"

namespace fenwock {

inline constexpr uint32_t kExchHeadSize = 128;
inline constexpr uint32_t kExchTaskBlockSize = 4096;
inline constexpr int64_t kExchDataStart = kExchHeadSize + kExchTaskBlockSize;  // 4224
inline constexpr int64_t kExchGrid = 4096;
inline constexpr uint32_t kExchMaxChunk = 0x40000;  // plain bytes of one chunk at most
inline constexpr uint32_t kExchWorkBufferSize = 0x50000;

inline constexpr uint32_t kExchFormatCurrent = 0x20004;
inline constexpr uint32_t kExchFormatNodeOnly = 0x20001;  // its tail has no dictionary entry
inline constexpr uint32_t kExchTaskMagic = 0x4B534154;    // "TASK"
inline constexpr uint32_t kExchKindCount = 4;

// Far beyond any chain: a volume record outside it is damage, and below it no sum of an offset and
// a length can overflow.
inline constexpr int64_t kExchMaxLogical = int64_t{1} << 61;

// The head magic of an image kind index: "EIMG", "MIMG", "PIMG", "`IMG".
std::optional<uint32_t> ExchMagicOf(uint32_t nKindIndex);

#pragma pack(push, 1)

struct _tagExchImgHead {
  uint32_t nMagic;
  uint32_t nHeadSize;
  uint32_t nFormat;
  uint32_t nCrc;  // CRC-16 with this field zero
  Guid taskId;
  uint32_t nVolumeNo;  // counts through the chain
  uint32_t nVersion;
  uint32_t nImgType;
  uint8_t nMethod;
  uint8_t nCryptLevel;
  uint8_t nBackupMode;
  uint8_t reserved1;
  int64_t s64Stamp;
  int64_t s64StartOffset;  // logical offset of byte 0 of the file
  Md5Hash verifier;
  uint8_t reserved2[4];
  uint32_t nFileNo;         // the number that the storage gave the file
  int32_t nParentVolumeNo;  // last volume of the version this one builds on; -1 for a full one
  uint32_t nChainId;
  uint8_t reserved3[32];
};
static_assert(sizeof(_tagExchImgHead) == 128);

struct _tagExchTaskBlock {
  uint32_t nMagic;
  uint64_t u64Crc;  // CRC-64 with this field zero
  FixedText<80> szTaskName;
  FixedText<1024> szDescription;
  FixedText<260> szPath;
  uint64_t u64TaskValue;
  uint8_t reserved[1348];
};
static_assert(sizeof(_tagExchTaskBlock) == 4096);

struct _tagExchChunkHead {
  uint32_t nStoredLength;  // before the cipher's padding
  uint64_t u64PlainCrc;
  uint32_t nCrc;  // CRC-16 with this field zero
};
static_assert(sizeof(_tagExchChunkHead) == 16);

struct _tagExchTailEntry {
  int64_t s64Length;  // plain bytes; 0 or less: empty
  int64_t s64Offset;  // of the first chunk head; -1: none
  uint32_t nCrc;

  bool IsEmpty() const { return s64Length <= 0 || s64Offset == -1; }
};
static_assert(sizeof(_tagExchTailEntry) == 20);

struct _tagExchTailBlock {
  _tagExchTailEntry node;
  _tagExchTailEntry dictionary;
};
static_assert(sizeof(_tagExchTailBlock) == 40);

struct _tagImgVolumeIndex {
  int64_t s64Used;
  int64_t s64StartOffset;
  int64_t s64Stamp;
  uint32_t nImgType;
  uint32_t nVolumeNo;
  uint32_t nFileNo;
  uint32_t nVersion;
  uint32_t nStorageValue;
  FixedText<64> szStorageName;
  uint64_t u64Crc;  // CRC-64 with this field zero
  uint32_t nChainId;
  int32_t nParentVolumeNo;
  uint64_t u64DataCrc;
  uint64_t u64Written;
  uint8_t reserved[52];

  int64_t End() const { return s64StartOffset + s64Used; }
};
static_assert(sizeof(_tagImgVolumeIndex) == 256);
static_assert(offsetof(_tagImgVolumeIndex, u64Crc) == 172);

// Whether the volume lies where a chain can reach; a sealed record may still be damaged.
constexpr bool IsInAddressSpace(const _tagImgVolumeIndex& record) {
  return record.s64StartOffset >= -kExchMaxLogical && record.s64StartOffset <= kExchMaxLogical &&
         record.s64Used >= 0 && record.s64Used <= kExchMaxLogical;
}

// One data chunk as the dictionary lists it. A zero length ends the dictionary.
struct _tagDataIndexCheck {
  uint32_t nStoredLength;
  int64_t s64Offset;
  uint8_t carried[8];

  uint32_t StoredLength() const { return nStoredLength; }
};
static_assert(sizeof(_tagDataIndexCheck) == 20);

struct _tagExchImageParam {
  uint8_t nBackupMode;
  uint8_t nCryptModel;
  uint8_t nCompressLevel;
  uint8_t reserved1;
  Guid taskId;
  uint32_t nVersion;
  int64_t s64Stamp;
  int64_t nMaxImgFileSize;
  uint32_t nMaxWriteSpeed;
  uint32_t bInteractive;
  uint32_t nMediaType;
  uint32_t nKindIndex;
  FixedText<260> szTaskPath;
  uint64_t u64TaskValue;
  FixedText<64> szPassword;
  FixedText<80> szTaskName;
  FixedText<1024> szDescription;
  FixedText<260> szStoragePath;
  uint32_t nMode;
};
static_assert(sizeof(_tagExchImageParam) == 3444);
static_assert(offsetof(_tagExchImageParam, szStoragePath) == 2920);

#pragma pack(pop)

// Backup modes and the image types that go with them.
uint32_t ImgTypeOfMode(uint8_t nBackupMode);
uint8_t ModeOfImgType(uint32_t nImgType);

// Where the tail of a last volume begins, counted back from the end of its file.
constexpr int64_t TailBlockFromEnd(uint32_t nLastVolumeNo, uint32_t nFormat) {
  const int64_t s64Records = (int64_t{nLastVolumeNo} + 1) * 256 + kExchHeadSize;
  return s64Records + (nFormat == kExchFormatNodeOnly ? 20 : 40);
}

// Zero bytes that bring a tail of this many records, written at the position, to the grid.
constexpr int64_t TailPadding(int64_t s64Position, size_t nRecords) {
  const int64_t s64End = s64Position + static_cast<int64_t>(nRecords) * 256 + 168;
  return (kExchGrid - s64End % kExchGrid) % kExchGrid;
}

constexpr int64_t RoundDownToGrid(int64_t s64) { return s64 / kExchGrid * kExchGrid; }
constexpr int64_t RoundUpToGrid(int64_t s64) {
  return (s64 + kExchGrid - 1) / kExchGrid * kExchGrid;
}

// Seals and checks the records that carry their own checksum.
void SealHead(_tagExchImgHead& head);
bool IsHeadSealed(const _tagExchImgHead& head);
void SealEntry(_tagExchTailEntry& entry);
bool IsEntrySealed(const _tagExchTailEntry& entry);
void SealRecord(_tagImgVolumeIndex& record);
bool IsRecordSealed(const _tagImgVolumeIndex& record);
void SealChunkHead(_tagExchChunkHead& head);
bool IsChunkHeadSealed(const _tagExchChunkHead& head);
void SealTaskBlock(_tagExchTaskBlock& block);

// Two heads that differ only in their checksum field count as equal.
bool HeadsMatch(const _tagExchImgHead& first, const _tagExchImgHead& second);

// The record that a head stands for, with the given used length and no storage fields.
_tagImgVolumeIndex RecordOfHead(const _tagExchImgHead& head, int64_t s64Used);

}  // namespace fenwock
