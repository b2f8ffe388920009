// The tail of a run: room for it in the right file, and the tail itself with the heads.
#include <array>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/YmExchImgVolMgrMerge.h"

namespace fenwock {
namespace {

constexpr std::array<uint8_t, kExchGrid> kZeros{};

// A tail: its block, the records and the head copy.
constexpr int64_t TailSize(size_t nRecords) {
  return static_cast<int64_t>(nRecords * sizeof(_tagImgVolumeIndex) + sizeof(_tagExchTailBlock) +
                              sizeof(_tagExchImgHead));
}

}  // namespace

Result CYmExchImgVolMgrMerge::MakeRoomForTail(size_t nOtherRecords) {
  if (m_nCurrent == SIZE_MAX) {
    if (m_slots.empty()) QX_TRY(AppendSlot());
    QX_TRY(Enter(0));
  }
  size_t nLastExisting = SIZE_MAX;
  for (size_t i = 0; i < m_slots.size(); ++i) {
    if (m_slots[i].bExisting) nLastExisting = i;
  }
  while (nLastExisting != SIZE_MAX && m_nCurrent < nLastExisting) {
    QX_TRY(Leave());
    QX_TRY(Enter(m_nCurrent + 1));
  }
  if (!TailFits(m_s64Position, nOtherRecords)) {
    QX_TRY(Leave());
    if (m_nCurrent + 1 == m_slots.size()) QX_TRY(AppendSlot());
    QX_TRY(Enter(m_nCurrent + 1));
    if (!TailFits(m_s64Position, nOtherRecords)) return ExchFail(Kind::NoRoom);
  }
  Current().record.s64Used = m_s64Position;
  return kOk;
}

// A new image leaves room for one record more than its tail lists; the rewrite of an existing
// file needs room for the tail alone. A file that the rewrite found larger than the size limit,
// and has not written to, may grow up to the storage's own limit rather than give its tail to a
// new file.
bool CYmExchImgVolMgrMerge::TailFits(int64_t s64Position, size_t nOtherRecords) const {
  const size_t nRecords = nOtherRecords + m_slots.size();
  const bool bUpdate = m_state == State::Update;
  const int64_t s64Room = TailSize(bUpdate ? nRecords : nRecords + 1);
  const int64_t s64Capacity =
      bUpdate && s64Position > m_s64Capacity ? m_s64TailCapacity : m_s64Capacity;
  if (s64Position + s64Room <= s64Capacity) return true;
  return kExchDataStart + s64Room > m_s64Capacity && s64Position + s64Room <= m_s64TailCapacity;
}

Result CYmExchImgVolMgrMerge::WriteImgTail(const _tagExchTailBlock& tail,
                                           const std::vector<_tagImgVolumeIndex>& records) {
  VolumeSlot& slot = Current();
  const auto nPad = static_cast<size_t>(TailPadding(m_s64Position, records.size()));
  const int64_t s64TailAt = m_s64Position;
  if (nPad > 0) QX_TRY(WriteRaw(ConstBytes(kZeros).first(nPad)));
  QX_TRY(WriteRaw(BytesOf(tail)));
  for (const _tagImgVolumeIndex& record : records) QX_TRY(WriteRaw(BytesOf(record)));
  QX_TRY(WriteRaw(BytesOf(slot.head)));
  slot.record.s64Used = s64TailAt;
  QX_TRY(CloseCurrent());

  // Heads go last: until they are written the files still read as they did.
  for (VolumeSlot& existing : m_slots) {
    if (!existing.bExisting) continue;
    YmFileRef spFile = CreateYmFile(YmFileKind::ReadWrite, 0, m_pStorage);
    if (!spFile) return ExchFail(Kind::General);
    QX_TRY(spFile->Open(existing.path));
    SealHead(existing.head);
    Result result = spFile->WriteAt(0, BytesOf(existing.head));
    if (!Failed(result)) result = spFile->Flush();
    const Result closedHead = spFile->Close();
    QX_TRY(result);
    QX_TRY(closedHead);
  }
  return kOk;
}

}  // namespace fenwock
