#include <cstring>

#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Platform/System.h"
#include "Utility/BufferPool.h"
#include "Utility/Log.h"
#include "crypto/Crc.h"

namespace fenwock {
namespace {

// Older tables lack the method and key bits of their entries; they take the header's.
bool NeedsTableUpgrade(const FbImageHeader& header) {
  const bool bNormal = header.nMagic == kMagicHimg || header.nMagic == kMagicFimg;
  const bool bNonstop = header.nMagic == kMagicIimg || header.nMagic == kMagicGimg;
  return (bNormal && header.nFormatVersion < kNormalFormat) ||
         (bNonstop && header.nFormatVersion < kNonstopFormat);
}

void UpgradeTable(CQxFileEx& file, const FbImageHeader& header) {
  constexpr size_t kBatch = 10000;
  std::vector<_tagFBDataIndexCheck> entries(kBatch);
  const Bytes bytes(reinterpret_cast<uint8_t*>(entries.data()), kBatch * sizeof(entries[0]));
  for (int64_t s64At = 0;; s64At += static_cast<int64_t>(bytes.size())) {
    size_t nRead = 0;
    if (Failed(file.ReadAt(s64At, bytes, nRead)) || nRead == 0) return;
    const size_t nCount = nRead / sizeof(entries[0]);
    for (size_t i = 0; i < nCount; ++i) {
      entries[i].nWord = (entries[i].nWord & _tagFBDataIndexCheck::kLengthMask) |
                         uint32_t{header.nMethod & 31u} << 24 | uint32_t{header.nKeyCode} << 29;
    }
    if (Failed(file.SeekTo(s64At)) || Failed(file.WriteAll(bytes.first(nRead)))) return;
    if (nRead < bytes.size()) return;
  }
}

}  // namespace

CFbBufferPool& FbBufferPool() {
  static CBufferPool pool;
  return pool;
}

CFbImageBlockManager::CFbImageBlockManager(uint32_t nMagic, uint32_t nFormatVersion,
                                           bool bAnyKind) {
  m_options.nExpectedMagic = nMagic;
  m_options.bAnyKind = bAnyKind;
  m_header.nMagic = nMagic;
  m_header.nFormatVersion = nFormatVersion;
  platform::SuppressErrorDialogs();
}

Result CFbImageBlockManager::SetCallback(const CStorageClient& client) {
  if (!client) return MakeResult(Kind::InvalidArgument);
  m_storage = client;
  return kOk;
}

Result CFbImageBlockManager::Open(WStringView path) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  if (m_current || !m_blocks.empty()) return FbFail(Kind::ManagerAlreadyOpen);
  m_imagePath = path;
  const uint32_t nMagic = m_header.nMagic;
  const uint32_t nFormat = m_header.nFormatVersion;
  m_header = {};
  m_header.nMagic = nMagic;
  m_header.nFormatVersion = nFormat;
  if (!m_firstFile) m_firstFile = CreateFbFile(FbFileKind::Disk);
  if (!m_firstFile) return FbFail(Kind::CreationFailed);
  m_current = MakeRef<CFbImageBlock>(m_header, _tagImgBlockIndex{}, m_firstFile, m_options, 0,
                                     CFbImageBlock::State::Listed);
  if (const Result result = m_current->OpenAndVerify(path); Failed(result)) {
    Close();
    return result;
  }
  m_header = m_current->Header();
  m_nStreamChunkSize = m_header.StreamChunkSize();
  return kOk;
}

Result CFbImageBlockManager::LoadBlocks(bool bWithKey) {
  if (!m_current) return MakeResult(Kind::General);
  QX_TRY(FbLogged(m_current->LoadTrailer(m_blocks, m_streams)));
  if (bWithKey) QX_TRY(FbLogged(m_current->SetCodecAndKey(m_passwordDigest)));
  return kOk;
}

Result CFbImageBlockManager::SetPassword(WStringView password) {
  if (GetHeader().nKeyCode == 0) return kOk;
  if (password.empty()) return FbFail(Kind::WrongPassword);
  m_passwordDigest = PasswordDigest(password);
  if (std::memcmp(Md5Digest(m_passwordDigest).data(), GetHeader().passwordVerifier, 16) != 0) {
    return FbFail(Kind::WrongPassword);
  }
  return FbSetupCipher(m_codec, m_passwordDigest, GetHeader().nKeyCode);
}

const FbImageHeader& CFbImageBlockManager::GetHeader() const {
  return m_current ? m_current->Header() : m_header;
}

FbImageKind CFbImageBlockManager::GetImageKind() const {
  return m_current ? m_current->ImageKind() : FbImageKind::Unknown;
}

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

Result CFbImageBlockManager::ReadAddiRecord(Bytes buffer, int32_t nId) {
  if (buffer.empty()) return MakeResult(Kind::InvalidArgument);
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  return m_current->ReadAddiRecord(buffer, nId);
}

Result CFbImageBlockManager::ReadAddiList(FbAddiList& list) {
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  return m_current->ReadAddiList(list);
}

