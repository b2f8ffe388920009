// The update of one later image: under journals when its data moves, else its trailer alone.
#include "Fenwock/FileImage/UpdateHelper.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "FileBackup/mod.Glemtor/StreamManagers.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

constexpr size_t kBatchEntries = 256;

// The steps of a same-list rewrite in an image's status byte, below its flag. Recovery restores the
// whole image once the status file exists; the steps only tell a reader how far the rewrite came.
constexpr uint8_t kStatusIndexRewritten = 1;
constexpr uint8_t kStatusListsUpdated = 2;
constexpr uint8_t kStatusDone = 3;

}  // namespace

Result CFileFenwockUpdateHelper::RemapDataIndexCheck(CQxFileEx& table) {
  std::array<_tagFBDataIndexCheck, kBatchEntries> batch{};
  const Bytes bytes(reinterpret_cast<uint8_t*>(batch.data()), sizeof(batch));
  const int64_t s64MergeStart = GetMergeStartOffset();
  for (int64_t s64At = 0;; s64At += static_cast<int64_t>(sizeof(batch))) {
    QX_TRY(CheckStop());
    size_t nRead = 0;
    QX_TRY(Logged(table.ReadAt(s64At, bytes, nRead)));
    size_t nCount = nRead / sizeof(batch[0]);
    if (nCount == 0) return kOk;
    bool bEnd = false;
    for (size_t i = 0; i < nCount; ++i) {
      _tagFBDataIndexCheck& entry = batch[i];
      if (entry.StoredLength() == 0) {
        bEnd = true;
        nCount = i;
        break;
      }
      const int64_t s64Old = entry.s64Offset;
      if (const std::optional<int64_t> mapped = FindMergeCachePair(s64Old)) {
        if (*mapped < 0) return Fail(Kind::InvalidData);
        entry.s64Offset = *mapped;
      } else if (s64Old >= m_state.s64RangeStart && s64Old < m_state.s64RangeEnd) {
        // Its chunk was not copied, and its old place goes with the merged versions.
        return Fail(Kind::InvalidData);
      } else if (s64Old >= s64MergeStart) {
        entry.s64Offset = s64Old + m_version.s64Shift;
        if (entry.s64Offset < 0 || !AddMergeCachePair(s64Old, entry.s64Offset)) {
          return Fail(Kind::InvalidData);
        }
      }
    }
    if (nCount > 0) {
      QX_TRY(Logged(table.SeekTo(s64At)));
      QX_TRY(Logged(table.WriteAll(bytes.first(nCount * sizeof(batch[0])))));
    }
    if (bEnd || nRead < bytes.size()) return Logged(table.Flush());
  }
}

// A trailer that needed a new file has made the list longer after the blocks were renumbered.
Result CFileFenwockUpdateHelper::Totals(CFileFenwockUpdaterBase& updater, int64_t s64OldSize,
                                        uint32_t nImgNo, uint32_t& nCountDelta) {
  CFbImageBlockManager& manager = updater.Manager();
  const _tagImgBlockIndex& last = manager.GetBlockList().back()->Descriptor();
  if (m_version.bJournalled) {
    SetDataOffsetShift(updater.GetVersionSize(m_nNewVersion) + m_version.s64Shift - s64OldSize);
  }
  nCountDelta = last.nFileNo - nImgNo;
  if (m_nLastBlockIndex != last.nBlockIndex) QX_TRY(RenumberBlocks(manager, m_nNewVersion));
  return kOk;
}

Result CFileFenwockUpdateHelper::UpdateSameListImage(const _tagImgListItem& item,
                                                     uint32_t& nCountDelta) {
  CFileFenwockSameListUpdater& updater = m_sameList;
  const Result result = RewriteUnderJournals(updater, item, nCountDelta);
  updater.Close();
  return result;
}

