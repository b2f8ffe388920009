// What the phases of one merge look up: where chunks went, which chunks later images need, and the
// names of the chain's files. A key that is present keeps its first value. No facade throws.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "Fenwock/mergecommonlib/BasicInfo.h"

namespace fenwock {

#pragma pack(push, 4)
struct ChunkRecord {
  uint32_t nStoredLength;
  int64_t s64Offset;
};
static_assert(sizeof(ChunkRecord) == 12);
#pragma pack(pop)

// From the old offset of a chunk to its new one, with the stored length that its copy took. There
// is an entry for every chunk of a backup, so this is one flat hash table with no memory spent on
// links. It is far larger than the processor's caches, and a copy adds to it between reads and
// writes that pass through them, so that a pair added alone waits for its memory. Pairs whose keys
// rise above all before them, as a copy adds them, wait in a short sorted list instead, and go into
// the table together, where the processor fetches their places side by side.
class COffsetMap {
 public:
  struct Moved {
    int64_t s64NewOffset;
    uint32_t nStoredLength;
  };

  // Room for this many pairs in all, so that the table need not be copied as it grows.
  void Reserve(size_t nCount);

  // False when the key is present.
  bool Add(const ChunkRecord& chunk, int64_t s64NewOffset);
  std::optional<Moved> Find(int64_t s64Key) const;

 private:
  // No file has a chunk there, so as a key it is never present.
  static constexpr int64_t kFree = INT64_MIN;
  // The most pairs that wait to go into the table.
  static constexpr size_t kRisingPairs = 4096;
  // A table that is too small grows by a quarter of its pairs, and by at least so many more.
  static constexpr size_t kLeastGrowth = 1024;

#pragma pack(push, 4)
  struct Slot {
    int64_t s64Key = kFree;
    int64_t s64Value = 0;
    uint32_t nStoredLength = 0;
  };
#pragma pack(pop)

  size_t HomeOf(int64_t s64Key) const;
  size_t SlotOf(int64_t s64Key) const;
  // Room in the table for nMore pairs beyond those in it.
  void MakeRoom(size_t nMore);
  // False when the key is in the table.
  bool Hash(const Slot& pair);
  void HashRising();
  const Slot* FindRising(int64_t s64Key) const;

  std::vector<Slot> m_slots;
  size_t m_nHashed = 0;
  // In the order of their keys, each above every key in the table.
  std::vector<Slot> m_rising;
  // The largest key of all, once there is one.
  std::optional<int64_t> m_s64Top;
};

struct CMergeCache {
  COffsetMap pairs;
  std::vector<ChunkRecord> records;
  std::map<uint32_t, _tagImgNameInfo> imgNames;  // by image number
};

void ReserveMergeCachePairs(size_t nCount);
// The chunk at its old offset, with the stored length that an entry gave it, has gone to the new
// one. False when a chunk of that offset is there already.
[[nodiscard]] bool AddMergeCachePair(const ChunkRecord& chunk, int64_t s64NewOffset);

// Where the chunk that an entry names went, when the merge copied or moved it; nothing when it did
// not. Every table of the chain that names the chunk, by the offset where it was, must give it the
// stored length that its copy took: with more, the entry would read past the copy into the next
// chunk, with less it would stop short. Kind::InvalidData, logged, when an entry gives another.
Result FindMergeCachePair(const ChunkRecord& entry, std::optional<int64_t>& s64NewOffset);

// Records are keyed by their offset, and come back in its order, each once.
[[nodiscard]] bool AddMergeCacheRecord(const ChunkRecord& record);
const std::vector<ChunkRecord>& GetMergeCacheRecords();

[[nodiscard]] bool AddMergeNewImgName(uint32_t nImgNo, const _tagImgNameInfo& name);
[[nodiscard]] bool GetMergeNewImgName(uint32_t nImgNo, _tagImgNameInfo& name);
bool IsMergeNewImgNameEmpty();
void ClearMergeNewImgNames();

}  // namespace fenwock
