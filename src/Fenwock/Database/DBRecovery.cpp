#include "Fenwock/Database/DBRecovery.h"

#include <array>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBImageParam.h"
#include "Fenwock/Database/DBJournal.h"
#include "Fenwock/Database/DBRecoveryFiles.h"
#include "Fenwock/Database/DBRecoveryUpdater.h"
#include "Fenwock/mergecommonlib/WorkDir.h"

namespace fenwock {
namespace {

constexpr std::array<uint8_t, kExchGrid> kZeros{};

Result WriteHead(uint32_t nImgNo, const _tagExchImgHead& head) {
  YmFileRef spFile;
  QX_TRY(OpenForUpdate(nImgNo, spFile));
  QX_TRY(spFile->WriteAt(0, BytesOf(head)));
  return FlushAndClose(*spFile);
}

// A volume that the update had grown or cut gets its old extent back.
Result RestoreExtent(const _tagImgVolumeIndex& record) {
  YmFileRef spFile;
  QX_TRY(OpenForUpdate(record.nFileNo, spFile));
  const int64_t s64Size = RoundUpToGrid(record.s64Used);
  if (spFile->GetSize() != s64Size) {
    QX_TRY(spFile->Seek(s64Size, SeekOrigin::Begin));
    QX_TRY(spFile->SetEnd());
  }
  return FlushAndClose(*spFile);
}

}  // namespace

Result CDBFenwockRecoveryHelper::GetAllBlocksList() {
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
    if (status == Presence::Unknown) return ExchFail(Kind::OpenFailed);
    if (status == Presence::Present) QX_TRY(RestoreVersion(file.nImgNo));
  }
  return kOk;
}

Result CDBFenwockRecoveryHelper::RestoreVersion(uint32_t nImgNo) {
  DBTailJournal journal{};
  std::vector<DBTailJournal> read;
  QX_TRY(ExchLogged(CItemsFileT<DBTailJournal>(WorkFilePath(nImgNo, kTailExt)).ReadEx(read)));
  if (read.size() != 1) return ExchFail(Kind::InvalidData);
  journal = read.front();

  const std::vector<_tagImgVolumeIndex> saved = CDBFenwockNewBlocksMap::Records(m_blocks.saved);
  std::vector<_tagImgVolumeIndex> own;
  std::vector<_tagImgVolumeIndex> listed;  // the old tail's records
  for (const _tagImgVolumeIndex& record : saved) {
    if (record.nFileNo <= nImgNo) listed.push_back(record);
    if (record.nVersion == journal.head.nVersion) own.push_back(record);
  }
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
  for (size_t i = 0; i + 1 < own.size(); ++i) QX_TRY(RestoreExtent(own[i]));

  // The tail goes back where it began, with the records of the chain as it was.
  const _tagImgVolumeIndex& last = own.back();
  const int64_t s64TailAt = journal.s64TailOffset - last.s64StartOffset;
  if (s64TailAt < kExchDataStart) return ExchFail(Kind::InvalidData);
  YmFileRef spFile;
  QX_TRY(OpenForUpdate(nImgNo, spFile));
  const auto nPad = static_cast<size_t>(TailPadding(s64TailAt, listed.size()));
  QX_TRY(spFile->WriteAt(s64TailAt, ConstBytes(kZeros).first(nPad)));
  QX_TRY(spFile->WriteAll(BytesOf(journal.tail)));
  for (const _tagImgVolumeIndex& record : listed) QX_TRY(spFile->WriteAll(BytesOf(record)));
  QX_TRY(spFile->WriteAll(BytesOf(journal.head)));
  QX_TRY(spFile->SetEnd());
  QX_TRY(spFile->WriteAt(0, BytesOf(journal.head)));
  QX_TRY(FlushAndClose(*spFile));

  // The other files of the version differ from its last one only in where they lie.
  for (size_t i = 0; i + 1 < own.size(); ++i) {
    _tagExchImgHead head = journal.head;
    head.nVolumeNo = own[i].nVolumeNo;
    head.nFileNo = own[i].nFileNo;
    head.s64StartOffset = own[i].s64StartOffset;
    SealHead(head);
    QX_TRY(WriteHead(own[i].nFileNo, head));
  }
  return kOk;
}

}  // namespace fenwock
