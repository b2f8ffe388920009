/*
 * Writes what a roll-back needs before an image is changed: the tail journal first, then the two
 * area journals if those areas will be rewritten, then the seal and at last the status file. A
 * failure returns at once, so the status file is not created after a journal that failed.
 */
#include "Fenwock/Database/DBUpdateJournals.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBJournal.h"
#include "Fenwock/Database/DBReaderBase.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/WorkDir.h"

namespace fenwock {
namespace {

Result SaveChunks(CDBFenwockReaderBase& reader, const _tagExchTailEntry& entry, CYmStore& journal,
                  WStringView path) {
  QX_TRY(journal.Init(path));
  int64_t s64End = 0;
  QX_TRY(reader.CopyAreaChunks(entry, &journal, s64End));
  QX_TRY(journal.Flush());
  return journal.Close();
}

// Made anew and on the disk when this succeeds.
Result CreateTilFile(uint32_t nImgNo, const DBTailJournal& journal,
                     const CStorageClient* pStorage) {
  YmFileRef spFile = CreateYmFile(YmFileKind::Temp, 0, pStorage);
  if (!spFile) return ExchFail(Kind::CreationFailed);
  QX_TRY(spFile->Open(WorkFilePath(nImgNo, kTailExt)));
  // The file is closed whatever the write and flush gave, and the first error is the one returned.
  Result result = spFile->WriteAll(BytesOf(journal));
  if (!Failed(result)) result = spFile->Flush();
  const Result closed = spFile->Close();
  QX_TRY(result);
  return closed;
}

}  // namespace

Result CreateRecoveryTempFiles(CDBFenwockReaderBase& reader, const OldImage& old, bool bChanged,
                               uint32_t nImgNo, CImgInfoTempFile& status,
                               const CStorageClient* pStorage) {
  // The tail position is made logical: a last volume starting at 5000 with its tail at 900 in the
  // file gives 5900. The image needs at least one volume for back().
  const DBTailJournal journal{old.tail, old.head, old.s64DictionaryEnd,
                              old.own.back().s64StartOffset + old.s64TailAt};
  QX_TRY(CreateTilFile(nImgNo, journal, pStorage));
  if (bChanged) {
    CAttDICMgrEx dictionaryJournal;
    QX_TRY(SaveChunks(reader, old.tail.dictionary, dictionaryJournal,
                      WorkFilePath(nImgNo, kIndexJournalExt)));
    CExchNodeMgrEx nodeJournal;
    QX_TRY(SaveChunks(reader, old.tail.node, nodeJournal, WorkFilePath(nImgNo, kDirJournalExt)));
  }
  QX_TRY(ExchLogged(SealImgJournals(nImgNo)));
  if (!status.Create(nImgNo) || !status.WriteState(kStatusJournalled)) {
    return ExchFail(Kind::General);
  }
  return kOk;
}

}  // namespace fenwock
