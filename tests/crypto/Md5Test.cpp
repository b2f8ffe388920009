/*
 * Checks the two MD5 classes and the one-call function against known digests, with input lengths
 * chosen around the padding limits and input given in pieces. It also fixes what remains after
 * Final, how words are turned into bytes, and how passwords are hashed.
 */
#include <gtest/gtest.h>

#include "crypto/ImagePassword.h"
#include "crypto/Md5.h"
#include "support/Hex.h"

namespace fenwock {
namespace {

using test::ToHex;

// Bytes i * 7 + 3, so that no two inputs of the table share a prefix by accident of zeros.
std::vector<uint8_t> Pattern(size_t nLength) {
  std::vector<uint8_t> bytes(nLength);
  for (size_t i = 0; i < nLength; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Around 56 the padding spills into a second block; 64 is a block without a tail.
TEST(Md5, GivesThePublishedDigestsAtEveryPaddingBoundary) {
  // Padding adds at least one byte and an 8-byte length. 55 + 1 + 8 is just 64, so 55 bytes need
  // one block and 56 need two.
  const std::pair<size_t, const char*> cases[] = {
      {0, "d41d8cd98f00b204e9800998ecf8427e"},    {55, "52c0e574e1198de5fe3f8f11440dcb1b"},
      {56, "46c9907fc908ee68b1e7b8e71286a518"},   {63, "a62f6d59e837867693f042f5b8f5a236"},
      {64, "7160b8fb5e9e4023d549c3971fbaeead"},   {65, "70bd662e7aefbda85a0f7244167b7897"},
      {1000, "10046f077f2082ac19676b8079f1cb1a"},
  };
  for (const auto& [nLength, szDigest] : cases) {
    const std::vector<uint8_t> input = Pattern(nLength);
    EXPECT_EQ(ToHex(Md5Digest(input)), szDigest) << nLength << " bytes";

    CMd5Sum sum;
    sum.Update(input);
    sum.Final();
    EXPECT_EQ(ToHex(sum.GetDigest()), szDigest) << nLength << " bytes";
  }
  EXPECT_EQ(ToHex(Md5Digest(test::AsBytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, InputInPiecesGivesTheDigestOfTheWhole) {
  const std::vector<uint8_t> input = Pattern(1000);
  CMd5 md5;
  size_t nAt = 0;
  // The running totals are 1, 63, 66, 130, 259 and 1000. So pieces wait in the buffer, complete a
  // block with some left over, and cross several blocks in one call.
  for (const size_t nPiece : {1, 62, 3, 64, 129, 741}) {
    md5.Update(ConstBytes(input).subspan(nAt, nPiece));
    nAt += nPiece;
  }
  ASSERT_EQ(nAt, input.size());
  md5.Final();
  EXPECT_EQ(md5.GetDigest(), Md5Digest(input));
}

// The digest stays readable; the rest is wiped, so a repeated Final cannot reproduce it.
TEST(Md5, FinalKeepsOnlyTheDigest) {
  CMd5 md5;
  md5.Update(test::AsBytes("abc"));
  md5.Final();
  const Md5Hash digest = md5.GetDigest();
  EXPECT_EQ(ToHex(digest), "900150983cd24fb0d6963f7d28e17f72");
  md5.Final();
  EXPECT_NE(md5.GetDigest(), digest);

  // Init is what makes the object usable again after Final.
  md5.Init();
  md5.Update(test::AsBytes("abc"));
  md5.Final();
  EXPECT_EQ(md5.GetDigest(), digest);
}

TEST(Md5, SumKeepsItsDigestThroughASecondFinal) {
  CMd5Sum sum;
  sum.Update(test::AsBytes("abc"));
  sum.Final();
  // CMd5 would give another digest after this call; CMd5Sum must not.
  sum.Final();
  EXPECT_EQ(ToHex(sum.GetDigest()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, EncodeAndDecodeRefuseLengthsThatAreNotWholeWords) {
  const std::array<uint32_t, 2> words = {0x04030201, 0x08070605};
  std::array<uint8_t, 8> bytes{};
  bytes.fill(0xEE);
  EXPECT_EQ(KindOf(Md5Encode(Bytes(bytes).first(6), words)), Kind::InvalidArgument);
  EXPECT_EQ(ModuleOf(Md5Encode(Bytes(bytes).first(6), words)), Module::Crypto);
  // The refusal comes before the first byte is written.
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

  ASSERT_EQ(Md5Encode(bytes, words), kOk);
  // Words are stored lowest byte first: 0x04030201 becomes 1, 2, 3, 4.
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  std::array<uint32_t, 2> back{};
  EXPECT_EQ(KindOf(Md5Decode(back, ConstBytes(bytes).first(7))), Kind::InvalidArgument);
  ASSERT_EQ(Md5Decode(back, bytes), kOk);
  EXPECT_EQ(back, words);
}

// Passwords are hashed as UTF-16LE without the terminator; headers keep the digest's digest.
TEST(Md5, PasswordDigestsAreOfTheWideText) {
  // The two letters outside ASCII would expose a conversion to a narrow code page. For "secret"
  // the digest covers 12 bytes, two for each letter.
  EXPECT_EQ(ToHex(PasswordDigest(u"p\u00e4ssw\u00f6rd")), "56f1cbb20fe7598e95e54aec93e3ab0f");
  EXPECT_EQ(ToHex(PasswordDigest(u"secret")), "098b021580ff4c0248f029e427f0bc1a");
  EXPECT_EQ(ToHex(PasswordVerifier(u"secret")), "cc0e9dc5f9fa8e9a28eacfe2bead492a");
}

}  // namespace
}  // namespace fenwock
