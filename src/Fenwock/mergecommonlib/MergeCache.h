// What the phases of one merge look up: where chunks went, which chunks later images need, and the
// names of the chain's files. A key that is present keeps its first value. No facade throws.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "Fenwock/mergecommonlib/BasicInfo.h"

namespace fenwock {

// From the old offset of a chunk to its new one. There is an entry for every chunk of a backup, so
// this is one flat table with no memory spent on links.
class COffsetMap {
 public:
  // Room for this many pairs in all, so that the table need not be copied as it grows.
  void Reserve(size_t nCount);

  // False when the key is present.
  bool Add(int64_t s64Key, int64_t s64Value);
  std::optional<int64_t> Find(int64_t s64Key) const;

 private:
  // No file has a chunk there, so as a key it is never present.
  static constexpr int64_t kFree = INT64_MIN;

  struct Slot {
    int64_t s64Key = kFree;
    int64_t s64Value = 0;
  };

  size_t SlotOf(int64_t s64Key) const;

  std::vector<Slot> m_slots;
  size_t m_nCount = 0;
};

#pragma pack(push, 4)
struct ChunkRecord {
  uint32_t nStoredLength;
  int64_t s64Offset;
};
static_assert(sizeof(ChunkRecord) == 12);
#pragma pack(pop)

struct CMergeCache {
  COffsetMap pairs;
  std::vector<ChunkRecord> records;
  std::map<uint32_t, _tagImgNameInfo> imgNames;  // by image number
};

void ReserveMergeCachePairs(size_t nCount);
[[nodiscard]] bool AddMergeCachePair(int64_t s64OldOffset, int64_t s64NewOffset);  // if it is new
std::optional<int64_t> FindMergeCachePair(int64_t s64OldOffset);
inline bool HasMergeCachePair(int64_t s64Offset) {
  return FindMergeCachePair(s64Offset).has_value();
}

// Records are keyed by their offset, and come back in its order, each once.
[[nodiscard]] bool AddMergeCacheRecord(const ChunkRecord& record);
const std::vector<ChunkRecord>& GetMergeCacheRecords();

[[nodiscard]] bool AddMergeNewImgName(uint32_t nImgNo, const _tagImgNameInfo& name);
[[nodiscard]] bool GetMergeNewImgName(uint32_t nImgNo, _tagImgNameInfo& name);
bool IsMergeNewImgNameEmpty();
void ClearMergeNewImgNames();

}  // namespace fenwock
