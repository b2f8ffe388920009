// The stored layout of a file-backup image: numbered block files that share one logical byte space.
// docs/block-file-format.md describes the whole; every integer is little-endian.
//
//   [header 128] [record chain] [data area: the block's share of the logical space] [padding]
//   and in the last block of a version: [2 stream descriptors] [a descriptor per block] [header]
#pragma once

#include <algorithm>
#include <cstdint>

#include "Interfaces/Types.h"

namespace fenwock {

inline constexpr uint32_t kMagicFimg = 0x474D4946;  // normal, older
inline constexpr uint32_t kMagicHimg = 0x474D4948;  // normal
inline constexpr uint32_t kMagicGimg = 0x474D4947;  // nonstop, older
inline constexpr uint32_t kMagicIimg = 0x474D4949;  // nonstop
inline constexpr uint32_t kNormalFormat = 0x20003;
inline constexpr uint32_t kNonstopFormat = 0x20145;
inline constexpr uint32_t kAddiMagic = 0x49444441;

inline constexpr size_t kFbHeaderSize = 128;
inline constexpr size_t kFbGrid = 4096;         // every finished block file ends on it
inline constexpr size_t kFbMaxChunk = 0x50000;  // a stream chunk, also compressed
inline constexpr uint32_t kFbDefaultChunk = 0x40000;
inline constexpr int32_t kEndRecordId = -1;
// Far beyond any image: a block record outside it is damage, and below it no sum of an offset and
// a length can overflow.
inline constexpr int64_t kFbMaxLogical = int64_t{1} << 61;

enum class FbImageKind : uint32_t { Unknown = 0, Normal = 1, Nonstop = 2 };

#pragma pack(push, 1)

struct FbImageHeader {
  uint32_t nMagic;
  uint8_t carried4[4];
  uint32_t nFormatVersion;
  uint32_t nHeaderCrc;  // Crc16Of the header with this field 0
  uint8_t chainId[16];
  uint32_t nBlockIndex;
  uint32_t nVersion;
  uint32_t nImgType;
  uint8_t nMethod;
  uint8_t nKeyCode;     // 0 plain; 1, 2, 3 for a 16-, 24- or 32-byte key
  uint8_t nBackupMode;  // 0 full, 1 incremental, 2 differential
  uint8_t nChunkUnits;  // of the streams, in 64 KiB; 0 means 64 KiB
  int64_t s64Stamp;
  int64_t s64LogicalStart;
  uint8_t passwordVerifier[16];
  uint32_t nStorageValue;
  uint32_t nFileNo;
  uint32_t nBaseNo;  // the block index of the last block of the version it builds on
  uint8_t carried92[36];

  uint32_t StreamChunkSize() const { return nChunkUnits == 0 ? 0x10000u : nChunkUnits * 0x10000u; }
};
static_assert(sizeof(FbImageHeader) == kFbHeaderSize);

struct FbAddiRecordHeader {
  uint32_t nMagic;
  int32_t nId;
  uint32_t nStoredLength;
  uint32_t nHeaderCrc;  // Crc16Of these 24 bytes with this field 0
  uint32_t nPlainLength;
  uint32_t nDataCrc;  // Crc16Of the plain data
};
static_assert(sizeof(FbAddiRecordHeader) == 24);

struct FbStreamDescriptor {
  int64_t s64Length;  // as its writer gave it
  int64_t s64Start;   // of the first chunk header
  int64_t s64End;     // just past the last chunk
  uint64_t u64Crc;    // Crc64Of the 64 bytes with this field 0
  uint8_t zero[32];
};
static_assert(sizeof(FbStreamDescriptor) == 64);

struct FbStreamChunkHeader {
  uint32_t nPlainLength;
  uint32_t nStoredLength;
  uint64_t u64DataCrc;
  uint64_t u64HeaderCrc;  // of this header with the field zero

  // A chunk that did not shrink is stored plain, whatever nStoredLength says.
  uint32_t PayloadLength() const { return std::min(nStoredLength, nPlainLength); }
  bool IsCompressed() const { return nStoredLength < nPlainLength; }
};
static_assert(sizeof(FbStreamChunkHeader) == 24);

struct _tagImgBlockIndex {
  int64_t s64DataLength;
  int64_t s64LogicalStart;
  int64_t s64Stamp;
  uint32_t nImgType;
  uint32_t nBlockIndex;
  uint32_t nFileNo;
  uint32_t nVersion;
  uint32_t nStorageValue;
  char16_t szStorageName[64];
  uint64_t u64Crc;  // Crc64Of the 256 bytes with this field 0
  uint8_t unused180[8];
  uint64_t u64DataCrc;
  uint64_t u64BytesWritten;
  uint8_t zero[52];

  int64_t LogicalEnd() const { return s64LogicalStart + s64DataLength; }
  bool Holds(int64_t s64Offset) const {
    return s64Offset >= s64LogicalStart && s64Offset < LogicalEnd();
  }
};
static_assert(sizeof(_tagImgBlockIndex) == 256);

struct _tagFBDataIndexCheck {
  static constexpr uint32_t kLengthMask = 0xFFFFFF;

  uint32_t nWord;  // stored length in bits 0-23, method in 24-28, key code in 29-31
  int64_t s64Offset;
  uint8_t carried[8];

  uint32_t StoredLength() const { return nWord & kLengthMask; }
  uint32_t KeyCode() const { return nWord >> 29; }
};
static_assert(sizeof(_tagFBDataIndexCheck) == 20);

#pragma pack(pop)

inline constexpr size_t kFbStreamDescriptorsSize = 2 * sizeof(FbStreamDescriptor);

// Stream 0 is the file index, stream 1 the data-index-check table.
enum class FbStream : uint32_t { FileIndex = 0, DataIndexCheck = 1 };

// The trailer of a last block that lists this many blocks.
constexpr int64_t TrailerSize(size_t nBlocks) {
  return static_cast<int64_t>(kFbStreamDescriptorsSize + nBlocks * sizeof(_tagImgBlockIndex) +
                              kFbHeaderSize);
}

constexpr int64_t RoundDownToGrid(int64_t s64) {
  return s64 / static_cast<int64_t>(kFbGrid) * static_cast<int64_t>(kFbGrid);
}

// Bytes that make the file end on the grid once `size` more bytes follow them, given `room`.
constexpr int64_t PadLength(int64_t s64Room, int64_t s64Size) {
  const int64_t s64Grid = static_cast<int64_t>(kFbGrid);
  return ((s64Room - s64Size) % s64Grid + s64Grid) % s64Grid;
}

// Which format versions a magic allows, and which library kind it belongs to.
FbImageKind KindOfMagic(uint32_t nMagic, uint32_t nFormatVersion);

// Seals and checks the checksums of the stored records.
void SealHeader(FbImageHeader& header);
void SealDescriptor(FbStreamDescriptor& descriptor);
void SealBlockIndex(_tagImgBlockIndex& record);
void SealChunkHeader(FbStreamChunkHeader& header);
bool IsChunkHeaderSealed(const FbStreamChunkHeader& header);
bool IsDescriptorSealed(const FbStreamDescriptor& descriptor);
bool IsBlockIndexSealed(const _tagImgBlockIndex& record);
bool IsAddiHeaderSealed(const FbAddiRecordHeader& header);

// Two headers that are equal but for their checksum: how a complete block file is recognised.
bool SameHeaderBesidesCrc(const FbImageHeader& first, const FbImageHeader& second);

}  // namespace fenwock
