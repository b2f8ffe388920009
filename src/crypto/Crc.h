// The three checksums of the stored formats. Existing files fix every bit of them.
#pragma once

#include <cstring>

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

inline constexpr uint64_t kCrc64Start = ~uint64_t{0};

// Polynomial 0xAD93D23594C935A9, reflected, without a final inversion.
uint64_t Crc64Of(ConstBytes data, uint64_t u64Running = kCrc64Start);

// CRC-16/XMODEM in a 32-bit register that is never cut; files store all 32 bits.
uint32_t Crc16Of(ConstBytes data);

// The common reflected CRC-32, but with no inversion before or after.
uint32_t Crc32Update(uint32_t nStart, ConstBytes data);

// The checked forms: a null pointer gives Kind::InvalidArgument and stores nothing.
Result Crc64(const void* pData, uint32_t nLength, uint64_t* pu64Crc);
Result Crc64Continue(const void* pData, uint32_t nLength, bool bRestart, uint64_t* pu64Running);
Result Crc16(const void* pData, int32_t nLength, uint32_t* pnCrc);

// A sealed record holds its own checksum, taken with that field zero. The field's width chooses
// between Crc64Of and Crc16Of:  Seal(head, &Head::nCrc);
template <StoredRecord Record, class Field>
void Seal(Record& record, Field Record::*field) {
  static_assert(std::is_same_v<Field, uint64_t> || std::is_same_v<Field, uint32_t>);
  void* pField = &(record.*field);  // of a packed record, so possibly misaligned
  std::memset(pField, 0, sizeof(Field));
  const uint64_t u64Crc = sizeof(Field) == 8 ? Crc64Of(BytesOf(record)) : Crc16Of(BytesOf(record));
  std::memcpy(pField, &u64Crc, sizeof(Field));
}

template <StoredRecord Record, class Field>
bool IsSealed(const Record& record, Field Record::*field) {
  Record resealed = record;
  Seal(resealed, field);
  return std::memcmp(&resealed, &record, sizeof(Record)) == 0;
}

// Whether two copies of a sealed record hold the same bytes but for their checksums.
template <StoredRecord Record, class Field>
bool SameButChecksum(const Record& first, const Record& second, Field Record::*field) {
  Record a = first;
  Record b = second;
  std::memset(&(a.*field), 0, sizeof(Field));
  std::memset(&(b.*field), 0, sizeof(Field));
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

}  // namespace fenwock
