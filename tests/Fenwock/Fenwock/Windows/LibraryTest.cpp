// The component as a host finds it: a DLL that needs nothing but the system beside it, with its
// entry points under their plain names and the zstd API, which the separate "zstd.dll" serves too.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "Platform/Process.h"

namespace fenwock {
namespace {

using CompressFunc = size_t (*)(void*, size_t, const void*, size_t, int);
using DecompressFunc = size_t (*)(void*, size_t, const void*, size_t);
using IsErrorFunc = unsigned (*)(size_t);

// Compresses and restores a buffer through the library's zstd exports.
void ExpectZstdRoundTrip(const platform::Library& library) {
  const auto pfnCompress = library.Find<CompressFunc>("ZSTD_compress");
  const auto pfnDecompress = library.Find<DecompressFunc>("ZSTD_decompress");
  const auto pfnIsError = library.Find<IsErrorFunc>("ZSTD_isError");
  ASSERT_TRUE(pfnCompress && pfnDecompress && pfnIsError);

  std::vector<uint8_t> plain(100000);
  std::iota(plain.begin(), plain.end(), uint8_t{0});
  std::vector<uint8_t> packed(plain.size());
  const size_t nPacked = pfnCompress(packed.data(), packed.size(), plain.data(), plain.size(), 7);
  ASSERT_FALSE(pfnIsError(nPacked));
  EXPECT_LT(nPacked, plain.size() / 10);

  std::vector<uint8_t> restored(plain.size());
  EXPECT_EQ(pfnDecompress(restored.data(), restored.size(), packed.data(), nPacked), plain.size());
  EXPECT_EQ(restored, plain);
}

TEST(ComponentLibrary, ExportsItsEntryPointsAndZstdUnderPlainNames) {
  platform::Library component = platform::Library::Load(u"Fenwock");
  ASSERT_TRUE(component) << "Fenwock.dll needs a DLL that is not beside it";
  for (const char* szExport :
       {"QXCreateObject", "QXCanUnloadNow", "DirHelper_RenameW", "DirHelper_DeleteW",
        "ZSTD_versionNumber", "ZSTD_createCCtx", "ZSTD_compressStream2", "ZDICT_trainFromBuffer"}) {
    EXPECT_TRUE(component.Find<void (*)()>(szExport)) << szExport;
  }
  ExpectZstdRoundTrip(component);
}

TEST(ComponentLibrary, ZstdIsAlsoALibraryOfItsOwn) {
  platform::Library zstd = platform::Library::Load(u"zstd.dll");
  ASSERT_TRUE(zstd);
  ExpectZstdRoundTrip(zstd);
}

}  // namespace
}  // namespace fenwock
