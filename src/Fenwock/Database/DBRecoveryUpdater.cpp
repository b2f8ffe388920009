/*
 * Walks a journal chunk by chunk and finds, for each 16-byte head and each payload, the volume and
 * file position it belongs to. One loop, Replay, serves three walks: Write puts the bytes back,
 * Place only counts offsets, and Match compares. CopyRecoveryData advances the logical offset that
 * Replay carries from piece to piece. Volume files are opened on first use and kept until
 * destruction, and the records are held by reference, so they must outlive the object.
 */
#include "Fenwock/Database/DBRecoveryUpdater.h"

#include <algorithm>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBRecoveryFiles.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "crypto/ImagePassword.h"

namespace fenwock {

CDBFenwockRecoveryUpdater::~CDBFenwockRecoveryUpdater() {
  for (auto& [nIndex, spFile] : m_files) Ignore(spFile->Close());
}

Result CDBFenwockRecoveryUpdater::RestoreFromRecoveryFile(int64_t s64Offset,
                                                          const WString& journalPath,
                                                          bool bEnciphered) {
  int64_t s64End = 0;
  return Replay(s64Offset, journalPath, bEnciphered, Walk::Write, s64End);
}

Result CDBFenwockRecoveryUpdater::PlaceRecoveryFile(int64_t s64Offset, const WString& journalPath,
                                                    bool bEnciphered, int64_t& s64End) {
  return Replay(s64Offset, journalPath, bEnciphered, Walk::Place, s64End);
}

Result CDBFenwockRecoveryUpdater::MatchRecoveryFile(int64_t s64Offset, const WString& journalPath,
                                                    bool bEnciphered, bool& bHeld) {
  // The walk only ever clears the flag, so it is set anew here; bHeld stays untouched when the
  // walk fails.
  m_bHeld = true;
  int64_t s64End = 0;
  QX_TRY(Replay(s64Offset, journalPath, bEnciphered, Walk::Match, s64End));
  bHeld = m_bHeld;
  return kOk;
}

Result CDBFenwockRecoveryUpdater::Replay(int64_t s64Offset, const WString& journalPath,
                                         bool bEnciphered, Walk walk, int64_t& s64End) {
  // An absent journal leaves the end at the start offset. After a full walk it is one past the
  // last piece.
  s64End = s64Offset;
  if (Probe(journalPath) == Presence::Absent) return kOk;
  YmFileRef spJournal = CreateYmFile(YmFileKind::ReadOnly);
  if (!spJournal) return ExchFail(Kind::General);
  QX_TRY(spJournal->Open(journalPath));
  const int64_t s64Size = spJournal->GetSize();
  if (s64Size < 0) return ExchFail(Kind::ReadFailed);  // not a journal without chunks
  std::vector<uint8_t> payload(kExchWorkBufferSize);
  for (int64_t s64At = 0; s64At < s64Size;) {
    _tagExchChunkHead head{};
    QX_TRY(spJournal->ReadExact(s64At, WritableBytesOf(head)));
    const size_t nPadded = bEnciphered ? AlignCipherLength(head.nStoredLength) : head.nStoredLength;
    // The length is checked against the buffer and the journal's end before it sizes the span
    // below.
    if (!IsChunkHeadSealed(head) || nPadded == 0 || nPadded > payload.size() ||
        s64At + 16 + static_cast<int64_t>(nPadded) > s64Size) {
      return ExchFail(Kind::InvalidData);
    }
    const Bytes stored = Bytes(payload).first(nPadded);
    if (walk != Walk::Place) QX_TRY(spJournal->ReadExact(s64At + 16, stored));
    QX_TRY(CopyRecoveryData(s64Offset, BytesOf(head), walk));
    QX_TRY(CopyRecoveryData(s64Offset, stored, walk));
    s64At += 16 + static_cast<int64_t>(nPadded);
  }
  Ignore(spJournal->Close());
  s64End = s64Offset;
  if (walk != Walk::Write) return kOk;
  for (auto& [nIndex, spFile] : m_files) QX_TRY(spFile->Flush());
  return kOk;
}

Result CDBFenwockRecoveryUpdater::CopyRecoveryData(int64_t& s64Offset, ConstBytes piece,
                                                   Walk walk) {
  const auto s64Length = static_cast<int64_t>(piece.size());
  for (;;) {
    const auto holder = std::ranges::find_if(m_records, [&](const _tagImgVolumeIndex& record) {
      return record.s64StartOffset <= s64Offset && s64Offset < record.End();
    });
    if (holder == m_records.end()) return ExchFail(Kind::InvalidData);
    if (s64Offset == holder->s64StartOffset) s64Offset += kExchDataStart;
    // A piece is never split. In a volume of 0 to 1000, 16 bytes at 990 would end at 1006, so the
    // offset moves to 1000 and the next turn looks for the volume that holds it.
    if (s64Offset + s64Length > holder->End()) {
      // The skip over the volume's start may already have passed End(), so the offset must not go
      // back.
      s64Offset = std::max(s64Offset, holder->End());
      continue;
    }
    if (walk == Walk::Place) {
      s64Offset += s64Length;
      return kOk;
    }
    const auto nIndex = static_cast<size_t>(holder - m_records.begin());
    YmFileRef& spFile = m_files[nIndex];
    if (!spFile)
      QX_TRY(OpenImage(holder->nFileNo,
                       walk == Walk::Write ? YmFileKind::ReadWrite : YmFileKind::ReadOnly, spFile));
    const int64_t s64InFile = s64Offset - holder->s64StartOffset;
    s64Offset += s64Length;
    if (walk == Walk::Write) return spFile->WriteAt(s64InFile, piece);
    // A file cut shorter than the piece holds none of it.
    std::vector<uint8_t> held(piece.size());
    // Once one piece differs, the later reads are skipped; a failed read counts as a difference,
    // not as an error.
    m_bHeld =
        m_bHeld && !Failed(spFile->ReadExact(s64InFile, held)) && std::ranges::equal(held, piece);
    return kOk;
  }
}

}  // namespace fenwock
