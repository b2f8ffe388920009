/*
 * Turns one plain chunk into the bytes stored in a volume and back again. Encode compresses into
 * m_work and enciphers from there into m_cipher; Decode deciphers into m_cipher and decompresses
 * into m_work. The results are views, not copies, so the next call overwrites them. SetParam has
 * to key the codec before enciphered chunks pass through, while Decode takes the method as an
 * argument because volumes of a chain carry their own.
 */
#include "ExchangeBackup/ImageProc/DataFactory.h"

#include <cstring>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "crypto/ImagePassword.h"

namespace fenwock {

CDataFactory::CDataFactory() : m_work(kExchWorkBufferSize), m_cipher(kExchWorkBufferSize) {}

Result CDataFactory::SetParam(uint8_t nLevel, WStringView password) {
  m_nLevel = nLevel;
  if (nLevel == 0) return kOk;
  if (password.empty() || nLevel > 3) return ExchFail(Kind::InvalidArgument, Module::Exchange);
  return ExchLogged(SetImageKey(m_aes, PasswordDigest(password), nLevel));
}

Result CDataFactory::Encode(ConstBytes plain, uint32_t& nStoredLength, ConstBytes& written) {
  if (plain.empty() || plain.size() > kExchMaxChunk) {
    return ExchFail(Kind::InvalidArgument, Module::Exchange);
  }
  ConstBytes chosen = plain;
  if (m_nMethod != 0) {
    const std::optional<size_t> packed =
        CompressBy(static_cast<fenwock::Method>(m_nMethod), plain, m_work, RuntimeZstd());
    // Packed bytes are used only when strictly shorter. Decode relies on this: a stored length
    // equal to the plain length means the chunk was kept as it was.
    if (packed && *packed < plain.size()) chosen = ConstBytes(m_work).first(*packed);
  }
  nStoredLength = static_cast<uint32_t>(chosen.size());
  if (m_nLevel == 0) {
    written = chosen;
    return kOk;
  }
  const size_t nRounded = AlignCipherLength(chosen.size());
  // Packed output already lies in m_work, and memcpy onto itself is undefined; only a chunk kept
  // plain has to be copied in.
  if (chosen.data() != m_work.data()) std::memcpy(m_work.data(), chosen.data(), chosen.size());
  // The gap up to the cipher's block is zeroed, so no bytes of an earlier chunk get into the file.
  // With blocks of 16, 1001 bytes become 1008, the last 7 of them zero.
  std::memset(m_work.data() + chosen.size(), 0, nRounded - chosen.size());
  QX_TRY(ExchLogged(AesEncrypt(m_aes, ConstBytes(m_work).first(nRounded), m_cipher, AesMode::Cbc)));
  written = ConstBytes(m_cipher).first(nRounded);
  return kOk;
}

Result CDataFactory::Decode(ConstBytes stored, uint32_t nStoredLength, uint8_t nMethod,
                            uint32_t nPlainLength, ConstBytes& plain) {
  if (nStoredLength == 0 || nPlainLength == 0 || nPlainLength > kExchMaxChunk ||
      stored.size() < RoundToBlock(nStoredLength) || nStoredLength > kExchWorkBufferSize) {
    return ExchFail(Kind::InvalidArgument, Module::Exchange);
  }
  ConstBytes bytes = stored.first(nStoredLength);
  if (m_nLevel != 0) {
    const size_t nRounded = AlignCipherLength(nStoredLength);
    QX_TRY(ExchLogged(AesDecrypt(m_aes, stored.first(nRounded), m_cipher, AesMode::Cbc)));
    bytes = ConstBytes(m_cipher).first(nStoredLength);
  }
  if (nMethod == 0 || nStoredLength >= nPlainLength) {
    if (bytes.size() < nPlainLength) return ExchFail(Kind::InvalidData, Module::Exchange);
    // At level 0 this view points into the caller's own stored bytes and lives only as long as
    // they do.
    plain = bytes.first(nPlainLength);
    return kOk;
  }
  const auto method = static_cast<fenwock::Method>(nMethod);
  const bool bExact = method == fenwock::Method::Lz || method == fenwock::Method::Lz4;
  // Lz and Lz4 get the room of a full chunk even for a short one; the check below still demands
  // exactly nPlainLength bytes.
  const Bytes room = Bytes(m_work).first(bExact ? kExchMaxChunk : nPlainLength);
  const std::optional<size_t> length =
      DecompressBy(method, bytes, room, nPlainLength, RuntimeZstd());
  if (!length || *length != nPlainLength) return ExchFail(Kind::InvalidData, Module::Exchange);
  plain = ConstBytes(m_work).first(nPlainLength);
  return kOk;
}

}  // namespace fenwock
