// The numbered compression methods of both image formats.
#pragma once

#include <optional>

#include "Compression/Zstd.h"
#include "Interfaces/Types.h"

namespace fenwock {

// Files may hold other numbers: such data is written as it is, and read with zlib.
enum class Method : uint8_t {
  None = 0,
  Lz = 1,
  Lz4 = 3,
  Zlib1 = 5,
  Zstd1 = 6,
  Zstd7 = 8,
  Zlib3 = 9,
};

constexpr bool HasEncoder(Method method) {
  return method == Method::Lz || method == Method::Lz4 || method == Method::Zlib1 ||
         method == Method::Zlib3 || method == Method::Zstd1 || method == Method::Zstd7;
}

// The compressed length, which may exceed the plain one. Nothing when the method has no encoder, or
// the encoder failed or ran out of room; the caller then stores the plain bytes.
std::optional<size_t> CompressBy(Method method, ConstBytes plain, Bytes packed,
                                 const ZstdApi& zstd);

// The plain length, or nothing for damaged data. For Lz and Lz4 any other length than the expected
// one counts as damage; for the others the caller's checksum decides. Safe on any bytes.
std::optional<size_t> DecompressBy(Method method, ConstBytes packed, Bytes plain, size_t nExpected,
                                   const ZstdApi& zstd);

}  // namespace fenwock
