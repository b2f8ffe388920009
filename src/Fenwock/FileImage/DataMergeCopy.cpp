// The chunks that the new image takes over, each copied once in its stored form, and the table
// that then points at their new places.
#include "Fenwock/FileImage/DataMerge.h"
#include "Fenwock/mergecommonlib/ChunkCopy.h"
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

// The old image through the reader's block manager. One key enciphers all the blocks of an image,
// and an enciphered chunk keeps the padding of its last cipher block.
class CBlockChunkSource final : public CChunkSource {
 public:
  explicit CBlockChunkSource(CFileFenwockReaderBase& reader)
      : m_reader(reader), m_bEnciphered(reader.GetImgHeader().nKeyCode != 0) {}

  size_t ReadLength(const ChunkRecord& chunk) const override {
    return m_bEnciphered ? AlignCipherLength(chunk.nStoredLength) : chunk.nStoredLength;
  }
  int64_t FileEnd(int64_t s64Offset) const override { return m_reader.GetBlockEndAt(s64Offset); }
  Result Read(int64_t s64Offset, Bytes buffer) override {
    return m_reader.ReadRun(s64Offset, buffer);
  }
  void WillRead(int64_t s64Offset, int64_t s64Length) override {
    m_reader.WillRead(s64Offset, s64Length);
  }

 private:
  CFileFenwockReaderBase& m_reader;
  const bool m_bEnciphered;
};

// The new image's end, which takes each chunk once. A second entry of a chunk, which follows the
// first as the entries come in the order of their offsets, takes the copy of the first and must
// give it the same length.
class CNewImageSink final : public CNewImageSinkT<CFileFenwockWriterBase> {
 public:
  explicit CNewImageSink(CFileFenwockWriterBase& writer)
      : CNewImageSinkT(writer, [] { return Fail(Kind::InvalidData); }) {}

  Result Admit(const ChunkRecord& chunk, bool& bAdmitted) override {
    // The record is packed: its offset is taken by value.
    const int64_t s64Offset = chunk.s64Offset;
    bAdmitted = s64Offset != m_s64Previous;
    m_s64Previous = s64Offset;
    if (bAdmitted) return kOk;
    std::optional<int64_t> s64Copied;
    QX_TRY(FindMergeCachePair(chunk, s64Copied));
    AddMergeDataProgress(chunk.nStoredLength);
    return kOk;
  }

 private:
  std::optional<int64_t> m_s64Previous;
};

}  // namespace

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
  CBlockChunkSource source(m_reader);
  CChunkCopy copy(source, kChunkBufferSize);
  CNewImageSink entries(m_writer);
  QX_TRY(copy.Copy(chunks, entries));
  chunks = {};
  const auto remap = [&](_tagFBDataIndexCheck& entry) {
    if (!copied(entry)) return kOk;
    std::optional<int64_t> s64NewOffset;
    QX_TRY(FindMergeCachePair({entry.StoredLength(), entry.s64Offset}, s64NewOffset));
    if (!s64NewOffset) return Fail(Kind::InvalidData);
    entry.s64Offset = *s64NewOffset;
    return kOk;
  };
  QX_TRY(CTableBatch().Rewrite(ReadFrom(table), WriteTo(table), remap));
  if (!bFull) return kOk;
  // Those of the full version that later differential versions still need; in the order of their
  // offsets, as the merge cache gives them.
  std::vector<ChunkRecord> needed;
  for (const ChunkRecord& record : GetMergeCacheRecords()) {
    std::optional<int64_t> s64Copied;
    QX_TRY(FindMergeCachePair(record, s64Copied));
    if (!s64Copied) needed.push_back(record);
  }
  CNewImageSink records(m_writer);
  return copy.Copy(needed, records);
}

}  // namespace fenwock
