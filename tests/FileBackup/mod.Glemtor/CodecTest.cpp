// The block codec's rules for what it stores, and the cipher set-up's key lengths.
#include <gtest/gtest.h>

#include "FileBackup/mod.Glemtor/FbCodec.h"

namespace fenwock {
namespace {

TEST(CodecTest, StoresWhatDoesNotShrink) {
  std::vector<uint8_t> plain(20);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 97 + 13);
  std::vector<uint8_t> packed(64, 0xEE);

  size_t nLength = packed.size();
  ASSERT_EQ(FbCompress(0, plain, packed, nLength), kOk);
  EXPECT_EQ(nLength, plain.size());
  EXPECT_EQ(packed[0], 0xEE) << "an unknown method writes nothing";

  nLength = packed.size();
  ASSERT_EQ(FbCompress(9, plain, packed, nLength), kOk);
  EXPECT_GT(nLength, plain.size()) << "the caller then writes the plain bytes";

  size_t nEmpty = 0;
  EXPECT_EQ(KindOf(FbCompress(9, plain, packed, nEmpty)), Kind::InvalidArgument);
}

TEST(CodecTest, KeyLengthFollowsTheKeyCode) {
  const Md5Hash digest = Md5Digest(TextBytes(u"secret"));
  for (const uint32_t nCode : {0u, 1u, 2u, 3u}) {
    CFbCodec codec;
    EXPECT_EQ(FbSetupCipher(codec, digest, nCode), kOk);
    EXPECT_EQ(codec.GetKeyCode(), nCode);
  }
  CFbCodec codec;
  const Result result = FbSetupCipher(codec, digest, 4);
  EXPECT_EQ(KindOf(result), Kind::InvalidArgument);
  EXPECT_EQ(ModuleOf(result), Module::Crypto);
  EXPECT_EQ(codec.GetKeyCode(), 0u);
}

}  // namespace
}  // namespace fenwock
