// The built-in LZ codec on any bytes: the decoder as a block read from a file, into a buffer of the
// size that the input's first two bytes choose; then the same bytes compressed and decoded again,
// which has to give them back exactly.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Compression/Lz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  using namespace fenwock;
  if (nSize < 2) return 0;
  const size_t nRoom = (size_t{pData[0]} << 8 | pData[1]) * 4 + 1;
  const ConstBytes input(pData + 2, nSize - 2);

  std::vector<uint8_t> plain(nRoom);
  if (const std::optional<size_t> length = LzDecompress(input, plain); length && *length > nRoom) {
    std::fprintf(stderr, "decoded %zu bytes into %zu\n", *length, nRoom);
    std::abort();
  }

  std::vector<uint8_t> block(input.size() + input.size() / 8 + 64);
  const std::optional<size_t> packed = LzCompress(input, block);
  if (!packed) {
    if (!input.empty()) std::abort();  // the block has room for any input
    return 0;
  }
  std::vector<uint8_t> back(input.size());
  const std::optional<size_t> length = LzDecompress(ConstBytes(block).first(*packed), back);
  if (!length || *length != input.size() ||
      std::memcmp(back.data(), input.data(), input.size()) != 0) {
    std::fprintf(stderr, "the round trip of %zu bytes differs\n", input.size());
    std::abort();
  }
  return 0;
}
