// The manager itself: opening an image by its last block file, its block list and password, the
// image information, and closing.
#include <cstring>

#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Platform/System.h"
#include "Utility/Log.h"

namespace fenwock {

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
