/*
 * Turns logical offsets of the chain into places in its image files, to write a journal back or to
 * read a stream where it lies. A block record gives the logical range that a file holds, and
 * MeasureMetaLength gives where data starts in that file, so a byte lies at that length plus its
 * offset less the block's logical start. Files are opened one at a time, as a range runs from one
 * into the next.
 */
#include <algorithm>

#include "Fenwock/FileImage/RecoveryObjects.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Utility/Log.h"

namespace fenwock {
// The end record counts with its header only, so one record storing 40 bytes and the end record
// give kFbHeaderSize + 2 * sizeof(header) + 40. The seal is checked before nStoredLength is used
// to step on, and s64Length is set only on success.
Result MeasureMetaLength(CQxFileEx& file, int64_t& s64Length) {
  const int64_t s64Size = file.GetSize();
  int64_t s64At = kFbHeaderSize;
  for (;;) {
    FbAddiRecordHeader header{};
    if (s64At + static_cast<int64_t>(sizeof(header)) > s64Size) return Fail(Kind::InvalidData);
    QX_TRY(Logged(file.ReadExactAt(s64At, WritableBytesOf(header))));
    if (!IsAddiHeaderSealed(header)) return Fail(Kind::InvalidData);
    s64At += static_cast<int64_t>(sizeof(header));
    if (header.nId == kEndRecordId) break;
    s64At += header.nStoredLength;
  }
  s64Length = s64At;
  return kOk;
}

Result CFileFenwockRecoveryUpdater::ReplayJournal(const WString& journal, int64_t s64Start) {
  if (!FileExists(journal)) return kOk;
  const BlockRecordMap& map = m_records;
  auto block =
      std::ranges::find_if(map, [&](const auto& entry) { return entry.second.Holds(s64Start); });
  if (block == map.end()) return Fail(Kind::InvalidData);

  CDataIdxChkMgrEx source;
  QX_TRY(Logged(source.OpenRead(journal)));
  const int64_t s64Length = source.GetSize();
  std::vector<uint8_t> buffer(kFbMaxChunk);
  CDataIdxChkMgrEx target;
  int64_t s64Offset = s64Start;
  int64_t s64Left = 0;  // of the current block's data area
  for (int64_t s64At = 0; s64At < s64Length;) {
    // True on the first round and whenever a block is full. With blocks 0 to 1,000 and 1,000 to
    // 3,000, a journal of 500 bytes from 800 puts 200 into the first file and 300 at the start of
    // the second's data. A full file is flushed before it is closed, so that a write error is not
    // lost with the ignored result of Close.
    if (s64Left == 0) {
      if (target) {
        QX_TRY(Logged(target.File()->Flush()));
        Ignore(target.Close());
        if (++block == map.end()) return Fail(Kind::InvalidData);
        s64Offset = block->second.s64LogicalStart;
      }
      _tagImgNameInfo name{};
      if (!GetMergeNewImgName(block->first, name)) return Fail(Kind::InvalidData);
      QX_TRY(Logged(target.OpenReadWrite(name.szPath.Str())));
      int64_t s64Meta = 0;
      QX_TRY(MeasureMetaLength(*target.File(), s64Meta));
      QX_TRY(Logged(target.File()->SeekTo(s64Meta + s64Offset - block->second.s64LogicalStart)));
      s64Left = block->second.LogicalEnd() - s64Offset;
      // Tests s64Left again, so a block without data is passed over.
      continue;
    }
    const size_t nPiece = static_cast<size_t>(
        std::min({s64Left, s64Length - s64At, static_cast<int64_t>(buffer.size())}));
    QX_TRY(Logged(source.File()->ReadExactAt(s64At, {buffer.data(), nPiece})));
    QX_TRY(Logged(target.File()->WriteAll({buffer.data(), nPiece})));
    s64At += static_cast<int64_t>(nPiece);
    s64Offset += static_cast<int64_t>(nPiece);
    s64Left -= static_cast<int64_t>(nPiece);
  }
  return target ? Logged(target.File()->Flush()) : kOk;
}

Result CFileFenwockRecoveryUpdater::ReadLogical(int64_t s64Offset, Bytes bytes) {
  // Each round looks the block up anew, so a chunk header split between two files is read in two
  // pieces.
  while (!bytes.empty()) {
    const auto block = std::ranges::find_if(
        m_records, [&](const auto& entry) { return entry.second.Holds(s64Offset); });
    if (block == m_records.end()) return Fail(Kind::InvalidData);
    _tagImgNameInfo name{};
    if (!GetMergeNewImgName(block->first, name)) return Fail(Kind::InvalidData);
    CDataIdxChkMgrEx file;
    QX_TRY(Logged(file.OpenRead(name.szPath.Str())));
    int64_t s64Meta = 0;
    QX_TRY(MeasureMetaLength(*file.File(), s64Meta));
    const auto nPiece = static_cast<size_t>(
        std::min(block->second.LogicalEnd() - s64Offset, static_cast<int64_t>(bytes.size())));
    const int64_t s64At = s64Meta + s64Offset - block->second.s64LogicalStart;
    QX_TRY(Logged(file.File()->ReadExactAt(s64At, bytes.first(nPiece))));
    bytes = bytes.subspan(nPiece);
    s64Offset += static_cast<int64_t>(nPiece);
  }
  return kOk;
}

Result CFileFenwockRecoveryUpdater::CheckStreamInPlace(int64_t s64Start, int64_t s64End) {
  for (int64_t s64At = s64Start; s64At < s64End;) {
    FbStreamChunkHeader header{};
    QX_TRY(ReadLogical(s64At, WritableBytesOf(header)));
    if (!IsChunkHeaderSealed(header)) return Fail(Kind::InvalidData);
    // Only headers are read; payloads are stepped over by their length. A stream ending at 300
    // whose last chunk reaches 310 fails, and an empty stream passes without a read.
    s64At += static_cast<int64_t>(sizeof header) + header.PayloadLength();
    if (s64At > s64End) return Fail(Kind::InvalidData);
  }
  return kOk;
}

}  // namespace fenwock
