/*
 * Reads one image's tail journal and writes from it the end of the version's last file and the
 * heads of its files. ReadTilFileByNo has to succeed first, as both writers take their bytes from
 * the journal it keeps.
 */
#include "Fenwock/Database/DBRecoveryBase.h"

#include <array>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBRecoveryFiles.h"
#include "Fenwock/mergecommonlib/ItemsFile.h"
#include "Fenwock/mergecommonlib/WorkDir.h"

namespace fenwock {
namespace {

constexpr std::array<uint8_t, kExchGrid> kZeros{};

}  // namespace

Result CDBFenwockRecoveryBase::ReadTilFileByNo(uint32_t nImgNo) {
  std::vector<DBTailJournal> read;
  QX_TRY(ExchLogged(CItemsFileT<DBTailJournal>(WorkFilePath(nImgNo, kTailExt)).ReadEx(read)));
  if (read.size() != 1) return ExchFail(Kind::InvalidData);
  // The file carries no checksum of its own: an offset no chain reaches is damage.
  const DBTailJournal& journal = read.front();
  for (const int64_t s64Offset : {journal.s64TailOffset, journal.s64DictionaryEnd}) {
    if (s64Offset < -kExchMaxLogical || s64Offset > kExchMaxLogical) {
      return ExchFail(Kind::InvalidData);
    }
  }
  // Kept only after the checks, so a refused file leaves the journal held before.
  m_journal = journal;
  return kOk;
}

Result CDBFenwockRecoveryBase::RestoreImgTail(const _tagImgVolumeIndex& last,
                                              const std::vector<_tagImgVolumeIndex>& listed) const {
  // Turns the logical offset into a file position: a tail at 9000 in a volume that starts at 5000
  // belongs at 4000.
  const int64_t s64TailAt = m_journal.s64TailOffset - last.s64StartOffset;
  if (s64TailAt < kExchDataStart) return ExchFail(Kind::InvalidData);
  YmFileRef spFile;
  QX_TRY(OpenForUpdate(last.nFileNo, spFile));
  // The padding depends on the number of records as well as the position, so listed must be the
  // same set that is written below.
  const auto nPad = static_cast<size_t>(TailPadding(s64TailAt, listed.size()));
  QX_TRY(spFile->WriteAt(s64TailAt, ConstBytes(kZeros).first(nPad)));
  QX_TRY(spFile->WriteAll(BytesOf(m_journal.tail)));
  for (const _tagImgVolumeIndex& record : listed) QX_TRY(spFile->WriteAll(BytesOf(record)));
  QX_TRY(spFile->WriteAll(BytesOf(m_journal.head)));
  // Cuts off whatever the update wrote beyond the old end. The writes above run on from one
  // another up to this point, so the head at position 0 must wait until after the cut.
  QX_TRY(spFile->SetEnd());
  QX_TRY(spFile->WriteAt(0, BytesOf(m_journal.head)));
  return FlushAndClose(*spFile);
}

Result CDBFenwockRecoveryBase::WriteImgHead(const _tagImgVolumeIndex& record) const {
  _tagExchImgHead head = m_journal.head;
  head.nVolumeNo = record.nVolumeNo;
  head.nFileNo = record.nFileNo;
  head.s64StartOffset = record.s64StartOffset;
  // The number and start fields differ from the journalled head, so its checksum has to be made
  // anew.
  SealHead(head);
  YmFileRef spFile;
  QX_TRY(OpenForUpdate(record.nFileNo, spFile));
  QX_TRY(spFile->WriteAt(0, BytesOf(head)));
  return FlushAndClose(*spFile);
}

}  // namespace fenwock
