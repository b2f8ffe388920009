/*
 * Sends a chunk to the codec that its method number names and brings the different ways of
 * reporting failure down to one: a length, or nothing. CompressBy and DecompressBy choose the
 * codec, and the small wrappers above them adapt LZ4 and zlib. The zstd functions come from the
 * caller, who thereby decides which copy of the library runs.
 */
#include "Compression/Methods.h"

#include <lz4.h>
#include <zlib.h>

#include "Compression/Lz.h"

namespace fenwock {
namespace {

using Length = std::optional<size_t>;

// Both libraries count in 32 bits on some systems; chunks are far smaller.
template <class Count>
Count SizeOf(ConstBytes data) {
  return static_cast<Count>(std::min<size_t>(data.size(), INT32_MAX));
}

// Serves both directions, as the two LZ4 functions share one signature. Compression reports
// failure as 0 and decompression as a negative number, so only a positive result counts.
Length RunLz4(decltype(&LZ4_compress_default) pfnRun, ConstBytes input, Bytes output) {
  const int nLength =
      pfnRun(reinterpret_cast<const char*>(input.data()), reinterpret_cast<char*>(output.data()),
             SizeOf<int>(input), SizeOf<int>(output));
  return nLength > 0 ? Length(nLength) : std::nullopt;
}

Length Deflate(ConstBytes plain, Bytes packed, int nLevel) {
  // zlib reads the room from this variable and leaves the length written in it.
  auto nLength = SizeOf<uLongf>(packed);
  const int nStatus =
      compress2(packed.data(), &nLength, plain.data(), SizeOf<uLong>(plain), nLevel);
  return nStatus == Z_OK ? Length(nLength) : std::nullopt;
}

Length Inflate(ConstBytes packed, Bytes plain) {
  auto nLength = SizeOf<uLongf>(plain);
  const int nStatus = uncompress(plain.data(), &nLength, packed.data(), SizeOf<uLong>(packed));
  return nStatus == Z_OK ? Length(nLength) : std::nullopt;
}

}  // namespace

Length CompressBy(Method method, ConstBytes plain, Bytes packed, const ZstdApi& zstd) {
  switch (method) {
    case Method::Lz: return LzCompress(plain, packed);
    case Method::Lz4: return RunLz4(LZ4_compress_default, plain, packed);
    case Method::Zlib1: return Deflate(plain, packed, 1);
    case Method::Zlib3: return Deflate(plain, packed, 3);
    case Method::Zstd1: return zstd.Compress(plain, packed, 1);
    case Method::Zstd7: return zstd.Compress(plain, packed, 7);
    default: return std::nullopt;
  }
}

Length DecompressBy(Method method, ConstBytes packed, Bytes plain, size_t nExpected,
                    const ZstdApi& zstd) {
  // An empty result never equals the expected length, so it stays empty.
  const auto exactly = [&](Length length) { return length == nExpected ? length : std::nullopt; };
  switch (method) {
    case Method::Lz: return exactly(LzDecompress(packed, plain));
    case Method::Lz4: return exactly(RunLz4(LZ4_decompress_safe, packed, plain));
    // The level matters only when compressing; frames of both are read alike.
    case Method::Zstd1:
    case Method::Zstd7: return zstd.Decompress(packed, plain);
    default: return Inflate(packed, plain);
  }
}

}  // namespace fenwock
