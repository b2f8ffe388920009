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

void DeleteJournal(const WString& path) { Ignore(DeleteFileForce(path)); }

int64_t VersionSize(CFbImageBlockManager& manager, uint32_t nVersion) {
  int64_t s64Size = 0;
  for (const CRefHolder<CFbImageBlock>& block : manager.GetBlockList()) {
    if (block->Descriptor().nVersion == nVersion) s64Size += block->Descriptor().s64DataLength;
  }
  return s64Size;
}

// The journals of one image, which are made empty and deleted together until its status file
// exists.
struct Journals {
  explicit Journals(uint32_t nImgNo)
      : index(WorkFilePath(kIndexWorkName)),
        indexJournal(WorkFilePath(nImgNo, kIndexJournalExt)),
        dirJournal(WorkFilePath(nImgNo, kDirJournalExt)),
        tail(WorkFilePath(nImgNo, kTailExt)) {}

  bool Named() const {
    return !index.empty() && !indexJournal.empty() && !dirJournal.empty() && !tail.empty();
  }

  void CloseAndDelete() {
    for (CDataIdxChkMgrEx* pFile : {&indexFile, &indexJournalFile, &dirJournalFile, &tailFile}) {
      Ignore(pFile->Close());
    }
    for (const WString* pPath : {&index, &indexJournal, &dirJournal, &tail}) DeleteJournal(*pPath);
  }

  WString index, indexJournal, dirJournal, tail;
  CDataIdxChkMgrEx indexFile, indexJournalFile, dirJournalFile, tailFile;
};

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
Result CFileFenwockUpdateHelper::Totals(CFbImageBlockManager& manager, int64_t s64OldSize,
                                        uint32_t nImgNo, uint32_t& nCountDelta) {
  const _tagImgBlockIndex& last = manager.GetBlockList().back()->Descriptor();
  if (m_version.bJournalled) {
    SetDataOffsetShift(VersionSize(manager, m_nNewVersion) + m_version.s64Shift - s64OldSize);
  }
  nCountDelta = last.nFileNo - nImgNo;
  if (m_nLastBlockIndex != last.nBlockIndex) QX_TRY(RenumberBlocks(manager, m_nNewVersion));
  return kOk;
}

Result CFileFenwockUpdateHelper::UpdateSameListImage(const _tagImgListItem& item,
                                                     uint32_t& nCountDelta) {
  CFbImageBlockManager manager(m_state.variant.nMagic, m_state.variant.nFormatVersion,
                               m_state.variant.bAnyKind);
  QX_TRY(OpenForUpdate(manager, item.szPath.Str(), true));
  QX_TRY(manager.LoadBlocks(true));
  const uint32_t nVersion = manager.GetHeader().nVersion;
  const int64_t s64OldSize = VersionSize(manager, nVersion);

  // Nothing of the image changes until its journals are whole and on the disk.
  Journals journals(item.nImgNo);
  const auto prepare = [&]() -> Result {
    if (!journals.Named()) return Fail(Kind::InvalidArgument);
    QX_TRY(Logged(journals.indexFile.Create(journals.index)));
    QX_TRY(Logged(journals.indexJournalFile.Create(journals.indexJournal)));
    QX_TRY(Logged(journals.dirJournalFile.Create(journals.dirJournal)));
    QX_TRY(Logged(journals.tailFile.Create(journals.tail)));
    QX_TRY(manager.ReadStream(FbStream::DataIndexCheck, *journals.indexFile.File()));
    QX_TRY(manager.CopyStreamToFile(FbStream::DataIndexCheck, *journals.indexJournalFile.File()));
    QX_TRY(manager.CopyStreamToFile(FbStream::FileIndex, *journals.dirJournalFile.File()));
    QX_TRY(manager.WriteTilSnapshot(*journals.tailFile.File()));
    QX_TRY(RemapDataIndexCheck(*journals.indexFile.File()));
    return manager.RewindToDataIndexStream();
  };
  if (const Result result = prepare(); Failed(result)) {
    journals.CloseAndDelete();
    return result;
  }
  CImgInfoTempFile status;
  if (!status.Create(item.nImgNo)) {
    journals.CloseAndDelete();
    return Fail(Kind::CreateFailed);
  }

  CQxFileEx& index = *journals.indexFile.File();
  QX_TRY(manager.WriteStreamMerge(FbStream::DataIndexCheck, index, index.GetSize()));
  Ignore(journals.indexFile.Close());
  DeleteJournal(journals.index);
  const bool bMoveIndex = manager.StreamsOverlap() || manager.HasGrown();
  const uint8_t nFlag = bMoveIndex ? CImgInfoTempFile::kFlag : 0;
  if (!status.WriteState(kStatusIndexRewritten | nFlag)) return Fail(Kind::WriteFailed);

  // The file index goes behind the table once the table has run into it or into a new file.
  if (bMoveIndex) {
    CQxFileEx& dir = *journals.dirJournalFile.File();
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
  QX_TRY(Totals(manager, s64OldSize, item.nImgNo, nCountDelta));
  manager.Close();
  return status.WriteState(kStatusDone | nFlag) ? kOk : Fail(Kind::WriteFailed);
}

Result CFileFenwockUpdateHelper::UpdateDiffrentListImage(const _tagImgListItem& item,
                                                         uint32_t& nCountDelta) {
  CFbImageBlockManager manager(m_state.variant.nMagic, m_state.variant.nFormatVersion,
                               m_state.variant.bAnyKind);
  QX_TRY(OpenForUpdate(manager, item.szPath.Str(), true));
  QX_TRY(manager.LoadBlocks(true));
  const uint32_t nVersion = manager.GetHeader().nVersion;

  const WString tailPath = WorkFilePath(item.nImgNo, kTailExt);
  if (tailPath.empty()) return Fail(Kind::InvalidArgument);
  CDataIdxChkMgrEx tail;
  const auto prepare = [&]() -> Result {
    QX_TRY(Logged(tail.Create(tailPath)));
    QX_TRY(manager.WriteTilSnapshot(*tail.File()));
    QX_TRY(UpdateBlockLists(manager, nVersion));
    FbImageHeader& header = manager.CurrentBlock()->Header();
    QX_TRY(ApplyHeader(header));
    manager.GetHeaderBuffer() = header;
    return kOk;
  };
  if (const Result result = prepare(); Failed(result)) {
    Ignore(tail.Close());
    DeleteJournal(tailPath);
    return result;
  }
  Ignore(tail.Close());
  QX_TRY(manager.FinishMergedImage(0));
  QX_TRY(Totals(manager, 0, item.nImgNo, nCountDelta));
  manager.Close();
  return kOk;
}

}  // namespace fenwock
