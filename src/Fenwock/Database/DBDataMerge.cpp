#include "Fenwock/Database/DBDataMerge.h"

#include <algorithm>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBImageParam.h"
#include "Fenwock/Database/DBReaderBase.h"
#include "Fenwock/Database/DBWriterBase.h"
#include "Fenwock/mergecommonlib/ChunkCopy.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/Progress.h"

namespace fenwock {
namespace {

// The old image through the reader's volumes. An enciphered chunk keeps the padding of its last
// cipher block.
class CVolumeChunkSource final : public CChunkSource {
 public:
  explicit CVolumeChunkSource(CDBFenwockReaderBase& reader) : m_reader(reader) {}

  size_t ReadLength(const ChunkRecord& chunk) const override {
    return m_reader.Codec().RoundToBlock(chunk.nStoredLength);
  }
  int64_t FileEnd(int64_t s64Offset) const override { return m_reader.VolumeEndAt(s64Offset); }
  Result Read(int64_t s64Offset, Bytes buffer) override {
    return m_reader.ReadData(s64Offset, buffer);
  }
  void WillRead(int64_t s64Offset, int64_t s64Length) override {
    m_reader.WillReadData(s64Offset, s64Length);
  }

 private:
  CDBFenwockReaderBase& m_reader;
};

// The new image's volumes, which take each chunk once: a chunk that two entries share keeps one
// copy, of the length that both give it.
class CNewImageSink final : public CNewImageSinkT<CDBFenwockWriterBase> {
 public:
  explicit CNewImageSink(CDBFenwockWriterBase& writer)
      : CNewImageSinkT(writer, [] { return ExchFail(Kind::InvalidData); }) {}

