#include "Fenwock/Database/DBDataMerge.h"

#include <algorithm>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBImageParam.h"
#include "Fenwock/Database/DBReaderBase.h"
#include "Fenwock/Database/DBWriteArea.h"
#include "Fenwock/Database/MergeVolumeWriter.h"
#include "Fenwock/mergecommonlib/ImgNewName.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "crypto/Crc.h"

namespace fenwock {
namespace {

// Copies each chunk once: a chunk that two entries share keeps one copy.
class CChunkCopier {
 public:
  CChunkCopier(CDBFenwockReaderBase& reader, CMergeVolumeWriter& writer)
      : m_reader(reader), m_writer(writer), m_buffer(kExchMaxChunk + 16) {}

  Result Copy(uint32_t nStoredLength, int64_t s64Offset, int64_t& s64NewOffset) {
    if (const std::optional<int64_t> copied = FindMergeCachePair(s64Offset)) {
      s64NewOffset = *copied;
      return kOk;
    }
    const size_t nLength = m_reader.Codec().RoundToBlock(nStoredLength);
    if (nStoredLength == 0 || nLength > m_buffer.size()) return ExchFail(Kind::InvalidData);
    const Bytes chunk = Bytes(m_buffer).first(nLength);
    QX_TRY(m_reader.ReadData(s64Offset, chunk));
    QX_TRY(m_writer.Put(chunk, &s64NewOffset));
    if (!AddMergeCachePair(s64Offset, s64NewOffset)) return ExchFail(Kind::InvalidData);
    AddMergeDataProgress(nStoredLength);
    return kOk;
  }

 private:
  CDBFenwockReaderBase& m_reader;
  CMergeVolumeWriter& m_writer;
  std::vector<uint8_t> m_buffer;
};

Result CollectBlocksBelow(CYmStore& dictionary, int64_t s64End) {
  return ForEachDictionaryEntry(dictionary, false, [&](_tagDataIndexCheck& entry) {
    if (entry.s64Offset >= s64End || AddMergeCacheRecord({entry.nStoredLength, entry.s64Offset})) {
      return kOk;
    }
    return ExchFail(Kind::InvalidData);
  });
}

// The chunks of the old full version that the later differential versions still need.
Result CollectDependentBlocks(const DBMergeState& state, int64_t s64FullDataEnd) {
  for (const _tagImgListRange& range : GetImgListHelper().GetDependentRanges()) {
    CDBFenwockReaderBase reader;
    QX_TRY(OpenChainImage(reader, state, GetImgListHelper().GetImgPath(range.nFirstIndex), true));
    if (reader.AttDic()) QX_TRY(CollectBlocksBelow(*reader.AttDic(), s64FullDataEnd));
  }
  return kOk;
}

// Rewrites the entries in place as their chunks are copied.
Result CopyBlocks(CYmStore& dictionary, CChunkCopier& copier, bool bFull, int64_t s64Threshold) {
  return ForEachDictionaryEntry(dictionary, true, [&](_tagDataIndexCheck& entry) {
    if (!bFull && entry.s64Offset < s64Threshold) return kOk;
    int64_t s64NewOffset = 0;
    QX_TRY(copier.Copy(entry.nStoredLength, entry.s64Offset, s64NewOffset));
    entry.s64Offset = s64NewOffset;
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

// The new version's volumes: the range's newest head, renumbered into the range's place, each
// listed as a new image file before it is made.
CMergeVolumeWriter::NextSlot NewImageVolumes(const _tagExchImgHead& model, int64_t s64Begin) {
  return [model, s64Begin](const VolumeSlot* pPrevious, VolumeSlot& slot) -> Result {
    const auto nCount = static_cast<uint32_t>(GetNewImgNameList().size());
    slot.head = model;
    slot.head.nVolumeNo = GetBeginFileNo() + nCount;
    slot.head.nFileNo = GetBeginImgNameNo() + nCount;
    slot.head.s64StartOffset = pPrevious ? pPrevious->record.End() : s64Begin;
    slot.record = RecordOfHead(slot.head, 0);
    QX_TRY(ExchLogged(NextImgFileName(slot.path)));
    _tagImgNameInfo name{slot.head.nVolumeNo, slot.head.nFileNo, {}};
    if (!name.szPath.Assign(slot.path)) return ExchFail(Kind::InvalidArgument);
    return AddNewImgName(name) ? kOk : ExchFail(Kind::CreationFailed);
  };
}

// The areas and the tail. The volumes outside the requested range stay in the list; those of the
// new image join them.
Result FinishNewImage(CMergeVolumeWriter& writer, CDBFenwockReaderBase& reader,
                      CYmStore* pDictionary, CYmStore* pNode,
                      std::vector<_tagImgVolumeIndex>& records) {
  const QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
  _tagExchTailBlock tail{};
  QX_TRY(WriteArea(writer, reader.Codec(), pDictionary, tail.dictionary));
  QX_TRY(WriteArea(writer, reader.Codec(), pNode, tail.node));
  records.clear();
  for (const VolumeRef& volume : reader.Volumes()) {
    const _tagImgVolumeIndex& record = volume->record;
    if (record.nVersion < run.nOrgBeginVersion || record.nVersion > run.nEndVersion) {
      records.push_back(record);
    }
  }
  QX_TRY(writer.MakeRoomForTail(records.size()));
  for (const VolumeSlot& slot : writer.Slots()) records.push_back(slot.record);
  std::ranges::stable_sort(records, {}, &_tagImgVolumeIndex::nFileNo);
  for (_tagImgVolumeIndex& record : records) SealRecord(record);
  return writer.WriteTail(tail, records);
}

}  // namespace

Result CDBFenwockDataHelper::MergeData(const DataMergeRequest& request) {
  const QX_FENWOCK_INFO_SAVE& task = GetMergeInfo();
  if (request.imgPath.empty()) return ExchFail(Kind::InvalidArgument);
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
  QX_TRY(GetBlockSizeLimit(m_state.storage, m_state.param, m_state.s64SizeLimit));
  SetMergeEndOffset(m_state.s64SizeLimit);

  _tagExchImgHead model = helper.Head();
  model.nMagic = *ExchMagicOf(m_state.nKindIndex);
  model.nHeadSize = kExchHeadSize;
  model.nFormat = kExchFormatCurrent;
  model.nVersion = task.run.nOrgBeginVersion;
  model.nBackupMode = m_state.param.nBackupMode;
  model.nImgType = ImgTypeOfMode(model.nBackupMode);
  model.nParentVolumeNo = static_cast<int32_t>(request.nParentNo);
  CMergeVolumeWriter writer(m_state.s64SizeLimit, reader.TaskBlock(),
                            NewImageVolumes(model, GetBeginDataOffset()), m_state.Prompts());

  CChunkCopier copier(reader, writer);
  if (dictionary) QX_TRY(CopyBlocks(*dictionary, copier, request.bFull, s64Threshold));
  if (request.bFull) {
    for (const ChunkRecord& record : GetMergeCacheRecords()) {
      int64_t s64NewOffset = 0;
      QX_TRY(copier.Copy(record.nStoredLength, record.s64Offset, s64NewOffset));
    }
  }
  QX_TRY(FinishNewImage(writer, reader, dictionary.Get(), node.Get(), m_state.rebuilt));

  int64_t s64NewSize = 0;
  for (const VolumeSlot& slot : writer.Slots()) s64NewSize += slot.record.s64Used;
  SetDataOffsetShift(s64NewSize - s64RangeSize);
  return kOk;
}

}  // namespace fenwock
