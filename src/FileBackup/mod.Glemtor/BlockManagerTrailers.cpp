// The trailers: the stream descriptors, one record for each block of the list and the header
// again, after padding so that the file ends on the grid. A new image gets one from its writer; an
// image rewritten in place gets one after its rewritten streams.
#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Utility/Log.h"
#include "crypto/Crc.h"

namespace fenwock {

Result CFbImageBlockManager::EnsureRoomForTrailer(size_t nExtraBlocks) {
  for (;;) {
    const int64_t s64Trailer = TrailerSize(m_blocks.size() + nExtraBlocks);
    if (m_current && m_current->HasRoom(s64Trailer)) return kOk;
    QX_TRY(EnsureRoom(s64Trailer));
  }
}

Result CFbImageBlockManager::WriteTrailerRecords(bool bMerge) {
  const auto write = [&](ConstBytes data) { return WriteToCurrent(data, true, !bMerge); };
  QX_TRY(write({reinterpret_cast<const uint8_t*>(m_streams), kFbStreamDescriptorsSize}));
  for (CRefHolder<CFbImageBlock>& block : m_blocks) {
    SealBlockIndex(block->Descriptor());
    QX_TRY(write(BytesOf(block->Descriptor())));
  }
  return kOk;
}

Result CFbImageBlockManager::WriteBlockTable(const FbBlockList* pBlocks) {
  if (pBlocks) m_blocks = *pBlocks;
  // A new block for the trailer lengthens the list, and so the trailer.
  QX_TRY(EnsureRoomForTrailer(0));
  const int64_t s64Trailer = TrailerBytes();
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  QX_TRY(PadBlock(s64Trailer));
  QX_TRY(WriteTrailerRecords(false));
  QX_TRY(WriteToCurrent(BytesOf(m_current->Header()), true, true));
  QX_TRY(m_current->Flush());
  return CloseCurrentBlock();
}

Result CFbImageBlockManager::CloseCurrentBlock() {
  const CAutoLock lock(m_blockLock);
  if (!m_current) return kOk;
  const Result result = m_current->Close(false);
  m_current.Release();
  return FbLogged(result);
}

Result CFbImageBlockManager::WriteDescriptorTables() {
  for (;;) {
    QX_TRY(EnsureRoomMerge(TrailerBytes()));
    if (m_current->HasRoom(TrailerBytes())) break;  // a new block lengthens the list
  }
  const int64_t s64Trailer = TrailerBytes();
  QX_TRY(PadBlockMerge(s64Trailer));
  return WriteTrailerRecords(true);
}

Result CFbImageBlockManager::WriteClosingHeader() {
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  QX_TRY(WriteToCurrent(BytesOf(m_current->Header()), true, false));
  QX_TRY(m_current->Flush());
  QX_TRY(m_current->SetEndOfFile());
  QX_TRY(m_current->WriteHeader());
  return m_current->Flush();
}

Result CFbImageBlockManager::FinishMergedImage(int64_t s64SplitSize) {
  if (m_blocks.empty() || m_streams[0].s64Length <= 0) return FbFail(Kind::General);
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  CFbImageBlock& block = *m_current;
  // The format fixes no order for the two streams: the trailer goes behind the later of them.
  const int64_t s64StreamsEnd = std::max(m_streams[0].s64End, m_streams[1].s64End);
  const int64_t s64Cut = std::max<int64_t>(0, s64StreamsEnd - block.Header().s64LogicalStart);
  const int64_t s64At = s64Cut + block.MetaLength();
  int64_t s64Room = RoundDownToGrid(s64SplitSize) - s64At;
  if (s64Room <= 0) {
    QX_TRY(RequestSplitSize(s64SplitSize));
    s64Room = RoundDownToGrid(s64SplitSize) - s64At;
    if (s64Room <= 0) return FbFail(Kind::NoRoom);  // the file is larger than the storage allows
  }
  m_s64SplitSize = s64SplitSize;
  QX_TRY(SetCurrentRoom(s64Room));
  QX_TRY(SeekCurrentBlock(s64At));
  for (FbStreamDescriptor& descriptor : m_streams) SealDescriptor(descriptor);
  QX_TRY(WriteDescriptorTables());
  QX_TRY(WriteClosingHeader());
  return CloseCurrentBlock();
}

CRefHolder<CFbImageBlock> CFbImageBlockManager::MakeBlock(const FbImageHeader& header,
                                                          const _tagImgBlockIndex& descriptor) {
  CRefHolder<CQxFileEx> file = CreateFbFile(FbFileKind::DiskCache);
  if (!file) return {};
  return MakeRef<CFbImageBlock>(header, descriptor, file, m_options, 0,
                                CFbImageBlock::State::Listed);
}

}  // namespace fenwock
