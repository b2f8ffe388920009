/*
 * Holds what a merge learns about moved chunks, needed chunks and file names in one CMergeCache. A
 * pair whose old offset exceeds all earlier ones joins a sorted waiting list; any other first
 * sends that list into the hash table and then follows it. Find uses the same boundary to search
 * just one of the two places, so waiting keys must stay above those in the table. Chunk records
 * are a plain vector instead, sorted and rid of repeats when it is full and when it is read.
 */
#include "Fenwock/mergecommonlib/MergeCache.h"

#include <algorithm>
#include <utility>

#include "Utility/Log.h"

namespace fenwock {
namespace {

// Linear probing stays short while a quarter of the slots is free.
constexpr size_t SlotsFor(size_t nCount) { return nCount + nCount / 3 + 1; }

// The sort is stable, so among records of one offset the earliest added comes first, and unique
// keeps that one: offsets 8, 4, 8 become 4, 8 with the length of the first 8.
void SortAndDropRepeats(std::vector<ChunkRecord>& records) {
  const auto offset = [](const ChunkRecord& record) { return record.s64Offset; };
  std::ranges::stable_sort(records, {}, offset);
  const auto same = [&](const auto& a, const auto& b) { return offset(a) == offset(b); };
  records.erase(std::unique(records.begin(), records.end(), same), records.end());
}

}  // namespace

void COffsetMap::Reserve(size_t nCount) {
  if (SlotsFor(nCount) <= m_slots.size()) return;
  // A key's place depends on the table's size, so each pair is placed anew; slots copied across as
  // they stand would be lost to the search.
  const std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(SlotsFor(nCount)));
  for (const Slot& slot : old) {
    if (slot.s64Key != kFree) m_slots[SlotOf(slot.s64Key)] = slot;
  }
}

// Where the search for the key begins.
size_t COffsetMap::HomeOf(int64_t s64Key) const {
  constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
  uint64_t u64Hash = static_cast<uint64_t>(s64Key) * kGoldenRatio;
  u64Hash = (u64Hash ^ u64Hash >> 32) * kGoldenRatio;
  // Scales the upper 32 bits to the table without a division: 0x80000000 with 1000 slots gives
  // 500. The result is below the size for any table that is not empty.
  return (u64Hash >> 32) * m_slots.size() >> 32;
}

// The key's slot, or the free one where it would go.
size_t COffsetMap::SlotOf(int64_t s64Key) const {
  size_t i = HomeOf(s64Key);
  // Ends because SlotsFor leaves at least one slot free. Pairs are not removed singly, so a free
  // slot proves that the key is absent.
  while (m_slots[i].s64Key != s64Key && m_slots[i].s64Key != kFree) {
    if (++i == m_slots.size()) i = 0;
  }
  return i;
}

void COffsetMap::MakeRoom(size_t nMore) {
  if (SlotsFor(m_nHashed + nMore) > m_slots.size()) {
    // The first pair asks for 0 + 0 + 1 + 1024 = 1025 pairs, hence 1367 slots.
    Reserve(m_nHashed + m_nHashed / 4 + nMore + kLeastGrowth);
  }
}

bool COffsetMap::Hash(const Slot& pair) {
  // Must precede the search: growth replaces m_slots, and a reference into the old table would
  // dangle.
  MakeRoom(1);
  Slot& slot = m_slots[SlotOf(pair.s64Key)];
  if (slot.s64Key == pair.s64Key) return false;
  slot = pair;
  ++m_nHashed;
  return true;
}

void COffsetMap::HashRising() {
  // Grows at most once for the whole list; the MakeRoom in each Hash below then finds room.
  MakeRoom(m_rising.size());
  // Each key is above all in the table, so none is there already.
  for (const Slot& pair : m_rising) static_cast<void>(Hash(pair));
  m_rising.clear();
}

const COffsetMap::Slot* COffsetMap::FindRising(int64_t s64Key) const {
  // The slots are packed: the key is taken by value.
  const auto key = [](const Slot& slot) -> int64_t { return slot.s64Key; };
  const auto it = std::ranges::lower_bound(m_rising, s64Key, {}, key);
  return it != m_rising.end() && it->s64Key == s64Key ? &*it : nullptr;
}