  Result Admit(const ChunkRecord& chunk, bool& bAdmitted) override {
    std::optional<int64_t> s64Copied;
    QX_TRY(FindMergeCachePair(chunk, s64Copied));
    bAdmitted = !s64Copied;
    return kOk;
  }
};

Result CollectBlocksBelow(CYmStore& dictionary, DBMergeState& state, int64_t s64End) {
  return ForEachDictionaryEntry(dictionary, state.buffer, false, [&](_tagDataIndexCheck& entry) {
    if (entry.s64Offset >= s64End || AddMergeCacheRecord({entry.nStoredLength, entry.s64Offset})) {
      return kOk;
    }
    return ExchFail(Kind::InvalidData);
  });
}

// The chunks of the old full version that the later differential versions still need.
Result CollectDependentBlocks(DBMergeState& state, int64_t s64FullDataEnd) {
  for (const _tagImgListRange& range : GetImgListHelper().GetDependentRanges()) {
    CDBFenwockReaderBase reader;
    QX_TRY(OpenChainImage(reader, state, GetImgListHelper().GetImgPath(range.nFirstIndex), true));
    if (reader.AttDic()) QX_TRY(CollectBlocksBelow(*reader.AttDic(), state, s64FullDataEnd));
  }
  return kOk;
}

// Copies the chunks in the order of their old offsets, so that the old files are read from front to
// back, then rewrites the entries to their new places.
Result CopyBlocks(CYmStore& dictionary, DBMergeState& state, CChunkCopy& copy,
                  CDBFenwockWriterBase& writer, bool bFull, int64_t s64Threshold) {
  const auto copied = [&](const _tagDataIndexCheck& entry) {
    return bFull || entry.s64Offset >= s64Threshold;
  };
  std::vector<ChunkRecord> chunks;
  QX_TRY(ForEachDictionaryEntry(dictionary, state.buffer, false, [&](_tagDataIndexCheck& entry) {
    if (copied(entry)) chunks.push_back({entry.nStoredLength, entry.s64Offset});
    return kOk;
  }));
  // The records are packed: the offset is taken by value, never bound by reference.
  std::ranges::stable_sort(chunks, {},
                           [](const ChunkRecord& chunk) -> int64_t { return chunk.s64Offset; });
  ReserveMergeCachePairs(chunks.size() + GetMergeCacheRecords().size());
  CNewImageSink sink(writer);
  QX_TRY(copy.Copy(chunks, sink));
  chunks = {};
  return ForEachDictionaryEntry(dictionary, state.buffer, true, [&](_tagDataIndexCheck& entry) {
    if (!copied(entry)) return kOk;
    std::optional<int64_t> s64NewOffset;
    QX_TRY(FindMergeCachePair({entry.nStoredLength, entry.s64Offset}, s64NewOffset));
    if (!s64NewOffset) return ExchFail(Kind::InvalidData);
    entry.s64Offset = *s64NewOffset;
    return kOk;
  });
}

// Where the new image begins and which chunks it takes: all for a full merge, else those at or
// above the threshold. Also the old extent of the merged versions.
Result PlaceRange(const CDBFenwockReaderBase& reader, const DataMergeRequest& request,
                  DBMergeState& state, int64_t& s64Threshold, int64_t& s64RangeSize) {
  const QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
  const MergePlan& plan = GetMergePlan();
  const int64_t s64FullDataEnd = reader.GetImgEndOffset(plan.firstFullRange.nFirstImgNo);
  s64Threshold = 0;
  if (request.bFull) {
    QX_TRY(CollectDependentBlocks(state, s64FullDataEnd));
    SetBeginDataOffset(reader.GetImgStartOffset(plan.firstFullRange.nLastImgNo));
    SetMergeStartOffset(s64FullDataEnd);
  } else {
    s64Threshold = reader.GetImgEndOffset(plan.nextRange.nFirstImgNo);
    SetMergeStartOffset(s64Threshold);
    SetBeginDataOffset(reader.GetImgStartOffset(GetBeginImgNameNo()));
    if (run.nMergeType == MergeType::Differential) s64Threshold = s64FullDataEnd;
  }
  s64RangeSize = reader.GetVersionRangeSize(run.nBeginVersion, run.nEndVersion);
  state.s64RangeStart = GetBeginDataOffset();
  state.s64RangeEnd = state.s64RangeStart;
  for (const VolumeRef& volume : reader.Volumes()) {
    const _tagImgVolumeIndex& record = volume->record;
    if (record.nVersion < run.nBeginVersion || record.nVersion > run.nEndVersion) continue;
    state.s64RangeEnd = std::max(state.s64RangeEnd, record.End());
  }
  return kOk;
}

}  // namespace

Result CDBFenwockDataHelper::MergeData(const DataMergeRequest& request) {
  const QX_FENWOCK_INFO_SAVE& task = GetMergeInfo();
  if (request.imgPath.empty()) return ExchFail(Kind::InvalidArgument);
  if (!m_state.buffer.Init()) return ExchFail(Kind::General);
  QX_TRY(m_access.PrepareImgFile(request.imgPath));

  CDBFenwockReadHelper helper;
  QX_TRY(helper.ReadImgHead(request.imgPath));
  QX_TRY(GetDBImgKind(GetImageKind(), m_state.nKindIndex));
  m_state.storage = m_access.Client();
  m_state.param =
      helper.BuildImageParam(m_state.nKindIndex, task, request.bFull, request.bDiffType);
  if (GetMergePlan().UpdatesLaterImgs()) {
    QX_TRY(WriteVolumeIndexFile(GetImgListHelper().GetImgPath(0)));
  }

  CDBFenwockReaderBase reader;
  QX_TRY(OpenChainImage(reader, m_state, request.imgPath));
  StoreRef dictionary;
  StoreRef node;
  QX_TRY(reader.LoadNodeAndAttDic(node, dictionary));
  int64_t s64Threshold = 0;
  int64_t s64RangeSize = 0;
  QX_TRY(PlaceRange(reader, request, m_state, s64Threshold, s64RangeSize));
  QX_TRY(GetBlockSizeLimit(m_state.storage, m_state.param, m_state.s64SizeLimit,
                           m_state.s64StorageLimit));
  SetMergeEndOffset(m_state.s64SizeLimit);

  _tagExchImgHead model = helper.Head();
  model.nMagic = *ExchMagicOf(m_state.nKindIndex);
  CDBFenwockWriterBase writer(m_state, reader.TaskBlock());
  QX_TRY(writer.SetImgType(request.bFull, ImgTypeOfMode(m_state.param.nBackupMode),
                           static_cast<int32_t>(request.nParentNo), task.run.nOrgBeginVersion,
                           model));

  QX_TRY(CopyData(reader, writer, dictionary.Get(), request.bFull, s64Threshold));
  return FinishNewImage(reader, writer, dictionary.Get(), node.Get(), s64RangeSize);
}

// Every chunk that the dictionary names at or above the threshold, or all when bFull, and with
// bFull those that the later differential versions still need.
Result CDBFenwockDataHelper::CopyData(CDBFenwockReaderBase& reader, CDBFenwockWriterBase& writer,
                                      CYmStore* pDictionary, bool bFull, int64_t s64Threshold) {
  CVolumeChunkSource source(reader);
  CChunkCopy copy(source, DictionaryBuffer::kDataSize);
  if (pDictionary) QX_TRY(CopyBlocks(*pDictionary, m_state, copy, writer, bFull, s64Threshold));
  if (!bFull) return kOk;
  // The merge cache gives them in the order of their offsets.
  CNewImageSink sink(writer);
  return copy.Copy(GetMergeCacheRecords(), sink);
}

// The areas and the tail. The volumes outside the requested range stay in the list; those of the
// new image join them, and go on to the updates.
Result CDBFenwockDataHelper::FinishNewImage(CDBFenwockReaderBase& reader,
                                            CDBFenwockWriterBase& writer, CYmStore* pDictionary,
                                            CYmStore* pNode, int64_t s64RangeSize) {
  const QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
  QX_TRY(writer.WriteNodeAndAttDic(reader.Codec(), pDictionary, pNode));
  QX_TRY(writer.TakeVolumes(reader.Volumes(), run.nOrgBeginVersion, run.nEndVersion));
  QX_TRY(writer.WriteVolumeIndex());
  m_state.kept = writer.Volumes();
  for (_tagImgVolumeIndex& record : m_state.kept) SealRecord(record);
  writer.GetNewBlocks(run.nOrgBeginVersion, m_state.blocks.newBlocks);
  SetDataOffsetShift(writer.GetNewSize() - s64RangeSize);
  return kOk;
}

}  // namespace fenwock
