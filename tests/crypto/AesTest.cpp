/*
 * Holds the AES code to known ciphertexts for three key lengths and five modes, to its order of
 * checks and to the way it treats its context. Keyed turns a hex key into a context and
 * ModeContext adds the vector and counter, after which the tests run both directions on it.
 * Refused calls are judged by kind and module, with buffers full of 0xEE to show whether anything
 * was written.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/Aes.h"
#include "crypto/ImagePassword.h"
#include "support/Hex.h"

namespace fenwock {
namespace {

using test::FromHex;
using test::ToHex;

// Short input fills the front and leaves the rest zero, so "ff00" is one byte 0xFF and fifteen
// zeros. The copy runs to the end of the input, so more than 32 digits must not be passed.
AesBlock BlockOf(std::string_view hex) {
  AesBlock block{};
  const std::vector<uint8_t> bytes = FromHex(hex);
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

_tagAesContext Keyed(std::string_view keyHex) {
  _tagAesContext context;
  const std::vector<uint8_t> key = FromHex(keyHex);
  // An ASSERT would not compile here, as it returns without a value; a failed key is reported and
  // the test runs on.
  EXPECT_EQ(AesSetKey(context, key), kOk);
  return context;
}

// Published examples for the three key lengths.
TEST(Aes, BlocksMatchTheStandardsExamples) {
  const std::pair<const char*, const char*> cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const AesBlock plain = BlockOf("00112233445566778899aabbccddeeff");
  for (const auto& [szKey, szCipher] : cases) {
    const _tagAesContext context = Keyed(szKey);
    // Eight hex digits are one key word, and the rounds are the words plus 6: 32 digits give 10,
    // 48 give 12 and 64 give 14.
    EXPECT_EQ(context.rounds, static_cast<int32_t>(std::string_view(szKey).size() / 8 + 6));
    EXPECT_EQ(ToHex(AesEncryptBlock(context, plain)), szCipher);
    EXPECT_EQ(AesDecryptBlock(context, BlockOf(szCipher)), plain);
  }
}

constexpr std::string_view kKey = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr std::string_view kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// Sets both the vector and the counter, so that one context can serve all the modes.
_tagAesContext ModeContext() {
  _tagAesContext context = Keyed(kKey);
  const AesBlock iv = BlockOf("000102030405060708090a0b0c0d0e0f");
  const AesBlock counter = BlockOf("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  AesSetIV(context, &iv);
  AesSetCounter(context, &counter);
  return context;
}

// The modes' published examples. The counter grows from its first byte, so only the first block of
// the counter mode matches the published one; the second is E(f1f1f2...ff) applied to the text.
TEST(Aes, ModesMatchThePublishedExamplesBothWaysAndInPlace) {
  const std::pair<AesMode, std::string_view> cases[] = {
      {AesMode::Ecb,
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
       "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
      {AesMode::Cbc,
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {AesMode::Cfb,
       "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
       "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
      {AesMode::Ofb,
       "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
       "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
  };
  const _tagAesContext context = ModeContext();
  const std::vector<uint8_t> plain = FromHex(kPlain);
  for (const auto& [mode, cipherHex] : cases) {
    std::vector<uint8_t> out(plain.size());
    ASSERT_EQ(AesEncrypt(context, plain, out, mode), kOk);
    EXPECT_EQ(ToHex(out), cipherHex) << static_cast<int>(mode);

    // When CBC or CFB is decrypted, each block needs the ciphertext block before it. Running front
    // to back in place has already overwritten that block, so this fails unless the cipher keeps a
    // copy.
    std::vector<uint8_t> inPlace = out;
    ASSERT_EQ(AesDecrypt(context, inPlace, inPlace, mode), kOk);
    EXPECT_EQ(inPlace, plain) << static_cast<int>(mode);
    ASSERT_EQ(AesEncrypt(context, inPlace, inPlace, mode), kOk);
    EXPECT_EQ(inPlace, out) << static_cast<int>(mode);
  }

  const std::vector<uint8_t> twoBlocks(plain.begin(), plain.begin() + 32);
  std::vector<uint8_t> out(32);
  ASSERT_EQ(AesEncrypt(context, twoBlocks, out, AesMode::Ctr), kOk);
  EXPECT_EQ(ToHex(out), "874d6191b620e3261bef6864990db6ce40942591d7b44f49abc19d33a44ef654");
  ASSERT_EQ(AesDecrypt(context, out, out, AesMode::Ctr), kOk);
  EXPECT_EQ(out, twoBlocks);
}

// Each call is a chain of its own from the context's vector, which no call changes.
TEST(Aes, EveryCallStartsANewChain) {
  const _tagAesContext context = ModeContext();
  const std::vector<uint8_t> plain = FromHex(kPlain.substr(0, 64));
  std::vector<uint8_t> whole(32);
  std::vector<uint8_t> halves(32);
  ASSERT_EQ(AesEncrypt(context, plain, whole, AesMode::Cbc), kOk);
  ASSERT_EQ(AesEncrypt(context, ConstBytes(plain).first(16), Bytes(halves).first(16), AesMode::Cbc),
            kOk);
  ASSERT_EQ(AesEncrypt(context, ConstBytes(plain).last(16), Bytes(halves).last(16), AesMode::Cbc),
            kOk);
  // The first halves agree because both start from the context's vector. In the whole text the
  // second block is chained to the first block's ciphertext, while the separate call starts from
  // the vector again, so the second halves must differ.
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 16, halves.begin()));
  EXPECT_FALSE(std::equal(whole.begin() + 16, whole.end(), halves.begin() + 16));
  EXPECT_EQ(context.iv, BlockOf("000102030405060708090a0b0c0d0e0f"));
}

// Checks come in a fixed order, and none of them writes anything.
TEST(Aes, RefusedRequestsLeaveTheOutputUntouched) {
  const _tagAesContext ready = ModeContext();
  _tagAesContext unkeyed = ready;
  AesReset(unkeyed);
  _tagAesContext withoutVector = ready;
  AesSetIV(withoutVector, nullptr);
  _tagAesContext withoutCounter = ready;
  AesSetCounter(withoutCounter, nullptr);

  const std::vector<uint8_t> input(48, 0x11);
  // nMode is a plain number so that values outside the enumeration, 7 and -1, can be passed as
  // well. The contexts are held by reference and must outlive the table.
  struct Case {
    const _tagAesContext& context;
    size_t nLength;
    int32_t nMode;
    Kind kind;
  };
  // Modes 1 to 3 need the vector and mode 4 the counter. A missing one gives General, as a missing
  // key does, while a bad length or mode gives InvalidArgument.
  const Case cases[] = {
      {unkeyed, 16, 0, Kind::General},
      {unkeyed, 17, 1, Kind::General},  // the key is checked before the length
      {ready, 0, 1, Kind::InvalidArgument},
      {ready, 17, 1, Kind::InvalidArgument},
      {withoutVector, 16, 1, Kind::General},
      {withoutVector, 16, 2, Kind::General},
      {withoutVector, 16, 3, Kind::General},
      {withoutCounter, 16, 4, Kind::General},
      {ready, 16, 7, Kind::InvalidArgument},  // an unknown mode is refused, not skipped
      {ready, 16, -1, Kind::InvalidArgument},
  };
  for (const Case& c : cases) {
    for (const auto run : {AesEncrypt, AesDecrypt}) {
      // The output is larger than any length in the table, so its size cannot be the reason for a
      // refusal.
      std::vector<uint8_t> output(48, 0xEE);
      const Result result =
          run(c.context, ConstBytes(input).first(c.nLength), output, static_cast<AesMode>(c.nMode));
      EXPECT_EQ(KindOf(result), c.kind) << c.nLength << " bytes, mode " << c.nMode;
      EXPECT_EQ(ModuleOf(result), Module::Crypto);
      EXPECT_EQ(output, std::vector<uint8_t>(48, 0xEE));
    }
  }

  std::vector<uint8_t> output(16, 0xEE);
  EXPECT_EQ(KindOf(AesEncrypt(ready, ConstBytes(), output, AesMode::Ecb)), Kind::InvalidArgument);
  // Here the output is the reason: 48 bytes of input do not go into 16.
  EXPECT_EQ(KindOf(AesEncrypt(ready, input, Bytes(output).first(16), AesMode::Ecb)),
            Kind::InvalidArgument);
  withoutVector.ivSet = false;
  // ECB chains nothing, so it works without a vector.
  EXPECT_EQ(AesEncrypt(withoutVector, ConstBytes(input).first(16), output, AesMode::Ecb), kOk);
}

TEST(Aes, SetKeyRefusesBadKeysAndLeavesTheContextAlone) {
  _tagAesContext context = ModeContext();
  const _tagAesContext before = context;
  // The accepted keys have 16, 24 or 32 bytes; 15 and 33 lie just outside that range.
  const std::vector<uint8_t> key(33, 1);
  const Result nullKey = AesSetKey(context, ConstBytes());
  const Result shortKey = AesSetKey(context, ConstBytes(key).first(15));
  const Result longKey = AesSetKey(context, key);
  for (const Result result : {nullKey, shortKey, longKey}) {
    EXPECT_EQ(KindOf(result), Kind::InvalidArgument);
  }
  // A result carries the line it was made on, so equal kinds with unequal codes show that a
  // missing key and a short one are refused by separate checks.
  EXPECT_NE(nullKey, shortKey);
  EXPECT_EQ(std::memcmp(&context, &before, sizeof context), 0);

  AesReset(context);
  EXPECT_FALSE(context.keyed || context.ivSet || context.counterSet);
  EXPECT_EQ(context.iv, before.iv);  // only marked absent
}

TEST(Aes, CounterIsALittleEndianNumber) {
  // The first byte is the lowest: 0xFF becomes 0 and carries 1 into the second byte. A counter of
  // sixteen 0xFF bytes wraps round to zero.
  AesBlock counter = BlockOf("ff00");
  AesIncrementCounter(counter);
  EXPECT_EQ(counter, BlockOf("0001"));
  counter.fill(0xFF);
  AesIncrementCounter(counter);
  EXPECT_EQ(counter, AesBlock{});
}

TEST(Aes, ImageKeysFollowTheLevel) {
  const Md5Hash digest = PasswordDigest(u"secret");
  for (const uint32_t nLevel : {1U, 2U, 3U}) {
    _tagAesContext context;
    ASSERT_EQ(SetImageKey(context, digest, nLevel), kOk);
    // Level 1 gives a 16-byte key, level 2 one of 24 and level 3 one of 32. Levels 0 and 4 are
    // refused and leave a fresh context unkeyed.
    EXPECT_EQ(context.keyBytes, static_cast<int32_t>(8 * (nLevel + 1)));
    EXPECT_TRUE(context.ivSet && context.counterSet);
  }
  _tagAesContext context;
  EXPECT_EQ(KindOf(SetImageKey(context, digest, 0)), Kind::InvalidArgument);
  EXPECT_EQ(KindOf(SetImageKey(context, digest, 4)), Kind::InvalidArgument);
  EXPECT_FALSE(context.keyed);
}

}  // namespace
}  // namespace fenwock
