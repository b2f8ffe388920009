/*
 * Compares the checksum functions with known values for the digits 1 to 9, and the 64-bit one also
 * with a slow reference that works bit by bit. Further tests cover empty input, null pointers,
 * input given in pieces, and records that store their own checksum.
 */
#include <gtest/gtest.h>

#include <random>

#include "crypto/Crc.h"
#include "support/Hex.h"

namespace fenwock {
namespace {

constexpr std::string_view kCheckInput = "123456789";

// The definition, one bit at a time, against which the table-driven code is held.
uint64_t Crc64ByBits(ConstBytes data, uint64_t u64Crc = kCrc64Start) {
  for (const uint8_t byte : data) {
    // The byte enters at the low end and the register shifts right. Nothing is inverted at the
    // end, so a result can be passed back in as the start value for the next piece.
    u64Crc ^= byte;
    for (int nBit = 0; nBit < 8; ++nBit)
      u64Crc = u64Crc >> 1 ^ (u64Crc & 1 ? 0x95AC9329AC4BC9B5 : 0);
  }
  return u64Crc;
}

TEST(Crc, GivesTheCheckValues) {
  const ConstBytes input = test::AsBytes(kCheckInput);
  uint64_t u64Crc = 0;
  ASSERT_EQ(Crc64(input.data(), 9, &u64Crc), kOk);
  EXPECT_EQ(u64Crc, 0xCAA717168609F281);

  uint32_t nCrc = 0;
  ASSERT_EQ(Crc16(input.data(), 9, &nCrc), kOk);
  EXPECT_EQ(nCrc, 0x869031C3U);  // the low half is the 16-bit check value

  EXPECT_EQ(Crc32Update(0, input), 0x2DFD2D88U);
}

TEST(Crc, OfNothingIsTheStartValue) {
  const uint8_t byte = 0x5A;
  uint64_t u64Crc = 0;
  ASSERT_EQ(Crc64(&byte, 0, &u64Crc), kOk);
  EXPECT_EQ(u64Crc, kCrc64Start);
  uint32_t nCrc = 0xDEAD;
  ASSERT_EQ(Crc16(&byte, 0, &nCrc), kOk);
  EXPECT_EQ(nCrc, 0U);
  EXPECT_EQ(Crc32Update(0x1234, {}), 0x1234U);
}

// Stored checksums carry the whole 32-bit register, not only its low half.
TEST(Crc, Crc16KeepsTheHighHalfOfItsRegister) {
  uint32_t nCrc = 0;
  ASSERT_EQ(Crc16("A", 1, &nCrc), kOk);
  // One byte leaves the high half empty and a second one moves bits into it, so input of a single
  // byte would not show a cut to 16 bits.
  EXPECT_EQ(nCrc >> 16, 0U);
  ASSERT_EQ(Crc16("AB", 2, &nCrc), kOk);
  EXPECT_NE(nCrc >> 16, 0U);
}

TEST(Crc, ContinuingInPiecesGivesTheValueOfTheWhole) {
  uint64_t u64Running = 0;
  ASSERT_EQ(Crc64Continue("1234", 4, true, &u64Running), kOk);
  ASSERT_EQ(Crc64Continue("56789", 5, false, &u64Running), kOk);
  EXPECT_EQ(u64Running, 0xCAA717168609F281);

  // The restart flag drops whatever the value held.
  ASSERT_EQ(Crc64Continue("123456789", 9, true, &u64Running), kOk);
  EXPECT_EQ(u64Running, 0xCAA717168609F281);
}

TEST(Crc, NullPointersAreRefusedAndStoreNothing) {
  uint64_t u64Crc = 42;
  uint32_t nCrc = 42;
  const Result results[] = {
      Crc64(nullptr, 1, &u64Crc),
      Crc64("x", 1, nullptr),
      Crc64Continue(nullptr, 1, true, &u64Crc),
      Crc64Continue("x", 1, false, nullptr),
      Crc16(nullptr, 1, &nCrc),
      Crc16("x", 1, nullptr),
  };
  for (const Result result : results) {
    EXPECT_EQ(KindOf(result), Kind::InvalidArgument);
    EXPECT_EQ(ModuleOf(result), Module::Crypto);
  }
  EXPECT_EQ(u64Crc, 42U);
  EXPECT_EQ(nCrc, 42U);
}

// The fast path works on whole strides; every length, alignment and split must agree with the
// definition.
TEST(Crc, Crc64AgreesWithTheDefinitionForAnyLengthAlignmentAndSplit) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  std::vector<uint8_t> data(600);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());

  for (size_t nOffset = 0; nOffset < 8; ++nOffset) {
    // Lengths rise by one up to 8 and then faster: 8, 10, 12, 14, 16, 19. The eight offsets cover
    // each position within an 8-byte word.
    for (size_t nLength = 0; nLength + nOffset <= data.size(); nLength += 1 + nLength / 8) {
      const ConstBytes piece = ConstBytes(data).subspan(nOffset, nLength);
      ASSERT_EQ(Crc64Of(piece), Crc64ByBits(piece)) << nOffset << "+" << nLength;
      const size_t nSplit = nLength / 3;
      EXPECT_EQ(Crc64Of(piece.subspan(nSplit), Crc64Of(piece.first(nSplit))), Crc64ByBits(piece));
    }
  }
}

// The fields fill 24 bytes without padding, so the checksum covers no undefined bytes.
struct Sealed {
  uint32_t nValue;
  uint32_t nCrc16;
  uint64_t u64Payload;
  uint64_t u64Crc64;
};

TEST(Crc, SealedRecordsCarryTheChecksumOfThemselvesWithTheFieldZero) {
  Sealed record{7, 0xFFFF, 99, 0};
  Seal(record, &Sealed::u64Crc64);
  Sealed zeroed = record;
  zeroed.u64Crc64 = 0;
  EXPECT_EQ(record.u64Crc64, Crc64Of(BytesOf(zeroed)));
  EXPECT_TRUE(IsSealed(record, &Sealed::u64Crc64));

  // This rewrites nCrc16, which the first seal had covered, so from here on only the second seal
  // is checked.
  Seal(record, &Sealed::nCrc16);
  EXPECT_TRUE(IsSealed(record, &Sealed::nCrc16));
  record.u64Payload = 100;
  EXPECT_FALSE(IsSealed(record, &Sealed::nCrc16));
}

}  // namespace
}  // namespace fenwock
