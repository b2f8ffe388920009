// Reading across block files: the block that holds an offset becomes the one open file, asked of
// the storage when it was not open yet, and a failed read is offered to the storage for a retry.
#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Utility/Log.h"

namespace fenwock {

void CFbImageBlockManager::DropCurrent() {
  if (m_current) Ignore(m_current->Close(true));
  m_current.Release();
}

Result CFbImageBlockManager::OpenListedBlock(CFbImageBlock& block) {
  if (!m_storage) return FbFail(Kind::NoOutPointer);
  const uint32_t nIndex = block.Descriptor().nBlockIndex;
  WString path;
  {
    const CImpersonation as(m_options.hUserToken);
    LogFailure(u"Glemtor : CallBack for getting next image file(%ld).\n", nIndex);
    QX_TRY(m_storage.RequestPath(nIndex, m_basePath.empty() ? m_imagePath : m_basePath, path));
  }
  QX_TRY(block.Open(path));
  return block.SetCodecAndKey(m_passwordDigest);
}

Result CFbImageBlockManager::SelectBlock(int64_t s64Offset, CRefHolder<CFbImageBlock>& block,
                                         bool bAllowSwitch) {
  const CAutoLock lock(m_blockLock);
  if (m_current && m_current->GetState() == CFbImageBlock::State::Closed) m_current.Release();
  if (m_current) {
    if (m_current->Contains(s64Offset) == 0) {
      block = m_current;
      return kOk;
    }
    if (!bAllowSwitch) return kOk;
    DropCurrent();
  }
  size_t nLow = 0;
  size_t nHigh = m_blocks.size();
  while (nLow < nHigh) {
    const size_t nMiddle = (nLow + nHigh) / 2;
    const int nWhere = m_blocks[nMiddle]->Contains(s64Offset);
    if (nWhere == 0) {
      m_current = m_blocks[nMiddle];
      break;
    }
    if (nWhere < 0) {
      nHigh = nMiddle;
    } else {
      nLow = nMiddle + 1;
    }
  }
  if (!m_current) return ReportFoundError(MakeResult(Kind::SwitchFailed));
  if (m_current->GetState() == CFbImageBlock::State::Listed) {
    if (const Result result = OpenListedBlock(*m_current); Failed(result)) {
      m_current.Release();
      return result;
    }
  }
  block = m_current;
  return kOk;
}

Result CFbImageBlockManager::HandleReadError(CFbImageBlock* pBlock, Result code) {
  WString text = Format(u"Failed to read (%s,err:%ld) image file.",
                        pBlock ? pBlock->FileName() : WString(u"No Image Usable"),
                        static_cast<uint32_t>(platform::LastError()));
  if (text.size() >= 1024) text = u"Error can not be described.";
  {
    const CAutoLock lock(m_blockLock);
    if (pBlock) Ignore(pBlock->Close(true));
    DropCurrent();
  }
  if (!m_storage || !pBlock) return code;
  const Kind kind = KindOf(code);
  if (!pBlock->ReadRetry() || !m_bCallbacksEnabled ||
      (kind != Kind::ReadFailed && kind != Kind::CreateFailed)) {
    return code;
  }
  const CImpersonation as(m_options.hUserToken);
  const Result answer = m_storage.RequestRetry(CallBackCode::ReadFailed, 0, text);
  pBlock->SetReadRetry(answer == kOk);
  return answer;
}

Result CFbImageBlockManager::Read(int64_t s64Offset, Bytes buffer, size_t& nRead) {
  nRead = 0;
  while (nRead < buffer.size()) {
    CRefHolder<CFbImageBlock> block;
    Result result = SelectBlock(s64Offset, block, true);
    size_t nGot = 0;
    if (!Failed(result)) {
      const _tagImgBlockIndex& descriptor = block->Descriptor();
      const auto s64Left = descriptor.LogicalEnd() - s64Offset;
      const size_t nStep = std::min(buffer.size() - nRead, static_cast<size_t>(s64Left));
      result = block->ReadAt(s64Offset, buffer.subspan(nRead, nStep), nGot);
      // A block file that ends early would otherwise be read again and again.
      if (!Failed(result) && nGot == 0) result = MakeResult(Kind::ReadFailed);
    }
    if (Failed(result)) {
      if (KindOf(result) == Kind::SwitchFailed) return result;
      QX_TRY(HandleReadError(block.Get(), result));
      continue;
    }
    nRead += nGot;
    s64Offset += static_cast<int64_t>(nGot);
  }
  return kOk;
}

}  // namespace fenwock
