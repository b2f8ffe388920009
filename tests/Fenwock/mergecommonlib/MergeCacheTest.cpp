// What the merge cache keeps of a copied chunk: its new place, and the stored length that the copy
// took, which every entry that names the chunk by its old offset has to give it as well.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

// The offset map against an ordered map, in the orders that the mergers add pairs in: rising, as a
// copy adds them, in runs longer than what waits to go into the table; out of order, as a later
// image's update adds them; and the two mixed, with keys that are present already among them.
TEST(MergeCacheTest, TheOffsetMapKeepsTheFirstValueOfEachKeyInAnyOrderOfAdding) {
  std::mt19937_64 random(20261230);
  const auto rising = [&](std::vector<int64_t>& keys, int64_t s64From, size_t nCount) {
    for (int64_t s64Key = s64From; nCount-- > 0;
         s64Key += 1 + static_cast<int64_t>(random() % 9000)) {
      keys.push_back(s64Key);
    }
  };
  const auto scattered = [&](std::vector<int64_t>& keys, size_t nCount) {
    while (nCount-- > 0) keys.push_back(static_cast<int64_t>(random() % 50'000'000) - 1000);
  };
  struct Case {
    const char* szName;
    std::function<void(std::vector<int64_t>&)> keys;
  };
  const Case cases[] = {
      {"rising", [&](auto& keys) { rising(keys, 0, 20'000); }},
      {"scattered", [&](auto& keys) { scattered(keys, 20'000); }},
      {"rising, then below and above what came before",
       [&](auto& keys) {
         rising(keys, 1'000'000, 9'000);
         scattered(keys, 3'000);
         rising(keys, 40'000'000, 9'000);
       }},
      {"rising runs, each starting within the one before",
       [&](auto& keys) {
         for (int64_t s64From = 0; s64From < 4'000'000; s64From += 900'000) {
           rising(keys, s64From, 1'500);
         }
       }},
      {"every key twice, the second time at once or later",
       [&](auto& keys) {
         rising(keys, 0, 6'000);
         const std::vector<int64_t> first = keys;
         for (size_t i = 0; i < first.size(); i += 7) keys.insert(keys.begin() + i, first[i]);
         keys.insert(keys.end(), first.begin(), first.end());
       }},
      {"the extremes of a key",
       [&](auto& keys) { keys = {-5, INT64_MAX, INT64_MIN + 1, 0, INT64_MAX, -5, 7}; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szName);
    std::vector<int64_t> keys;
    test.keys(keys);
    COffsetMap map;
    std::map<int64_t, COffsetMap::Moved> model;
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto nLength = static_cast<uint32_t>(i % 5000 + 1);
      const auto s64New = static_cast<int64_t>(i) * 4096;
      const bool bNew = model.try_emplace(keys[i], COffsetMap::Moved{s64New, nLength}).second;
      ASSERT_EQ(map.Add({nLength, keys[i]}, s64New), bNew) << "key " << keys[i];
      // A lookup now and then while pairs still come, of one added a while ago.
      if (i % 97 == 0) {
        const int64_t s64Earlier = keys[i / 2];
        const std::optional<COffsetMap::Moved> found = map.Find(s64Earlier);
        ASSERT_TRUE(found) << "key " << s64Earlier;
        EXPECT_EQ(found->s64NewOffset, model.at(s64Earlier).s64NewOffset);
      }
    }
    for (const auto& [s64Key, moved] : model) {
      const std::optional<COffsetMap::Moved> found = map.Find(s64Key);
      ASSERT_TRUE(found) << "key " << s64Key;
      EXPECT_EQ(found->s64NewOffset, moved.s64NewOffset) << "key " << s64Key;
      EXPECT_EQ(found->nStoredLength, moved.nStoredLength) << "key " << s64Key;
      for (const int64_t s64Step : {-1, 1}) {
        if (s64Key == (s64Step < 0 ? INT64_MIN + 1 : INT64_MAX)) continue;
        const int64_t s64Near = s64Key + s64Step;
        if (!model.contains(s64Near)) {
          EXPECT_FALSE(map.Find(s64Near)) << "key " << s64Near;
        }
      }
    }
  }
}

}  // namespace
}  // namespace fenwock::test
