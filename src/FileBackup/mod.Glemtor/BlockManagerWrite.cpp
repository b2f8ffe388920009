// The writing side of the block manager. Every block file that it finishes ends on the 4 KiB grid,
// and so does every trailer: padding fills (room - what follows) modulo 4096.
#include <cstring>

#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/Checksum.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Platform/System.h"
#include "Utility/Log.h"

namespace fenwock {

// Only a NoRoom failure, with a storage present and callbacks enabled, goes to the storage's retry
// request; every other failure is logged and handed back. A result of kOk from here tells
// WriteToCurrent to carry on with the bytes still left.
Result CFbImageBlockManager::HandleWriteError(Result code) {
  CFbImageBlock* pBlock = m_current.Get();
  WString text = Format(u"Failed to write (%s,err:%ld) image file.",
                        pBlock ? pBlock->FileName() : WString(u"No Image Usable"),
                        static_cast<uint32_t>(platform::LastError()));
  if (text.size() >= 1024) text = u"Error can not be described.";
  if (!m_storage || !m_bCallbacksEnabled || KindOf(code) != Kind::NoRoom) return FbLogged(code);
  const CImpersonation as(m_options.hUserToken);
  return m_storage.RequestRetry(m_bCloud ? CallBackCode::CloudFull : CallBackCode::DiskFull,
                                CodeOf(code), text);
}

// Counted data go out in pieces of at most m_nWriteUnit bytes, where 0 means no limit: with a unit
// of 4, 10 bytes are written as 4, 4 and 2. Uncounted (merge) data are offered whole.
Result CFbImageBlockManager::WriteToCurrent(ConstBytes data, bool bMeta, bool bCounted) {
  while (!data.empty()) {
    if (!m_current) return FbFail(Kind::NoCurrentFile);
    const size_t nPiece =
        m_nWriteUnit != 0 && bCounted ? std::min<size_t>(data.size(), m_nWriteUnit) : data.size();
    size_t nWritten = 0;
    const Result result = bCounted ? m_current->Write(data.first(nPiece), bMeta, nWritten)
                                   : m_current->WriteRaw(data.first(nPiece), bMeta, nWritten);
    // Bytes taken before a failure are dropped first, so that a retry resumes behind them and
    // writes none twice.
    data = data.subspan(nWritten);
    if (Failed(result)) QX_TRY(HandleWriteError(result));
  }
  return kOk;
}

// s64Size is what will follow the padding. With 10000 bytes of room and 1000 to follow, 9000
// modulo 4096 gives 808 zero bytes, and the room left after both is 8192, a whole number of grid
// units.
Result CFbImageBlockManager::Pad(int64_t s64Size, bool bMerge) {
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  m_current->EndPreamble();
  int64_t s64Pad = PadLength(m_current->Room(), s64Size);
  if (s64Pad == 0) return kOk;
  CFbBufferPool::Lease buffer = GetPoolBuffer();
  if (!buffer) return FbFail(Kind::CreationFailed);
  std::memset(buffer->data(), 0, static_cast<size_t>(s64Pad));
  return WriteToCurrent({buffer->data(), static_cast<size_t>(s64Pad)}, true, !bMerge);
}

Result CFbImageBlockManager::EnsureRoom(int64_t s64Length) {
  if (m_current && m_current->HasRoom(s64Length)) return kOk;
  if (m_current) {
    QX_TRY(PadBlock(0));
    QX_TRY(m_current->Flush());
    // The sum is closed only after the padding, which belongs to the block's bytes, and before
    // Release, after which the descriptor can no longer be reached through m_current.
    CCrc64Worker::EndBlock(m_current->Descriptor());
    QX_TRY(FbLogged(m_current->Close(false)));
    m_current.Release();
  }
  QX_TRY(NewMergeBlock(false));
  if (!m_current) return FbFail(Kind::General);
  // A length that does not fit even a fresh block can never be placed, so this fails instead of
  // opening block after block.
  return m_current->HasRoom(s64Length) ? kOk : FbFail(Kind::LargerThanBlock);
}

Result CFbImageBlockManager::Write(ConstBytes data, int64_t& s64Position, bool bMeta) {
  if (!m_storage) return FbFail(Kind::General);
  if (data.empty()) return MakeResult(Kind::InvalidArgument);
  QX_TRY(EnsureRoom(static_cast<int64_t>(data.size())));
  // Read after EnsureRoom, which may have switched to a new block with another logical start.
  s64Position = m_current->Descriptor().s64LogicalStart + m_current->Descriptor().s64DataLength;
  return WriteToCurrent(data, bMeta, true);
}

// Lets the caller build its data directly in the cache. The place is cleared first, so a failure
// leaves no range from an earlier call.
Result CFbImageBlockManager::PrepareWrite(size_t nLength, std::optional<Bytes>& place) {
  place = std::nullopt;
  if (!m_storage) return FbFail(Kind::General);
  if (nLength == 0) return MakeResult(Kind::InvalidArgument);
  QX_TRY(EnsureRoom(static_cast<int64_t>(nLength)));
  place = m_current->FreeCache();
  return kOk;
}

Result CFbImageBlockManager::WriteMeta(ConstBytes data) {
  int64_t s64Position = 0;
  return Write(data, s64Position, true);
}

// Without a current block this creates one, so merely asking for the position can open a file;
// GetWritePositionMerge fails instead.
Result CFbImageBlockManager::GetWritePosition(int64_t& s64Position) {
  QX_TRY(EnsureRoom(0));
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  s64Position = m_current->Descriptor().LogicalEnd();
  return kOk;
}

Result CFbImageBlockManager::GetWritePositionMerge(int64_t& s64Position) const {
  if (!m_current) return MakeResult(Kind::NoCurrentFile);
  s64Position = m_current->Header().s64LogicalStart + m_current->Descriptor().s64DataLength;
  return kOk;
}

}  // namespace fenwock
