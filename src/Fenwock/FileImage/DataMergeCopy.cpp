// The chunks that the new image takes over, each copied once in its stored form, and the table
// that then points at their new places.
#include "Fenwock/FileImage/DataMerge.h"
#include "Fenwock/mergecommonlib/FenwockBuffer.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Utility/Log.h"
#include "crypto/ImagePassword.h"

namespace fenwock {
namespace {

using CTableBatch = CFenwockBufferT<_tagFBDataIndexCheck>;

// A work file of the merge, as the table walk reads and writes it.
auto ReadFrom(CQxFileEx& table) {
  return [&table](int64_t s64At, Bytes bytes, size_t& nRead) {
    return Logged(table.ReadAt(s64At, bytes, nRead));
  };
}

auto WriteTo(CQxFileEx& table) {
  return [&table](int64_t s64At, ConstBytes batch) {
    QX_TRY(Logged(table.SeekTo(s64At)));
    return Logged(table.WriteAll(batch));
  };
}

}  // namespace

Result CFileFenwockDataHelper::CopyChunk(int64_t s64Offset, uint32_t nStoredLength,
                                         int64_t& s64NewOffset) {
  // Grown to the largest chunk met so far, so that memory follows the chunks.
  const size_t nRaised = AlignCipherLength(nStoredLength);
  if (nRaised > kChunkBufferSize) return Fail(Kind::InvalidData);
  if (m_chunk.size() < nRaised) m_chunk.resize(std::max(nRaised, m_chunk.size() * 2));
  size_t nRead = 0;
  QX_TRY(m_reader.ReadData(s64Offset, m_chunk, nStoredLength, nRead));
  // An enciphered chunk keeps the padding of its last cipher block.
  QX_TRY(m_writer.WriteData({m_chunk.data(), nRead}, s64NewOffset));
  return AddMergeCachePair(s64Offset, s64NewOffset) ? kOk : Fail(Kind::InvalidData);
}

// Chunks are copied in the order of their old offsets, so that the source is read straight
// through, a block file after the other; the table then takes the new offsets.
Result CFileFenwockDataHelper::CopyDataIndexCheck(bool bFull, int64_t s64CopyFrom) {
  CQxFileEx& table = m_writer.GetDataIndexCheckFile();
  const auto copied = [&](const _tagFBDataIndexCheck& entry) {
    return bFull || entry.s64Offset >= s64CopyFrom;
  };
  std::vector<ChunkRecord> chunks;
  QX_TRY(CTableBatch().Walk(ReadFrom(table), [&](const _tagFBDataIndexCheck& entry) {
    if (copied(entry)) chunks.push_back({entry.StoredLength(), entry.s64Offset});
    return kOk;
  }));
  // The records are packed: the offset is taken by value, never bound by reference.
  std::ranges::stable_sort(chunks, {},
                           [](const ChunkRecord& chunk) -> int64_t { return chunk.s64Offset; });
  ReserveMergeCachePairs(chunks.size() + GetMergeCacheRecords().size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i == 0 || chunks[i].s64Offset != chunks[i - 1].s64Offset) {
      int64_t s64NewOffset = 0;
      QX_TRY(CopyChunk(chunks[i].s64Offset, chunks[i].nStoredLength, s64NewOffset));
    }
    AddMergeDataProgress(chunks[i].nStoredLength);
  }
  chunks = {};
  QX_TRY(CTableBatch().Rewrite(ReadFrom(table), WriteTo(table), [&](_tagFBDataIndexCheck& entry) {
    if (!copied(entry)) return kOk;
    const std::optional<int64_t> s64NewOffset = FindMergeCachePair(entry.s64Offset);
    if (!s64NewOffset) return Fail(Kind::InvalidData);
    entry.s64Offset = *s64NewOffset;
    return kOk;
  }));
  if (!bFull) return kOk;
  for (const ChunkRecord& record : GetMergeCacheRecords()) {
    if (HasMergeCachePair(record.s64Offset)) continue;
    int64_t s64NewOffset = 0;
    QX_TRY(CopyChunk(record.s64Offset, record.nStoredLength, s64NewOffset));
    AddMergeDataProgress(record.nStoredLength);
  }
  return kOk;
}

}  // namespace fenwock
