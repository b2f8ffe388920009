// Rewriting the end of an existing image in place. The streams are rewritten from the start of the
// data-index-check stream; a block that is not the last keeps its data length, so the rewrite runs
// on into the next block of the image, and past the last block into a new ".M" file.
#include <algorithm>
#include <cstring>

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Utility/Log.h"

namespace fenwock {

Result CFbImageBlockManager::SelectBlockAt(int64_t s64Offset) {
  CRefHolder<CFbImageBlock> block;
  QX_TRY(SelectBlock(s64Offset, block, true));
  return block ? kOk : FbFail(Kind::SwitchFailed);
}

Result CFbImageBlockManager::SetCurrentRoom(int64_t s64Room) {
  if (!m_current || s64Room < 0) return FbFail(Kind::General);
  m_current->SetRoom(s64Room);
  return kOk;
}

Result CFbImageBlockManager::SeekCurrentBlock(int64_t s64FileOffset) {
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  return FbLogged(m_current->Seek(s64FileOffset));
}

Result CFbImageBlockManager::ReadRunMerge(int64_t s64Offset, Bytes buffer) {
  for (;;) {
    CRefHolder<CFbImageBlock> block;
    Result result = SelectBlock(s64Offset, block, true);
    size_t nRead = 0;
    if (!Failed(result)) result = block->ReadWithin(s64Offset, buffer, nRead);
    if (!Failed(result) && nRead != buffer.size()) result = MakeResult(Kind::ReadFailed);
    if (!Failed(result)) return kOk;
    if (KindOf(result) == Kind::SwitchFailed || KindOf(result) == Kind::InvalidData) {
      return result;
    }
    QX_TRY(HandleReadError(block.Get(), result));
  }
}

void CFbImageBlockManager::WillReadMerge(int64_t s64Offset, int64_t s64Length) {
  const CAutoLock lock(m_blockLock);
  if (m_current) m_current->WillRead(s64Offset, s64Length);
}

const CFbImageBlock* CFbImageBlockManager::FindBlock(int64_t s64Offset) const {
  const auto found = std::ranges::partition_point(
      m_blocks,
      [&](const CRefHolder<CFbImageBlock>& block) { return block->Contains(s64Offset) > 0; });
  return found != m_blocks.end() && (*found)->Contains(s64Offset) == 0 ? found->Get() : nullptr;
}

Result CFbImageBlockManager::AdvanceMergeBlock() {
  QX_TRY(PadBlockMerge(0));
  QX_TRY(m_current->Flush());
  const uint32_t nFileNo = m_current->Descriptor().nFileNo;
  CRefHolder<CFbImageBlock> next;
  for (const CRefHolder<CFbImageBlock>& block : m_blocks) {
    if (block->Descriptor().nFileNo > nFileNo) {
      next = block;
      break;
    }
  }
  if (!next) {
    // The image grows: the current block is no longer its last.
    const _tagImgBlockIndex& descriptor = m_current->Descriptor();
    _tagImgNameInfo info{descriptor.nBlockIndex, descriptor.nFileNo, {}};
    if (!info.szPath.Assign(m_current->FileName()) || !AddRewrittenImgName(info)) {
      return FbFail(Kind::CreationFailed);
    }
    // What lay beyond, an old trailer among it, must not make the file look like a last one. Cut
    // before reading the records, which moves the file's position.
    QX_TRY(m_current->SetEndOfFile());
    QX_TRY(m_current->Flush());
    m_records.clear();
    QX_TRY(FbLogged(m_current->ReadAddiList(m_records)));
    QX_TRY(FbLogged(m_current->Close(false)));
    m_header = m_current->Header();
    return NewMergeBlock(true);
  }
  QX_TRY(FbLogged(m_current->Close(false)));
  m_current = next;
  if (next->GetState() == CFbImageBlock::State::Listed) QX_TRY(OpenListedBlock(*next));
  m_s64SplitSize = next->FileSize();
  next->SetSavedDataLength(next->Descriptor().s64DataLength);
  next->Descriptor().s64DataLength = 0;
  QX_TRY(next->Seek(next->MetaLength()));
  if (next != m_blocks.back()) {
    next->SetRoom(next->SavedDataLength());
    return kOk;
  }
  int64_t s64Split = 0;
  QX_TRY(RequestSplitSize(s64Split));
  m_s64SplitSize = s64Split;
  next->SetRoom(RoundDownToGrid(s64Split) - next->MetaLength());
  return next->Room() < 0 ? FbFail(Kind::InvalidData) : kOk;
}

Result CFbImageBlockManager::EnsureRoomMerge(int64_t s64Length) {
  if (!m_current) return FbFail(Kind::General);
  if (m_current->HasRoom(s64Length)) return kOk;
  while (!m_current->HasRoom(s64Length)) {
    const bool bLast = m_current == m_blocks.back();
    QX_TRY(AdvanceMergeBlock());
    if (bLast) break;  // a new block has all the room that a block can have
  }
  return m_current->HasRoom(s64Length) ? kOk : FbFail(Kind::LargerThanBlock);
}

Result CFbImageBlockManager::WriteMerge(ConstBytes data, int64_t& s64Position, bool bMeta) {
  if (!m_storage) return FbFail(Kind::General);
  bool bFirst = true;
  while (!data.empty()) {
    if (!m_current) return FbFail(Kind::NoCurrentFile);
    // Moves on before the piece is cut, so that a full block never takes an empty piece.
    if (m_current->Room() <= 0) {
      QX_TRY(AdvanceMergeBlock());
      continue;
    }
    const size_t nPiece = std::min<size_t>(data.size(), static_cast<size_t>(m_current->Room()));
    if (bFirst) QX_TRY(GetWritePositionMerge(s64Position));
    bFirst = false;
    QX_TRY(WriteToCurrent(data.first(nPiece), bMeta, false));
    data = data.subspan(nPiece);
  }
  return kOk;
}

Result CFbImageBlockManager::WriteMetaMerge(ConstBytes data) {
  int64_t s64Position = 0;
  return WriteMerge(data, s64Position, true);
}

Result CFbImageBlockManager::RewindToDataIndexStream() {
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  m_bGrown = false;
  const int64_t s64Start = Descriptor(FbStream::DataIndexCheck).s64Start;
  QX_TRY(SelectBlockAt(s64Start));
  CFbImageBlock& block = *m_current;
  block.SetSavedDataLength(block.Descriptor().s64DataLength);
  const int64_t s64Data = s64Start - block.Header().s64LogicalStart;
  block.Descriptor().s64DataLength = s64Data;
  if (block.IsComplete()) {
    int64_t s64Split = 0;
    QX_TRY(RequestSplitSize(s64Split));
    m_s64SplitSize = s64Split;
    const int64_t s64Room = RoundDownToGrid(s64Split) - block.MetaLength() - s64Data;
    if (s64Room < 0) return FbFail(Kind::NoRoom);  // the file is larger than the storage allows
    QX_TRY(SetCurrentRoom(s64Room));
  } else {
    m_s64SplitSize = block.FileSize();
    if (block.SavedDataLength() - s64Data < 0) return FbFail(Kind::InvalidData);
    block.SetRoom(block.SavedDataLength() - s64Data);
  }
  return SeekCurrentBlock(block.MetaLength() + s64Data);
}

Result CFbImageBlockManager::ReopenLastBlock() {
  if (m_blocks.empty()) return FbFail(Kind::General);
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  bool bFromCurrent = false;
  for (CRefHolder<CFbImageBlock>& block : m_blocks) {
    bFromCurrent = bFromCurrent || block == m_current;
    if (!bFromCurrent) continue;
    _tagImgBlockIndex& descriptor = block->Descriptor();
    descriptor.s64DataLength = std::max(descriptor.s64DataLength, block->SavedDataLength());
    if (block == m_blocks.back() || block != m_current) continue;
    QX_TRY(block->Flush());
    QX_TRY(FbLogged(block->Close(false)));
    m_current.Release();
  }
  CRefHolder<CFbImageBlock> last = m_blocks.back();
  if (m_current != last) {
    m_current = last;
    if (last->GetState() != CFbImageBlock::State::Opened &&
        last->GetState() != CFbImageBlock::State::Created) {
      QX_TRY(OpenListedBlock(*last));
    }
  }
  // The room is worked out anew, also for a block that was current already.
  int64_t s64Split = 0;
  QX_TRY(RequestSplitSize(s64Split));
  m_s64SplitSize = s64Split;
  const int64_t s64Data = last->Descriptor().s64DataLength;
  const int64_t s64Room = RoundDownToGrid(s64Split) - last->MetaLength() - s64Data;
  if (s64Room < 0) return FbFail(Kind::InvalidData);
  last->SetRoom(s64Room);
  return SeekCurrentBlock(last->MetaLength() + s64Data);
}

}  // namespace fenwock
