// The LZ block of method 1, against blocks of the format's own description and in round trips.
#include <gtest/gtest.h>

#include <random>

#include "Compression/Lz.h"
#include "Compression/Methods.h"

namespace fenwock {
namespace {

std::vector<uint8_t> Decode(std::vector<uint8_t> block, size_t nRoom) {
  std::vector<uint8_t> plain(nRoom);
  const std::optional<size_t> length = LzDecompress(block, plain);
  if (!length) return {};
  plain.resize(*length);
  return plain;
}

std::vector<uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

TEST(LzTest, DecodesTheDescribedBlocks) {
  EXPECT_EQ(Decode({0x03, 0x41, 0x42, 0x43, 0x44, 0x20, 0x02, 0x00, 0x45}, 64), Text("ABCDBCDE"));
  EXPECT_EQ(Decode({0x01, 0x44, 0x45, 0xE0, 0x01, 0x01, 0x00, 0x46}, 64), Text("DEDEDEDEDEDEF"));
  EXPECT_EQ(Decode({0x20, 0x61, 0xE0, 0xFF, 0x02, 0x00, 0x00, 0x62}, 300),
            Text(std::string(267, 'a') + "b"));
}

TEST(LzTest, RefusesDamagedBlocks) {
  const std::vector<std::vector<uint8_t>> blocks = {
      {0x03, 0x41, 0x42},                    // literals past the end
      {0x00, 0x41, 0x20, 0x05},              // a match from before the start
      {0x40, 0x41},                          // a level that does not exist
      {0x03, 0x41, 0x42, 0x43, 0x44, 0x20},  // a match without its distance
  };
  for (const auto& block : blocks) EXPECT_TRUE(Decode(block, 64).empty());
  // One byte short of the expected length is damage for method 1.
  std::vector<uint8_t> plain(8);
  const std::vector<uint8_t> block = {0x03, 0x41, 0x42, 0x43, 0x44, 0x20, 0x02, 0x00, 0x45};
  EXPECT_FALSE(DecompressBy(Method::Lz, block, plain, 9, LinkedZstd()));
}

TEST(LzTest, RoundTripsAtBothLevels) {
  std::mt19937 random(5);
  for (const size_t nSize : {size_t{1}, size_t{5}, size_t{4000}, size_t{65535}, size_t{300000}}) {
    SCOPED_TRACE(nSize);
    std::vector<uint8_t> plain(nSize);
    for (size_t i = 0; i < nSize; ++i) {
      plain[i] = i % 97 < 60 ? static_cast<uint8_t>(i % 7) : static_cast<uint8_t>(random());
    }
    std::vector<uint8_t> block(nSize * 2 + 64);
    const std::optional<size_t> length = LzCompress(plain, block);
    ASSERT_TRUE(length);
    block.resize(*length);
    EXPECT_EQ(block[0] >> 5, nSize > 65535 ? 1 : 0);
    EXPECT_EQ(Decode(block, nSize), plain);
  }
}

}  // namespace
}  // namespace fenwock
