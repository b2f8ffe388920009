// The writing side of the block manager. Every block file that it finishes ends on the 4 KiB grid,
// and so does every trailer: padding fills (room - what follows) modulo 4096.
#include <cstring>

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgNewName.h"
#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/Checksum.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Platform/System.h"
#include "Utility/Log.h"
#include "crypto/Crc.h"

namespace fenwock {

Result CFbImageBlockManager::RequestSplitSize(int64_t& s64Size) {
  if (!m_storage) return FbFail(Kind::General);
  const int32_t nLastFileNo =
      m_blocks.empty() ? -1 : static_cast<int32_t>(m_blocks.back()->Descriptor().nFileNo);
  const CImpersonation as(m_options.hUserToken);
  return m_storage.RequestSizeLimit(s64Size, m_header.nBlockIndex, nLastFileNo);
}

Result CFbImageBlockManager::GetMergeSplitSize(int64_t& s64Size) {
  QX_TRY(RequestSplitSize(s64Size));
  const auto s64Option = static_cast<int64_t>(m_u64SplitOption);
  if (s64Option != 0 && (GetImageDir().starts_with(u"\\") || s64Option < s64Size)) {
    s64Size = s64Option;
  }
  return kOk;
}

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

Result CFbImageBlockManager::WriteToCurrent(ConstBytes data, bool bMeta, bool bCounted) {
  while (!data.empty()) {
    if (!m_current) return FbFail(Kind::NoCurrentFile);
    const size_t nPiece =
        m_nWriteUnit != 0 && bCounted ? std::min<size_t>(data.size(), m_nWriteUnit) : data.size();
    size_t nWritten = 0;
    const Result result = bCounted ? m_current->Write(data.first(nPiece), bMeta, nWritten)
                                   : m_current->WriteRaw(data.first(nPiece), bMeta, nWritten);
    data = data.subspan(nWritten);
    if (Failed(result)) QX_TRY(HandleWriteError(result));
  }
  return kOk;
}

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

Result CFbImageBlockManager::StartBlockFile(const WString& name) {
  QX_TRY(FbLogged(m_current->Create(name)));
  m_bCloud = IsCloudPath(name);
  if (m_bDataChecksum) CCrc64Worker::StartBlock(m_current->Descriptor());
  QX_TRY(WriteToCurrent(BytesOf(m_current->Header()), true, true));
  for (const FbAddiRecord& record : m_records) {
    QX_TRY(WriteToCurrent(BytesOf(record.header), true, true));
    if (record.header.nId != kEndRecordId && !record.stored.empty()) {
      QX_TRY(WriteToCurrent(record.stored, true, true));
    }
  }
  m_current->EndPreamble();
  return kOk;
}

Result CFbImageBlockManager::NewMergeBlock(bool bFromLast) {
  if (bFromLast && m_blocks.empty()) return FbFail(Kind::General);
  const auto nCount = static_cast<uint32_t>(m_blocks.size());
  const _tagImgBlockIndex* pLast = m_blocks.empty() ? nullptr : &m_blocks.back()->Descriptor();
  uint32_t nIndex = nCount + GetBeginFileNo();
  uint32_t nFileNo = nCount + GetBeginImgNameNo();
  int64_t s64Start = pLast ? pLast->LogicalEnd() : GetBeginDataOffset();
  if (bFromLast) {
    nIndex = pLast->nBlockIndex + 1;
    nFileNo = pLast->nFileNo + 1;
    s64Start = pLast->LogicalEnd();
  }
  m_header.nBlockIndex = nIndex;
  m_header.nFileNo = nFileNo;
  m_header.s64LogicalStart = s64Start;
  m_header.nStorageValue = 0;
  SealHeader(m_header);
  if (m_s64SplitSize == 0) QX_TRY(FbLogged(GetMergeSplitSize(m_s64SplitSize)));

  CRefHolder<CQxFileEx> file;
  if (bFromLast) {
    if (!m_firstFile) m_firstFile = CreateFbFile(FbFileKind::Disk);
    file = m_firstFile;
  } else {
    if (!m_outputFile) {
      if (m_nCacheSize != 0) {
        m_nCacheSize =
            static_cast<uint32_t>((uint64_t{m_nCacheSize} + kFbGrid - 1) / kFbGrid * kFbGrid);
        m_nWriteUnit = m_nCacheSize;
      } else {
        m_nWriteUnit = 0x400000;
      }
      m_outputFile = CreateFbFile(
          m_nMediaKind == 32 ? FbFileKind::OpticalCache : FbFileKind::DiskCache, m_nCacheSize);
    }
    file = m_outputFile;
  }
  if (!file) return FbFail(Kind::CreationFailed);

  _tagImgBlockIndex descriptor{};
  descriptor.s64LogicalStart = s64Start;
  descriptor.s64Stamp = m_header.s64Stamp;
  descriptor.nImgType = m_header.nImgType;
  descriptor.nBlockIndex = nIndex;
  descriptor.nFileNo = nFileNo;
  descriptor.nVersion = m_header.nVersion;
  m_current = MakeRef<CFbImageBlock>(m_header, descriptor, file, m_options,
                                     RoundDownToGrid(m_s64SplitSize), CFbImageBlock::State::Listed);

  WString name;
  if (bFromLast) {
    QX_TRY(FbLogged(GetRenamedImgFileName(m_imagePath, name)));
    const size_t nDot = name.rfind(u'.');
    if (nDot == WString::npos) return FbFail(Kind::InvalidData);
    name = name.substr(0, nDot) + u".M";
  } else {
    QX_TRY(FbLogged(NextImgFileName(name)));
  }
  _tagImgNameInfo info{nIndex, nFileNo, {}};
  if (!info.szPath.Assign(name)) return FbFail(Kind::InvalidData);
  if (!AddNewImgName(info)) return FbFail(Kind::CreationFailed);

  if (const Result result = StartBlockFile(name); Failed(result)) {
    Ignore(m_current->Close(false));
    m_current = m_blocks.empty() ? CRefHolder<CFbImageBlock>() : m_blocks.back();
    return result;
  }
  m_blocks.push_back(m_current);
  if (bFromLast) m_bGrown = true;
  return kOk;
}

Result CFbImageBlockManager::EnsureRoom(int64_t s64Length) {
  if (m_current && m_current->HasRoom(s64Length)) return kOk;
  if (m_current) {
    QX_TRY(PadBlock(0));
    QX_TRY(m_current->Flush());
    CCrc64Worker::EndBlock(m_current->Descriptor());
    QX_TRY(FbLogged(m_current->Close(false)));
    m_current.Release();
  }
  QX_TRY(NewMergeBlock(false));
  if (!m_current) return FbFail(Kind::General);
  return m_current->HasRoom(s64Length) ? kOk : FbFail(Kind::LargerThanBlock);
}

Result CFbImageBlockManager::Write(ConstBytes data, int64_t& s64Position, bool bMeta) {
  if (!m_storage) return FbFail(Kind::General);
  if (data.empty()) return MakeResult(Kind::InvalidArgument);
  QX_TRY(EnsureRoom(static_cast<int64_t>(data.size())));
  s64Position = m_current->Descriptor().s64LogicalStart + m_current->Descriptor().s64DataLength;
  return WriteToCurrent(data, bMeta, true);
}

Result CFbImageBlockManager::WriteMeta(ConstBytes data) {
  int64_t s64Position = 0;
  return Write(data, s64Position, true);
}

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

}  // namespace fenwock
