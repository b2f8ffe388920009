#include "Fenwock/mergecommonlib/MergeCache.h"

#include <utility>

#include "Utility/Log.h"

namespace fenwock {
namespace {

// Linear probing stays short while a quarter of the slots is free.
constexpr size_t SlotsFor(size_t nCount) { return nCount + nCount / 3 + 1; }

void SortAndDropRepeats(std::vector<ChunkRecord>& records) {
  const auto offset = [](const ChunkRecord& record) { return record.s64Offset; };
  std::ranges::stable_sort(records, {}, offset);
  const auto same = [&](const auto& a, const auto& b) { return offset(a) == offset(b); };
  records.erase(std::unique(records.begin(), records.end(), same), records.end());
}

}  // namespace

void COffsetMap::Reserve(size_t nCount) {
  if (SlotsFor(nCount) <= m_slots.size()) return;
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
  return (u64Hash >> 32) * m_slots.size() >> 32;
}

// The key's slot, or the free one where it would go.
size_t COffsetMap::SlotOf(int64_t s64Key) const {
  size_t i = HomeOf(s64Key);
  while (m_slots[i].s64Key != s64Key && m_slots[i].s64Key != kFree) {
    if (++i == m_slots.size()) i = 0;
  }
  return i;
}

void COffsetMap::Prefetch(int64_t s64Key) const {
#if defined(__GNUC__) || defined(__clang__)
  if (!m_slots.empty()) __builtin_prefetch(&m_slots[HomeOf(s64Key)], 1);
#else
  static_cast<void>(s64Key);
#endif
}

bool COffsetMap::Add(const ChunkRecord& chunk, int64_t s64NewOffset) {
  if (SlotsFor(m_nCount + 1) > m_slots.size()) Reserve(m_nCount + m_nCount / 4 + 1024);
  const int64_t s64Key = chunk.s64Offset;
  Slot& slot = m_slots[SlotOf(s64Key)];
  if (slot.s64Key == s64Key) return false;
  slot = {s64Key, s64NewOffset, chunk.nStoredLength};
  ++m_nCount;
  return true;
}

std::optional<COffsetMap::Moved> COffsetMap::Find(int64_t s64Key) const {
  if (m_slots.empty()) return std::nullopt;
  const Slot& slot = m_slots[SlotOf(s64Key)];
  if (slot.s64Key == kFree) return std::nullopt;
  return Moved{slot.s64Value, slot.nStoredLength};
}

void ReserveMergeCachePairs(size_t nCount) {
  OrZero<CMergeCache>([&](auto& cache) { cache.pairs.Reserve(nCount); });
}

bool AddMergeCachePair(const ChunkRecord& chunk, int64_t s64NewOffset) {
  return OrZero<CMergeCache>([&](auto& cache) { return cache.pairs.Add(chunk, s64NewOffset); });
}

void PrefetchMergeCachePair(const ChunkRecord& chunk) {
  OrZero<CMergeCache>([&](auto& cache) { cache.pairs.Prefetch(chunk.s64Offset); });
}

Result FindMergeCachePair(const ChunkRecord& entry, std::optional<int64_t>& s64NewOffset) {
  const std::optional<COffsetMap::Moved> moved =
      OrZero<CMergeCache>([&](auto& cache) { return cache.pairs.Find(entry.s64Offset); });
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
      cache.records.reserve(cache.records.size() * 3 / 2);
    }
    cache.records.push_back(record);
    return true;
  });
}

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
