#include "Fenwock/Database/DBUpdateJournals.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBJournal.h"
#include "Fenwock/Database/DBReaderBase.h"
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

}  // namespace

Result CreateRecoveryTempFiles(CDBFenwockReaderBase& reader, const OldImage& old, bool bChanged,
                               uint32_t nImgNo, CImgInfoTempFile& status) {
  const DBTailJournal journal{old.tail, old.head, old.s64DictionaryEnd,
                              old.own.back().s64StartOffset + old.s64TailAt};
  QX_TRY(ExchLogged(SaveWholeFile(WorkFilePath(nImgNo, kTailExt), BytesOf(journal))));
  if (bChanged) {
    CAttDICMgrEx dictionaryJournal;
    QX_TRY(SaveChunks(reader, old.tail.dictionary, dictionaryJournal,
                      WorkFilePath(nImgNo, kIndexJournalExt)));
    CExchNodeMgrEx nodeJournal;
    QX_TRY(SaveChunks(reader, old.tail.node, nodeJournal, WorkFilePath(nImgNo, kDirJournalExt)));
  }
  if (!status.Create(nImgNo) || !status.WriteState(kStatusJournalled)) {
    return ExchFail(Kind::General);
  }
  return kOk;
}

}  // namespace fenwock
