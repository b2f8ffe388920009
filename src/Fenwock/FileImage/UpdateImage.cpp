// The update of one later image: under journals when its data moves, else its trailer alone.
#include "Fenwock/FileImage/UpdateHelper.h"
#include "Fenwock/mergecommonlib/FenwockBuffer.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "FileBackup/mod.Glemtor/StreamManagers.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

// The steps of a same-list rewrite in an image's status byte, below its flag. Recovery restores the
// whole image once the status file exists; the steps only tell a reader how far the rewrite came.
constexpr uint8_t kStatusIndexRewritten = 1;
constexpr uint8_t kStatusListsUpdated = 2;
constexpr uint8_t kStatusDone = 3;

}  // namespace

Result CFileFenwockUpdateHelper::RemapDataIndexCheck(CQxFileEx& table) {
  const int64_t s64MergeStart = GetMergeStartOffset();
  const auto read = [&](int64_t s64At, Bytes bytes, size_t& nRead) {
    return Logged(table.ReadAt(s64At, bytes, nRead));
  };
  const auto write = [&](int64_t s64At, ConstBytes batch) {
    QX_TRY(Logged(table.SeekTo(s64At)));
    return Logged(table.WriteAll(batch));
  };
  const auto remap = [&](_tagFBDataIndexCheck& entry) -> Result {
    const ChunkRecord chunk{entry.StoredLength(), entry.s64Offset};
    const int64_t s64Old = chunk.s64Offset;
    std::optional<int64_t> mapped;
    QX_TRY(FindMergeCachePair(chunk, mapped));
    if (mapped) {
      if (*mapped < 0) return Fail(Kind::InvalidData);
      entry.s64Offset = *mapped;
    } else if (s64Old >= m_state.s64RangeStart && s64Old < m_state.s64RangeEnd) {
      // Its chunk was not copied, and its old place goes with the merged versions.
      return Fail(Kind::InvalidData);
    } else if (s64Old >= s64MergeStart) {
      entry.s64Offset = s64Old + m_version.s64Shift;
      if (entry.s64Offset < 0 || !AddMergeCachePair(chunk, entry.s64Offset)) {
        return Fail(Kind::InvalidData);
      }
    }
    return kOk;
  };
  QX_TRY(CFenwockBufferT<_tagFBDataIndexCheck>().Rewrite(read, write, remap));
  return Logged(table.Flush());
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
    QX_TRY(SealImgJournals(item.nImgNo));
    QX_TRY(RemapDataIndexCheck(updater.IndexWorkFile()));
    return manager.RewindToDataIndexStream();
  };
  if (const Result result = prepare(); Failed(result)) {
    updater.DeleteJournals();
    return result;
  }
  CImgInfoTempFile status;
  if (!status.Create(item.nImgNo)) {
    // A status file that was made but not flushed tells a roll-back that the image changed, and
    // that its journals are there: it goes before they do, or else they stay.
    status.Close();
    if (!Failed(DeleteFileForce(WorkFilePath(item.nImgNo, kStatusExt)))) updater.DeleteJournals();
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
      QX_TRY(SealImgJournals(item.nImgNo));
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
