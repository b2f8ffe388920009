#include <gtest/gtest.h>

#include <random>

#include "Compression/Lz.h"
#include "support/Hex.h"

namespace fenwock {
namespace {

using test::FromHex;

std::optional<std::string> Decoded(ConstBytes block, size_t nRoom = 1000) {
  std::vector<uint8_t> plain(nRoom);
  const std::optional<size_t> length = LzDecompress(block, plain);
  if (!length) return std::nullopt;
  return std::string(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(*length));
}

// The published examples: a near match, an overlapping long match at level 1, and a level 2 match
// whose length takes two bytes.
TEST(Lz, DecodesThePublishedBlocks) {
  const std::pair<const char*, std::string> cases[] = {
      {"034142434420020045", "ABCDBCDE"},
      {"014445E001010046", "DEDEDEDEDEDEF"},
      {"2061E0FF02000062", std::string(267, 'a') + "b"},
  };
  for (const auto& [szBlock, plain] : cases) {
    const std::vector<uint8_t> block = FromHex(szBlock);
    EXPECT_EQ(Decoded(block), plain) << szBlock;
    EXPECT_EQ(Decoded(block, plain.size() - 1), std::nullopt) << "no room for " << szBlock;

    // Every cut of the block is damage, or a shorter text; never anything beyond the block.
    for (size_t nCut = 0; nCut < block.size(); ++nCut) {
      const std::optional<std::string> part = Decoded(ConstBytes(block).first(nCut));
      if (part) {
        EXPECT_TRUE(plain.starts_with(*part)) << szBlock << " cut at " << nCut;
      }
    }
  }
  EXPECT_EQ(Decoded(FromHex("4041")), std::nullopt);      // level 3 does not exist
  EXPECT_EQ(Decoded(FromHex("00412005")), std::nullopt);  // reaches before the start
}

// Level 1 below 64 KiB, level 2 above, where matches may also lie further back than 8 KiB.
TEST(Lz, RoundTripsAtBothLevels) {
  std::mt19937 random(11);
  for (const size_t nSize : {1, 4, 5, 100, 65535, 65536, 300000}) {
    std::vector<uint8_t> plain(nSize);
    for (size_t i = 0; i < nSize; ++i) {
      plain[i] = i >= 20000 && i % 3 != 0 ? plain[i - 20000] : static_cast<uint8_t>(random() % 7);
    }
    std::vector<uint8_t> block(nSize + nSize / 16 + 64);
    const std::optional<size_t> length = LzCompress(plain, block);
    ASSERT_TRUE(length) << nSize;
    EXPECT_EQ(block[0] >> 5, nSize > 65535 ? 1 : 0) << nSize;
    if (nSize >= 100) {
      EXPECT_LT(*length, nSize) << nSize;
    }

    std::vector<uint8_t> back(nSize);
    EXPECT_EQ(LzDecompress(ConstBytes(block).first(*length), back), nSize);
    EXPECT_EQ(back, plain) << nSize;
  }
  std::vector<uint8_t> tooSmall(4);
  EXPECT_EQ(LzCompress(std::vector<uint8_t>(100, 'x'), tooSmall), std::nullopt);
  EXPECT_EQ(LzCompress({}, tooSmall), std::nullopt);
}

TEST(Lz, DecodingRandomBytesIsSafe) {
  std::mt19937 random(5);
  std::vector<uint8_t> plain(512);
  for (int n = 0; n < 2000; ++n) {
    std::vector<uint8_t> block(random() % 64);
    for (uint8_t& byte : block) byte = static_cast<uint8_t>(random());
    const std::optional<size_t> length = LzDecompress(block, plain);
    if (length) {
      EXPECT_LE(*length, plain.size());
    }
  }
}

}  // namespace
}  // namespace fenwock