// A key at or below the largest goes into the table after those that wait, so that every key that
// waits stays above all in the table.
bool COffsetMap::Add(const ChunkRecord& chunk, int64_t s64NewOffset) {
  const Slot pair{chunk.s64Offset, s64NewOffset, chunk.nStoredLength};
  if (!m_s64Top || pair.s64Key > *m_s64Top) {
    if (m_rising.size() == kRisingPairs) HashRising();
    m_rising.push_back(pair);
    // Set after push_back, so that a failed allocation leaves the top in step with the stored
    // keys.
    m_s64Top = pair.s64Key;
    return true;
  }
  // With 10 and 30 waiting, 20 sends both into the table and goes in after them; a second 10 would
  // be refused by Hash.
  HashRising();
  return Hash(pair);
}

std::optional<COffsetMap::Moved> COffsetMap::Find(int64_t s64Key) const {
  if (!m_s64Top || s64Key > *m_s64Top) return std::nullopt;
  const Slot* pPair = nullptr;
  // With 40 and 50 waiting, 45 can only be in the list, and 35 only in the table.
  if (!m_rising.empty() && s64Key >= m_rising.front().s64Key) {
    pPair = FindRising(s64Key);
  } else if (!m_slots.empty()) {
    const Slot& slot = m_slots[SlotOf(s64Key)];
    if (slot.s64Key != kFree) pPair = &slot;
  }
  return pPair ? std::optional(Moved{pPair->s64Value, pPair->nStoredLength}) : std::nullopt;
}

void ReserveMergeCachePairs(size_t nCount) {
  OrZero<CMergeCache>([&](auto& cache) { cache.pairs.Reserve(nCount); });
}

bool AddMergeCachePair(const ChunkRecord& chunk, int64_t s64NewOffset) {
  return OrZero<CMergeCache>([&](auto& cache) { return cache.pairs.Add(chunk, s64NewOffset); });
}

Result FindMergeCachePair(const ChunkRecord& entry, std::optional<int64_t>& s64NewOffset) {
  const std::optional<COffsetMap::Moved> moved =
      OrZero<CMergeCache>([&](auto& cache) { return cache.pairs.Find(entry.s64Offset); });
  // Set even when the lengths disagree, so a caller must look at the result before using the
  // offset.
  s64NewOffset = moved ? std::optional(moved->s64NewOffset) : std::nullopt;
  if (!moved || moved->nStoredLength == entry.nStoredLength) return kOk;
  LogFailure(u"[Merge]Two entries give the chunk at offset %I64d the stored lengths %u and %u.\n",
             static_cast<int64_t>(entry.s64Offset), moved->nStoredLength, entry.nStoredLength);
  return Fail(Kind::InvalidData);
}

// Differential images name mostly the same chunks, so repeats are dropped before the list grows.
bool AddMergeCacheRecord(const ChunkRecord& record) {
  return OrZero<CMergeCache>([&](CMergeCache& cache) {
    if (cache.records.size() == cache.records.capacity()) {
      SortAndDropRepeats(cache.records);
      // Growth keeps the sort from running at each further record. If 800 of 900 remain, room is
      // made for 1200; if 400 remain, the present capacity is enough.
      cache.records.reserve(cache.records.size() * 3 / 2);
    }
    cache.records.push_back(record);
    return true;
  });
}

// The reference is to the cache's own list, so adding a record may reorder it or move it in
// memory.
const std::vector<ChunkRecord>& GetMergeCacheRecords() {
  std::vector<ChunkRecord>& records = Instance<CMergeCache>().records;
  SortAndDropRepeats(records);
  return records;
}

bool AddMergeNewImgName(uint32_t nImgNo, const _tagImgNameInfo& name) {
  return OrZero<CMergeCache>([&](auto& cache) {
    cache.imgNames.emplace(nImgNo, name);
    return true;
  });
}

bool GetMergeNewImgName(uint32_t nImgNo, _tagImgNameInfo& name) {
  return OrZero<CMergeCache>([&](auto& cache) {
    const auto it = cache.imgNames.find(nImgNo);
    // An unknown number leaves the caller's name as it was.
    if (it != cache.imgNames.end()) name = it->second;
    return it != cache.imgNames.end();
  });
}

bool IsMergeNewImgNameEmpty() {
  return OrZero<CMergeCache>([](auto& cache) { return cache.imgNames.empty(); });
}

void ClearMergeNewImgNames() {
  OrZero<CMergeCache>([](auto& cache) { cache.imgNames.clear(); });
}

}  // namespace fenwock
