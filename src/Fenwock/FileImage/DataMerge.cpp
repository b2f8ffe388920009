#include "Fenwock/FileImage/DataMerge.h"

#include "Fenwock/mergecommonlib/FenwockBuffer.h"
#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Fenwock/mergecommonlib/ItemsFile.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Utility/Log.h"
#include "crypto/ImagePassword.h"

namespace fenwock {

Result CFileFenwockDataHelper::MergeData(const DataMergeRequest& request) {
  if (request.imgPath.empty()) return Fail(Kind::InvalidArgument);
  QX_TRY(Logged(m_state.storage.PrepareImgFile(request.imgPath)));
  if (GetMergePlan().UpdatesLaterImgs()) QX_TRY(SaveAllBlocksList());
  QX_TRY(CollectDiffImgChunks(request.bFull));
  QX_TRY(m_writer.Init(m_state));
  QX_TRY(m_writer.CreateTempFiles());
  const Result result = BuildMergedImage(request);
  m_writer.CloseAll();
  m_reader.Close();
  return result;
}

Result CFileFenwockDataHelper::SaveAllBlocksList() {
  if (GetImgList().empty()) return Fail(Kind::InvalidData);
  QX_TRY(m_reader.OpenImage(GetImgListHelper().GetImgPath(0), m_state));
  const Result result = WriteBlockIndexFile();
  m_reader.Close();
  return result;
}

// The chain's block records before anything changes: recovery puts back by these.
Result CFileFenwockDataHelper::WriteBlockIndexFile() {
  if (GetImageDir().empty()) return Fail(Kind::General);
  std::vector<_tagImgBlockIndex> records;
  for (const CRefHolder<CFbImageBlock>& block : m_reader.GetBlockList()) {
    records.push_back(block->Descriptor());
  }
  const CItemsFileT<_tagImgBlockIndex> file(WorkFilePath(kBlockRecordsName));
  QX_TRY(Logged(file.Write(records)));
  return SealJournal(WorkFilePath(kBlockRecordsName));
}

Result CFileFenwockDataHelper::CollectDiffImgChunks(bool bFull) {
  if (!bFull) return kOk;
  if (GetImgList().empty()) return Fail(Kind::InvalidData);
  for (const _tagImgListRange& range : GetImgListHelper().GetDependentRanges()) {
    QX_TRY(m_reader.OpenImage(GetImgListHelper().GetImgPath(range.nFirstIndex), m_state));
    QX_TRY(m_reader.CreateTempFile());
    QX_TRY(m_reader.LoadDataIndexCheck());
    const int64_t s64Limit = m_reader.GetBlockEnd(GetMergePlan().firstFullRange.nFirstImgNo);
    const auto read = [&](int64_t s64At, Bytes bytes, size_t& nRead) {
      return m_reader.ReadDataIndexCheck(s64At, bytes, nRead);
    };
    QX_TRY(
        CFenwockBufferT<_tagFBDataIndexCheck>().Walk(read, [&](const _tagFBDataIndexCheck& entry) {
          if (entry.s64Offset >= s64Limit) return kOk;
          return AddMergeCacheRecord({entry.StoredLength(), entry.s64Offset})
                     ? kOk
                     : Fail(Kind::CreationFailed);
        }));
    m_reader.Close();
  }
  return kOk;
}

Result CFileFenwockDataHelper::BuildMergedImage(const DataMergeRequest& request) {
  const QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
  const MergePlan& plan = GetMergePlan();
  QX_TRY(m_reader.OpenImage(request.imgPath, m_state));

  const int64_t s64FullEnd = m_reader.GetBlockEnd(plan.firstFullRange.nFirstImgNo);
  int64_t s64CopyFrom = 0;
  if (request.bFull) {
    SetBeginDataOffset(m_reader.GetBlockStart(GetFullRangeLastImgNo()));
    SetMergeStartOffset(s64FullEnd);
  } else {
    const int64_t s64NextEnd = m_reader.GetBlockEnd(plan.nextRange.nFirstImgNo);
    SetMergeStartOffset(s64NextEnd);
    SetBeginDataOffset(m_reader.GetBlockStart(GetBeginImgNameNo()));
    s64CopyFrom = request.bDiffType ? s64FullEnd : s64NextEnd;
  }
  m_state.s64RangeStart = GetBeginDataOffset();
  m_state.s64RangeEnd = m_reader.GetTotalEnd();
  m_s64MergedSize = m_reader.GetVersionsSize(run.nBeginVersion, run.nEndVersion);

  QX_TRY(m_reader.ReadAddiList(m_writer.GetAddiList()));
  int64_t s64TableLength = 0;
  QX_TRY(m_reader.ReadDataIndexCheckTo(m_writer.GetDataIndexCheckFile(), s64TableLength));
  QX_TRY(HandleEnoughSpace(GetImageDir(), static_cast<uint64_t>(s64TableLength) + 256));

  m_writer.GetImgHeader() = m_reader.GetImgHeader();
  const uint32_t nType = request.bDiffType ? static_cast<uint32_t>(ImgType::Differential)
                                           : static_cast<uint32_t>(plan.lastRange.nImgType);
  QX_TRY(m_writer.SetImgHeader(request.bFull, nType, request.nParentNo, run.nOrgBeginVersion));
  QX_TRY(CopyDataIndexCheck(request.bFull, s64CopyFrom));
  QX_TRY(FinishImg());
  SetMergeEndOffset(m_writer.GetSplitSize());
  return kOk;
}

Result CFileFenwockDataHelper::FinishImg() {
  const QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
  const int64_t s64Table = m_writer.GetDataIndexCheckFile().GetSize();
  QX_TRY(m_writer.AppendDataIndexCheck());
  m_writer.CloseTemp();
  AddMergeDataProgress(static_cast<uint64_t>(std::max<int64_t>(s64Table, 0)));

  QX_TRY(m_reader.ReadFileIndex(m_writer.GetFileIndexFile()));
  const int64_t s64Index = m_writer.GetFileIndexFile().GetSize();
  QX_TRY(m_writer.AppendFileIndex());
  AddMergeDataProgress(static_cast<uint64_t>(std::max<int64_t>(s64Index, 0)));

  int64_t s64NewSize = 0;
  for (const CRefHolder<CFbImageBlock>& block : m_writer.GetBlockList()) {
    s64NewSize += block->Descriptor().s64DataLength;
  }
  SetDataOffsetShift(s64NewSize - m_s64MergedSize);

  // The trailer lists the kept blocks too. Room for it is made before they join the list, so
  // that a block that the trailer needs is numbered after the new image's own.
  size_t nKept = 0;
  for (const CRefHolder<CFbImageBlock>& block : m_reader.GetBlockList()) {
    const uint32_t nVersion = block->Descriptor().nVersion;
    nKept += nVersion < run.nOrgBeginVersion || nVersion > run.nEndVersion;
  }
  QX_TRY(m_writer.EnsureRoomForTrailer(nKept));
  QX_TRY(
      m_writer.KeepBlocksInRange(m_reader.GetBlockList(), run.nOrgBeginVersion, run.nEndVersion));
  QX_TRY(m_writer.CopyVersionBlocks(run.nOrgBeginVersion, m_state.maps.newBlocks));
  return m_writer.WriteBlockTable();
}

}  // namespace fenwock
