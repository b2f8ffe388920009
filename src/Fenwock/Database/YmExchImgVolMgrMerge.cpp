/*
 * Places pieces of data whole into a sequence of volume files, moving to the next volume when one
 * is full. WriteData asks GetNextVolume for a place, which may leave the current volume, append a
 * slot and enter it, and then WriteRaw stores the bytes. The current index, the position and the
 * open file describe the same volume and change together. A run over existing volumes needs
 * AddExisting and then BeginAt; a run of new files starts with its first piece.
 */
#include "Fenwock/Database/YmExchImgVolMgrMerge.h"

#include <algorithm>
#include <array>

#include "ExchangeBackup/ImageProc/ExchLog.h"

namespace fenwock {
namespace {

constexpr std::array<uint8_t, kExchGrid> kZeros{};

}  // namespace

// Rounding the limit down to the grid leaves room for padding: a limit of 10000 gives 8192 on a 4
// KiB grid, and a position up to 8192 never pads beyond it.
CYmExchImgVolMgrMerge::CYmExchImgVolMgrMerge(int64_t s64SizeLimit,
                                             const _tagExchTaskBlock& taskBlock, NextSlot nextSlot,
                                             const CStorageClient* pStorage)
    : m_s64Capacity(RoundDownToGrid(s64SizeLimit)),
      m_taskBlock(taskBlock),
      m_nextSlot(std::move(nextSlot)),
      m_pStorage(pStorage) {}

CYmExchImgVolMgrMerge::~CYmExchImgVolMgrMerge() {
  if (m_spFile) Ignore(m_spFile->Close());
}

void CYmExchImgVolMgrMerge::AddExisting(VolumeSlot slot) {
  slot.bExisting = true;
  m_slots.push_back(std::move(slot));
  m_state = State::Update;
}

Result CYmExchImgVolMgrMerge::BeginAt(int64_t s64Position) {
  if (m_state != State::Update || s64Position < kExchDataStart) {
    return ExchFail(Kind::InvalidArgument);
  }
  // Enter puts the position and used length back to the start of the data, so both are set to the
  // requested position only after it.
  QX_TRY(Enter(0));
  m_s64Position = s64Position;
  Current().record.s64Used = s64Position;
  return kOk;
}

Result CYmExchImgVolMgrMerge::Enter(size_t nIndex) {
  VolumeSlot& slot = m_slots[nIndex];
  // The start depends on the final used length of the volume before, so that one has to be left
  // first. The first volume keeps the start it was given.
  if (nIndex > 0 && m_nCurrent != SIZE_MAX) {
    slot.record.s64StartOffset = m_slots[nIndex - 1].record.End();
    slot.head.s64StartOffset = slot.record.s64StartOffset;
  }
  m_nCurrent = nIndex;
  m_s64Position = kExchDataStart;
  slot.record.s64Used = kExchDataStart;
  slot.record.u64DataCrc = 0;
  SealHead(slot.head);
  m_spFile =
      CreateYmFile(slot.bExisting ? YmFileKind::ReadWrite : YmFileKind::Cache, 0, m_pStorage);
  if (!m_spFile) return ExchFail(Kind::General);
  QX_TRY(m_spFile->Open(slot.path));
  if (slot.bExisting) return kOk;
  QX_TRY(m_spFile->WriteAll(BytesOf(slot.head)));
  return m_spFile->WriteAll(BytesOf(m_taskBlock));
}

// Leaves the used length alone, which lets Leave write padding through it without counting the
// padding.
Result CYmExchImgVolMgrMerge::WriteRaw(ConstBytes data) {
  if (Current().bExisting) {
    QX_TRY(m_spFile->WriteAt(m_s64Position, data));
  } else {
    QX_TRY(m_spFile->WriteAll(data));
  }
  m_s64Position += static_cast<int64_t>(data.size());
  return kOk;
}

Result CYmExchImgVolMgrMerge::Leave() {
  VolumeSlot& slot = Current();
  slot.record.s64Used = m_s64Position;
  const auto nPad = static_cast<size_t>(RoundUpToGrid(m_s64Position) - m_s64Position);
  if (nPad > 0) QX_TRY(WriteRaw(ConstBytes(kZeros).first(nPad)));
  return CloseCurrent();
}

Result CYmExchImgVolMgrMerge::CloseCurrent() {
  VolumeSlot& slot = Current();
  slot.record.u64Written = static_cast<uint64_t>(m_s64Position);
  if (slot.bExisting) {
    // Where the run stopped, not where the file's position happens to be: a volume that the run
    // leaves before writing to it has not been moved to.
    QX_TRY(m_spFile->Seek(m_s64Position, SeekOrigin::Begin));
    QX_TRY(m_spFile->SetEnd());
  }
  QX_TRY(m_spFile->Flush());
  // The file is released even when closing fails, so the destructor does not close it a second
  // time.
  const Result result = m_spFile->Close();
  m_spFile.Release();
  return result;
}

Result CYmExchImgVolMgrMerge::AppendSlot() {
  VolumeSlot slot;
  QX_TRY(m_nextSlot(m_slots.empty() ? nullptr : &m_slots.back(), slot));
  slot.bExisting = false;
  if (!m_slots.empty()) {
    slot.record.s64StartOffset = m_slots.back().record.End();
    slot.head.s64StartOffset = slot.record.s64StartOffset;
  }
  m_slots.push_back(std::move(slot));
  return kOk;
}

// Finds a place but does not claim it: until something is written, the next call gives the same
// offset. A piece too large for an empty volume fails before anything changes. With a capacity of
// 8192 and a position of 8000, 192 bytes still fit, while 300 go to the next volume. A length of 0
// just opens the first volume if none is open.
Result CYmExchImgVolMgrMerge::GetNextVolume(int64_t s64Length, int64_t& s64Offset) {
  if (kExchDataStart + s64Length > m_s64Capacity) return ExchFail(Kind::NoRoom);
  if (m_nCurrent == SIZE_MAX) {
    if (m_slots.empty()) QX_TRY(AppendSlot());
    QX_TRY(Enter(0));
  } else if (m_s64Position + s64Length > m_s64Capacity) {
    QX_TRY(Leave());
    if (m_nCurrent + 1 == m_slots.size()) QX_TRY(AppendSlot());
    QX_TRY(Enter(m_nCurrent + 1));
  }
  s64Offset = Current().record.s64StartOffset + m_s64Position;
  return kOk;
}

Result CYmExchImgVolMgrMerge::PrepareData(size_t nLength, std::optional<Bytes>& place) {
  place = std::nullopt;
  int64_t s64Offset = 0;
  QX_TRY(GetNextVolume(static_cast<int64_t>(nLength), s64Offset));
  // Existing volumes are written at explicit positions, not through a cache, so the caller gets no
  // place and has to bring its own buffer.
  if (Current().bExisting) return kOk;
  place = m_spFile->FreeCache(m_s64Capacity - m_s64Position);
  return kOk;
}

Result CYmExchImgVolMgrMerge::WriteData(ConstBytes data, int64_t* ps64Offset) {
  int64_t s64Offset = 0;
  QX_TRY(GetNextVolume(static_cast<int64_t>(data.size()), s64Offset));
  QX_TRY(WriteRaw(data));
  Current().record.s64Used = m_s64Position;
  if (ps64Offset) *ps64Offset = s64Offset;
  return kOk;
}

}  // namespace fenwock
