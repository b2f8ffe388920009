// A new block file for a new image or for an image that grows: its split size asked of the
// storage, its number, its name, and its header and records written first.
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgNewName.h"
#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/Checksum.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Utility/Log.h"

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

// Past the last block of the list when the image grows; otherwise numbered from the merge's first
// numbers and, for the first block, placed at the merge's first data offset.
Result CFbImageBlockManager::PlaceNewBlock(bool bFromLast, _tagImgBlockIndex& descriptor) const {
  const auto nCount = static_cast<uint32_t>(m_blocks.size());
  const _tagImgBlockIndex* pLast = m_blocks.empty() ? nullptr : &m_blocks.back()->Descriptor();
  descriptor.nBlockIndex = nCount + GetBeginFileNo();
  descriptor.nFileNo = nCount + GetBeginImgNameNo();
  descriptor.s64LogicalStart = pLast ? pLast->LogicalEnd() : GetBeginDataOffset();
  if (bFromLast) {
    if (!pLast) return FbFail(Kind::General);  // an image grows only past a block it has
    descriptor.nBlockIndex = pLast->nBlockIndex + 1;
    descriptor.nFileNo = pLast->nFileNo + 1;
  }
  return kOk;
}

// A growing image writes through the file object of the block it was opened by; a new image
// through one write-append object for all its blocks, made with the first.
CRefHolder<CQxFileEx> CFbImageBlockManager::NewBlockFileObject(bool bFromLast) {
  if (bFromLast) {
    if (!m_firstFile) m_firstFile = CreateFbFile(FbFileKind::Disk);
    return m_firstFile;
  }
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
  return m_outputFile;
}

// A growing image's next file is named like the image's, with ".M"; a new image's by the new-name
// service.
Result CFbImageBlockManager::NameNewBlock(bool bFromLast, WString& name) const {
  if (!bFromLast) return FbLogged(NextImgFileName(name));
  QX_TRY(FbLogged(GetRenamedImgFileName(m_imagePath, name)));
  const size_t nDot = name.rfind(u'.');
  if (nDot == WString::npos) return FbFail(Kind::InvalidData);
  name = name.substr(0, nDot) + u".M";
  return kOk;
}

// On failure the block that was current before stays current, so that further writes fail.
Result CFbImageBlockManager::NewMergeBlock(bool bFromLast) {
  _tagImgBlockIndex descriptor{};
  QX_TRY(PlaceNewBlock(bFromLast, descriptor));
  m_header.nBlockIndex = descriptor.nBlockIndex;
  m_header.nFileNo = descriptor.nFileNo;
  m_header.s64LogicalStart = descriptor.s64LogicalStart;
  m_header.nStorageValue = 0;
  SealHeader(m_header);
  if (m_s64SplitSize == 0) QX_TRY(FbLogged(GetMergeSplitSize(m_s64SplitSize)));
  CRefHolder<CQxFileEx> file = NewBlockFileObject(bFromLast);
  if (!file) return FbFail(Kind::CreationFailed);

  WString name;
  QX_TRY(NameNewBlock(bFromLast, name));
  _tagImgNameInfo info{descriptor.nBlockIndex, descriptor.nFileNo, {}};
  if (!info.szPath.Assign(name)) return FbFail(Kind::InvalidData);
  QX_TRY(FbLogged(ListNewImgFile(info)));

  descriptor.s64Stamp = m_header.s64Stamp;
  descriptor.nImgType = m_header.nImgType;
  descriptor.nVersion = m_header.nVersion;
  m_current = MakeRef<CFbImageBlock>(m_header, descriptor, file, m_options,
                                     RoundDownToGrid(m_s64SplitSize), CFbImageBlock::State::Listed);
  if (const Result result = StartBlockFile(name); Failed(result)) {
    Ignore(m_current->Close(false));
    m_current = m_blocks.empty() ? CRefHolder<CFbImageBlock>() : m_blocks.back();
    return result;
  }
  m_blocks.push_back(m_current);
  if (bFromLast) m_bGrown = true;
  return kOk;
}

}  // namespace fenwock