Result CFileFenwockUpdateHelper::RewriteUnderJournals(CFileFenwockSameListUpdater& updater,
                                                      const _tagImgListItem& item,
                                                      uint32_t& nCountDelta) {
  CFbImageBlockManager& manager = updater.Manager();
  QX_TRY(updater.Open(item.szPath.Str(), true));
  QX_TRY(updater.LoadBlocks());
  const uint32_t nVersion = manager.GetHeader().nVersion;
  const int64_t s64OldSize = updater.GetVersionSize(nVersion);

  // Nothing of the image changes until its journals are whole and on the disk.
  const auto prepare = [&]() -> Result {
    QX_TRY(updater.WriteJournals(item.nImgNo));
    QX_TRY(RemapDataIndexCheck(updater.IndexWorkFile()));
    return manager.RewindToDataIndexStream();
  };
  if (const Result result = prepare(); Failed(result)) {
    updater.DeleteJournals();
    return result;
  }
  CImgInfoTempFile status;
  if (!status.Create(item.nImgNo)) {
    updater.DeleteJournals();
    return Fail(Kind::CreateFailed);
  }

  CQxFileEx& index = updater.IndexWorkFile();
  QX_TRY(manager.WriteStreamMerge(FbStream::DataIndexCheck, index, index.GetSize()));
  updater.DeleteIndexWorkFile();
  const bool bMoveIndex = manager.StreamsOverlap() || manager.HasGrown();
  const uint8_t nFlag = bMoveIndex ? CImgInfoTempFile::kFlag : 0;
  if (!status.WriteState(kStatusIndexRewritten | nFlag)) return Fail(Kind::WriteFailed);

  // The file index goes behind the table once the table has run into it or into a new file.
  if (bMoveIndex) {
    CQxFileEx& dir = updater.DirJournal();
    QX_TRY(manager.CopyStreamFromFile(FbStream::FileIndex, dir, dir.GetSize()));
  }
  QX_TRY(manager.ReopenLastBlock());
  QX_TRY(UpdateBlockLists(manager, nVersion));
  if (!status.WriteState(kStatusListsUpdated | nFlag)) return Fail(Kind::WriteFailed);

  FbImageHeader& header = manager.CurrentBlock()->Header();
  QX_TRY(ApplyHeader(header));
  manager.GetHeaderBuffer() = header;
  QX_TRY(manager.ShiftStreams(m_version.s64Shift));
  QX_TRY(manager.WriteDescriptorTables());
  QX_TRY(manager.WriteClosingHeader());
  QX_TRY(Totals(updater, s64OldSize, item.nImgNo, nCountDelta));
  updater.Close();
  return status.WriteState(kStatusDone | nFlag) ? kOk : Fail(Kind::WriteFailed);
}

Result CFileFenwockUpdateHelper::UpdateDiffrentListImage(const _tagImgListItem& item,
                                                         uint32_t& nCountDelta) {
  CFileFenwockDiffrentListUpdater& updater = m_diffrentList;
  const Result result = [&]() -> Result {
    CFbImageBlockManager& manager = updater.Manager();
    QX_TRY(updater.Open(item.szPath.Str(), true));
    QX_TRY(updater.LoadBlocks());
    const uint32_t nVersion = manager.GetHeader().nVersion;
    const auto prepare = [&]() -> Result {
      QX_TRY(updater.WriteTilFile(item.nImgNo));
      QX_TRY(UpdateBlockLists(manager, nVersion));
      FbImageHeader& header = manager.CurrentBlock()->Header();
      QX_TRY(ApplyHeader(header));
      manager.GetHeaderBuffer() = header;
      return kOk;
    };
    if (const Result failed = prepare(); Failed(failed)) {
      updater.DeleteTilFile();
      return failed;
    }
    QX_TRY(manager.FinishMergedImage(0));
    return Totals(updater, 0, item.nImgNo, nCountDelta);
  }();
  updater.Close();
  return result;
}

}  // namespace fenwock
