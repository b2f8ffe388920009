/*
 * Computes the checksums by table lookup, with tables built at compile time. CRC-64 takes 16 bytes
 * per step through the slices and the rest one by one, while CRC-16 and CRC-32 go bytewise. No
 * state is kept between calls, so a caller that sums in pieces passes the running value back in.
 */
#include "crypto/Crc.h"

namespace fenwock {
namespace {

template <class Word>
using Table = std::array<Word, 256>;

template <class Word>
constexpr Table<Word> ReflectedTable(Word polynomial) {
  Table<Word> table{};
  for (uint32_t i = 0; i < table.size(); ++i) {
    Word value = i;
    // The low bit falls out first. Index 128 takes seven plain shifts and then one with the
    // exclusive or, so its entry is the polynomial itself.
    for (int nBit = 0; nBit < 8; ++nBit) value = value >> 1 ^ (value & 1 ? polynomial : 0);
    table[i] = value;
  }
  return table;
}

constexpr Table<uint32_t> kCrc32Table = ReflectedTable<uint32_t>(0xEDB88320);

constexpr Table<uint32_t> kCrc16Table = [] {
  Table<uint32_t> table{};
  for (uint32_t i = 0; i < table.size(); ++i) {
    uint32_t nValue = i << 8;
    for (int nBit = 0; nBit < 8; ++nBit) nValue = nValue << 1 ^ (nValue & 0x8000 ? 0x1021 : 0);
    // Index 1 becomes 0x8000 after seven shifts and 0x11021 after the eighth; the mask leaves
    // 0x1021.
    table[i] = nValue & 0xFFFF;
  }
  return table;
}();

// Slice n gives the effect of a byte that n more bytes follow, so a whole stride takes one step.
constexpr size_t kStride = 16;
constexpr std::array<Table<uint64_t>, kStride> kCrc64Slices = [] {
  std::array<Table<uint64_t>, kStride> slices{ReflectedTable<uint64_t>(0x95AC9329AC4BC9B5)};
  for (size_t n = 1; n < kStride; ++n) {
    for (size_t i = 0; i < 256; ++i) {
      // Runs one more zero byte through the entry of the slice before.
      slices[n][i] = slices[n - 1][i] >> 8 ^ slices[0][slices[n - 1][i] & 0xFF];
    }
  }
  return slices;
}();

inline uint64_t FoldWord(uint64_t u64Word, size_t nBytesAfter) {
  uint64_t u64Crc = 0;
#pragma GCC unroll 8
  for (size_t i = 0; i < 8; ++i)
    u64Crc ^= kCrc64Slices[nBytesAfter + 7 - i][u64Word >> 8 * i & 0xFF];
  return u64Crc;
}

}  // namespace

uint64_t Crc64Of(ConstBytes data, uint64_t u64Running) {
  for (; data.size() >= kStride; data = data.subspan(kStride)) {
    uint64_t words[2];
    std::memcpy(words, data.data(), kStride);
    // The running value touches only the first eight bytes, which the other eight follow.
    u64Running = FoldWord(words[0] ^ u64Running, 8) ^ FoldWord(words[1], 0);
  }
  // At most 15 bytes are left: 35 bytes make two strides and three single steps.
  for (const uint8_t byte : data) {
    u64Running = u64Running >> 8 ^ kCrc64Slices[0][(u64Running ^ byte) & 0xFF];
  }
  return u64Running;
}

uint32_t Crc16Of(ConstBytes data) {
  uint32_t nCrc = 0;
  for (const uint8_t byte : data) nCrc = nCrc << 8 ^ kCrc16Table[(nCrc >> 8 & 0xFF) ^ byte];
  return nCrc;
}

uint32_t Crc32Update(uint32_t nStart, ConstBytes data) {
  uint32_t nCrc = nStart;
  for (const uint8_t byte : data) nCrc = nCrc >> 8 ^ kCrc32Table[(nCrc ^ byte) & 0xFF];
  return nCrc;
}

Result Crc64(const void* pData, uint32_t nLength, uint64_t* pu64Crc) {
  return Crc64Continue(pData, nLength, true, pu64Crc);
}

// With bRestart the old value is not read, so it may be uninitialised.
Result Crc64Continue(const void* pData, uint32_t nLength, bool bRestart, uint64_t* pu64Running) {
  if (!pData || !pu64Running) return MakeResult(Kind::InvalidArgument, Module::Crypto);
  *pu64Running =
      Crc64Of({static_cast<const uint8_t*>(pData), nLength}, bRestart ? kCrc64Start : *pu64Running);
  return kOk;
}

// A negative length counts as zero, which gives a checksum of 0.
Result Crc16(const void* pData, int32_t nLength, uint32_t* pnCrc) {
  if (!pData || !pnCrc) return MakeResult(Kind::InvalidArgument, Module::Crypto);
  *pnCrc = Crc16Of({static_cast<const uint8_t*>(pData), static_cast<size_t>(std::max(nLength, 0))});
  return kOk;
}

}  // namespace fenwock
