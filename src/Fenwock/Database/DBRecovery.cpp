/*
 * Rolls back each later image whose status file shows that its update had begun. The saved records
 * must be loaded first, because they tell which volumes belong to a version and where its chunks
 * lay. For each image the journalled chunks go back first, then the extents of its earlier files,
 * then the tail, and last the heads of the earlier files.
 */
#include "Fenwock/Database/DBRecovery.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBImageParam.h"
#include "Fenwock/Database/DBRecoveryBase.h"
#include "Fenwock/Database/DBRecoveryFiles.h"
#include "Fenwock/Database/DBRecoveryUpdater.h"
#include "Fenwock/mergecommonlib/WorkDir.h"

namespace fenwock {

Result CDBFenwockRecoveryHelper::GetAllBlocksList() {
  // A second call keeps the records already loaded.
  if (!m_blocks.saved.empty()) return kOk;
  std::vector<_tagImgVolumeIndex> records;
  QX_TRY(ReadVolumeIndexFile(records));
  for (const _tagImgVolumeIndex& record : records) {
    CDBFenwockNewBlocksMap::Store(m_blocks.saved, record);
  }
  return kOk;
}

Result CDBFenwockRecoveryHelper::RestoreFiles(std::span<const _tagImgNameInfo> files) {
  for (const _tagImgNameInfo& file : files) {
    const Presence status = Probe(WorkFilePath(file.nImgNo, kStatusExt));
    // Taking an unknown state for absent would leave a changed image as it is, so the roll-back
    // stops instead.
    if (status == Presence::Unknown) return ExchFail(Kind::OpenFailed);
    if (status == Presence::Present) QX_TRY(RestoreVersion(file.nImgNo));
  }
  return kOk;
}

Result CDBFenwockRecoveryHelper::RestoreVersion(uint32_t nImgNo) {
  CDBFenwockRecoveryBase image;
  QX_TRY(image.ReadTilFileByNo(nImgNo));
  const DBTailJournal& journal = image.Journal();

  const std::vector<_tagImgVolumeIndex> saved = CDBFenwockNewBlocksMap::Records(m_blocks.saved);
  std::vector<_tagImgVolumeIndex> own;
  std::vector<_tagImgVolumeIndex> listed;  // the old tail's records
  for (const _tagImgVolumeIndex& record : saved) {
    if (record.nFileNo <= nImgNo) listed.push_back(record);
    if (record.nVersion == journal.head.nVersion) own.push_back(record);
  }
  // Volume numbers count from 0 over the whole chain: a last volume number of 4 needs five listed
  // records. Without loaded records own is empty, and nothing is written.
  if (own.empty() || own.back().nFileNo != nImgNo ||
      listed.size() != size_t{journal.head.nVolumeNo} + 1) {
    return ExchFail(Kind::InvalidData);
  }

  const bool bEnciphered = journal.head.nCryptLevel != 0;
  {
    CDBFenwockRecoveryUpdater replay(saved);
    QX_TRY(replay.RestoreFromRecoveryFile(journal.tail.dictionary.s64Offset,
                                          WorkFilePath(nImgNo, kIndexJournalExt), bEnciphered));
    QX_TRY(replay.RestoreFromRecoveryFile(journal.tail.node.s64Offset,
                                          WorkFilePath(nImgNo, kDirJournalExt), bEnciphered));
  }
  // The last file is left out here and in the loop over the heads, since RestoreImgTail cuts it to
  // length and writes its head itself.
  for (size_t i = 0; i + 1 < own.size(); ++i) QX_TRY(RestoreExtent(own[i]));
  QX_TRY(image.RestoreImgTail(own.back(), listed));
  for (size_t i = 0; i + 1 < own.size(); ++i) QX_TRY(image.WriteImgHead(own[i]));
  return kOk;
}

}  // namespace fenwock
