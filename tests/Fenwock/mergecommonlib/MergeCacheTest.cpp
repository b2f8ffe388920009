// What the merge cache keeps of a copied chunk: its new place, and the stored length that the copy
// took, which every entry that names the chunk by its old offset has to give it as well.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Fenwock/mergecommonlib/MergeCache.h"

namespace fenwock::test {
namespace {

TEST(MergeCacheTest, AnEntryOfACopiedChunkGivesItTheLengthThatItsCopyTook) {
  constexpr int64_t kOld = int64_t{5} << 20;
  constexpr int64_t kNew = int64_t{9} << 20;
  ASSERT_TRUE(AddMergeCachePair({4096, kOld}, kNew));
  // A chunk is copied once: a second copy of its offset is not taken, whatever its length.
  EXPECT_FALSE(AddMergeCachePair({100, kOld}, kNew + 4096));

  struct Case {
    const char* szEntry;
    ChunkRecord entry;
    Kind kind;
    std::optional<int64_t> mapped;
  };
  const Case cases[] = {
      {"the copied length", {4096, kOld}, Kind::None, kNew},
      {"a byte more, which would read into the next copy", {4097, kOld}, Kind::InvalidData, {}},
      {"a byte less", {4095, kOld}, Kind::InvalidData, {}},
      {"the length of the copy not taken", {100, kOld}, Kind::InvalidData, {}},
      {"another chunk, not copied", {4096, kOld + 4096}, Kind::None, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szEntry);
    std::optional<int64_t> mapped;
    EXPECT_EQ(KindOf(FindMergeCachePair(test.entry, mapped)), test.kind);
    if (test.kind == Kind::None) {
      EXPECT_EQ(mapped, test.mapped);
    }
  }
}

}  // namespace
}  // namespace fenwock::test
