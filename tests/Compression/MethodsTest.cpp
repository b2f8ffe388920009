#include <gtest/gtest.h>

#include "Compression/Methods.h"

namespace fenwock {
namespace {

std::vector<uint8_t> Compressible(size_t nSize) {
  std::vector<uint8_t> data(nSize);
  for (size_t i = 0; i < nSize; ++i) data[i] = static_cast<uint8_t>((i / 7) % 13 + i % 3);
  return data;
}

TEST(Methods, EveryNumberedMethodRoundTripsThroughBothCopiesOfZstd) {
  const std::vector<uint8_t> plain = Compressible(100000);
  for (const ZstdApi* pZstd : {&LinkedZstd(), &RuntimeZstd()}) {
    for (const Method method :
         {Method::Lz, Method::Lz4, Method::Zlib1, Method::Zlib3, Method::Zstd1, Method::Zstd7}) {
      ASSERT_TRUE(HasEncoder(method));
      std::vector<uint8_t> packed(plain.size() + 1024);
      const std::optional<size_t> length = CompressBy(method, plain, packed, *pZstd);
      ASSERT_TRUE(length) << static_cast<int>(method);
      EXPECT_LT(*length, plain.size() / 2) << static_cast<int>(method);

      std::vector<uint8_t> back(plain.size());
      const ConstBytes stored = ConstBytes(packed).first(*length);
      EXPECT_EQ(DecompressBy(method, stored, back, plain.size(), *pZstd), plain.size());
      EXPECT_EQ(back, plain) << static_cast<int>(method);
    }
  }
}

TEST(Methods, OtherNumbersHaveNoEncoderAndAreReadWithZlib) {
  const std::vector<uint8_t> plain = Compressible(5000);
  std::vector<uint8_t> packed(6000);
  EXPECT_FALSE(HasEncoder(static_cast<Method>(2)));
  EXPECT_EQ(CompressBy(static_cast<Method>(2), plain, packed, LinkedZstd()), std::nullopt);

  const std::optional<size_t> length = CompressBy(Method::Zlib1, plain, packed, LinkedZstd());
  ASSERT_TRUE(length);
  std::vector<uint8_t> back(plain.size());
  EXPECT_EQ(DecompressBy(static_cast<Method>(42), ConstBytes(packed).first(*length), back,
                         plain.size(), LinkedZstd()),
            plain.size());
  EXPECT_EQ(back, plain);
}

// Only the two block codecs are held to the expected length; the others leave it to the checksum.
TEST(Methods, TheBlockCodecsMustGiveTheExpectedLength) {
  const std::vector<uint8_t> plain = Compressible(5000);
  std::vector<uint8_t> back(plain.size());
  for (const Method method : {Method::Lz, Method::Lz4, Method::Zstd1}) {
    std::vector<uint8_t> packed(6000);
    const std::optional<size_t> length = CompressBy(method, plain, packed, LinkedZstd());
    ASSERT_TRUE(length);
    const ConstBytes stored = ConstBytes(packed).first(*length);
    const std::optional<size_t> decoded =
        DecompressBy(method, stored, back, plain.size() - 1, LinkedZstd());
    if (method == Method::Zstd1) {
      EXPECT_EQ(decoded, plain.size());
    } else {
      EXPECT_EQ(decoded, std::nullopt) << static_cast<int>(method);
    }
  }
}

}  // namespace
}  // namespace fenwock