Result CFbImageBlockManager::ReadStreamInto(FbStream stream, CQxFileEx& target,
                                            int64_t* pConsumed) {
  CFbBufferPool::Lease plain = GetPoolBuffer();
  CFbBufferPool::Lease packed = GetPoolBuffer();
  if (!plain || !packed) return FbFail(Kind::CreationFailed);
  const FbStreamDescriptor& descriptor = Descriptor(stream);
  for (int64_t s64At = descriptor.s64Start; s64At < descriptor.s64End;) {
    FbStreamChunkHeader header{};
    size_t nRead = 0;
    QX_TRY(Read(s64At, WritableBytesOf(header), nRead));
    if (!IsChunkHeaderSealed(header) || header.PayloadLength() > kFbMaxChunk ||
        header.nPlainLength > kFbMaxChunk) {
      return ReportFoundError(MakeResult(Kind::InvalidData));
    }
    s64At += static_cast<int64_t>(sizeof(header));
    const Bytes data(plain->data(), header.nPlainLength);
    if (header.IsCompressed()) {
      const Bytes stored(packed->data(), header.nStoredLength);
      if (!stored.empty()) QX_TRY(Read(s64At, stored, nRead));
      size_t nLength = header.nPlainLength;
      // Whatever the image's method, stream chunks are inflated with zlib.
      QX_TRY(FbLogged(FbDecompress(static_cast<uint32_t>(Method::Zlib3), stored, *plain, nLength)));
      if (nLength != header.nPlainLength) return ReportFoundError(MakeResult(Kind::InvalidData));
    } else if (!data.empty()) {
      QX_TRY(Read(s64At, data, nRead));
    }
    s64At += header.PayloadLength();
    if (Crc64Of(data) != header.u64DataCrc) return ReportFoundError(MakeResult(Kind::InvalidData));
    if (!data.empty()) QX_TRY(FbLogged(target.WriteAll(data)));
    if (pConsumed) *pConsumed += static_cast<int64_t>(sizeof(header) + header.PayloadLength());
  }
  QX_TRY(FbLogged(target.Flush()));
  if (stream == FbStream::DataIndexCheck && NeedsTableUpgrade(GetHeader())) {
    UpgradeTable(target, GetHeader());
  }
  return kOk;
}

Result CFbImageBlockManager::ReadStream(FbStream stream, CQxFileEx& target) {
  return ReadStreamInto(stream, target, nullptr);
}

Result CFbImageBlockManager::ReadStreamMerge(FbStream stream, CQxFileEx& target,
                                             int64_t& s64Consumed) {
  return ReadStreamInto(stream, target, &s64Consumed);
}

Result CFbImageBlockManager::GetImageInfo(FbImageInfo& info) {
  if (!m_current) return MakeResult(Kind::General);
  const FbImageHeader& header = m_current->Header();
  const uint32_t nKeep = info.nFlags & ~0x8Fu;
  info = {};
  info.nSize = sizeof(info);
  info.nFormatVersion = header.nFormatVersion;
  info.nImgType = header.nImgType;
  info.nVersion = header.nVersion;
  info.nBlockIndex = header.nBlockIndex;
  std::memcpy(info.chainId, header.chainId, sizeof(info.chainId));
  info.s64Stamp = header.s64Stamp;
  const bool bNormal = m_options.bAnyKind ? m_current->ImageKind() == FbImageKind::Normal
                                          : (m_options.nExpectedMagic == kMagicHimg ||
                                             m_options.nExpectedMagic == kMagicFimg);
  const bool bNonstop = m_options.bAnyKind ? m_current->ImageKind() == FbImageKind::Nonstop
                                           : (m_options.nExpectedMagic == kMagicIimg ||
                                              m_options.nExpectedMagic == kMagicGimg);
  info.nFlags = nKeep | (m_current->IsComplete() ? 1u : 0u) | (bNormal ? 4u : 0u) |
                (header.nKeyCode != 0 ? 8u : 0u) | (bNonstop ? 0x80u : 0u);
  info.s64LogicalStart = header.s64LogicalStart;
  info.s64DataAreaSize = m_current->DataAreaSize();
  info.s64FileSize = m_current->FileSize();
  info.nFileNo = header.nFileNo;
  info.nVersionPlusOne = header.nVersion + 1;
  info.nStorageValuePlusOne = header.nStorageValue + 1;
  QX_TRY(m_current->GetAddiLength(info.nRecord3Length, 3));
  uint32_t nLength2 = 0;
  QX_TRY(m_current->GetAddiLength(nLength2, 2));
  info.nRecord2Characters = nLength2 / 2;
  info.nBlockIndexPlusOne = header.nBlockIndex + 1;
  info.nBaseNo = header.nBaseNo;
  uint32_t nLength1 = 0;
  QX_TRY(m_current->GetAddiLength(nLength1, 1));
  if (nLength1 == 0) return kOk;
  if (nLength1 > 520) return FbFail(Kind::BlockCheckFailed);
  std::array<char16_t, 260> text{};
  QX_TRY(m_current->ReadAddiRecord({reinterpret_cast<uint8_t*>(text.data()), 520}, 1));
  std::copy_n(text.begin(), 79, info.szRecord1);
  return kOk;
}

Result CFbImageBlockManager::WriteHeader() {
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  return m_current->WriteHeader();
}

void CFbImageBlockManager::Close() {
  {
    const CAutoLock lock(m_blockLock);
    if (m_current) Ignore(m_current->Close(false));
    m_current.Release();
  }
  for (CRefHolder<CFbImageBlock>& block : m_blocks) Ignore(block->Close(false));
  m_blocks.clear();
  m_outputFile.Release();
  m_firstFile.Release();
  m_bCallbacksEnabled = true;
  m_records.clear();
}

}  // namespace fenwock
