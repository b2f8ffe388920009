/*
 * Packs and unpacks buffers by a method number and sets up the cipher key; the class methods only
 * add their stored method to the free functions, which keep no state.
 */
#include "FileBackup/mod.Glemtor/FbCodec.h"

#include <cstring>

#include "Utility/Log.h"

namespace fenwock {

// nLength can come back larger than it went in: if 1000 bytes do not pack into a room of 900, it
// returns 1000 with only 900 copied. Compare it with the source length before using the
// destination.
Result FbCompress(uint32_t nMethod, ConstBytes source, Bytes destination, size_t& nLength) {
  if (source.empty() || destination.empty() || nLength == 0) {
    return MakeResult(Kind::InvalidArgument, Module::FileImage);
  }
  const Bytes room = destination.first(std::min(nLength, destination.size()));
  const auto method = static_cast<Method>(nMethod);
  if (!HasEncoder(method)) {
    nLength = source.size();  // nothing is written
    return kOk;
  }
  const std::optional<size_t> packed = CompressBy(method, source, room, LinkedZstd());
  if (packed) {
    nLength = *packed;
    return kOk;
  }
  // Stored as it is: the caller writes the source.
  std::memcpy(room.data(), source.data(), std::min(room.size(), source.size()));
  nLength = source.size();
  return kOk;
}

// Empty input is refused, so callers must handle zero lengths themselves, as ReadAddiRecord does.
Result FbDecompress(uint32_t nMethod, ConstBytes source, Bytes destination, size_t& nLength) {
  if (source.empty() || destination.empty() || nLength == 0) {
    return MakeResult(Kind::InvalidArgument, Module::FileImage);
  }
  const std::optional<size_t> plain =
      DecompressBy(static_cast<Method>(nMethod), source, destination, nLength, LinkedZstd());
  if (!plain) return MakeResult(Kind::InvalidData, Module::FileImage);
  nLength = *plain;
  return kOk;
}

Result CFbCodec::Compress(ConstBytes source, Bytes destination, size_t& nLength) const {
  return FbCompress(m_nMethod, source, destination, nLength);
}

Result CFbCodec::Decompress(ConstBytes source, Bytes destination, size_t& nLength) const {
  return FbDecompress(m_nMethod, source, destination, nLength);
}

Result FbSetupCipher(CFbCodec& codec, const Md5Hash& digest, uint32_t nKeyCode) {
  // Only the low 16 bits count: 0x10002 acts as code 2 and gives a key of 24 bytes.
  nKeyCode &= 0xFFFF;
  if (nKeyCode == 0) return kOk;
  // The digest written twice, cut to code * 8 + 8 bytes; the cipher refuses any other length.
  const Result result = SetImageKey(codec.m_aes, digest, nKeyCode);
  if (Failed(result)) {
    Log(LogLevel::Failure, Module::FileImage, u"Glemtor : File= %S Line= %d,ERR= 0x%lx\n", __FILE__,
        __LINE__, result);
    return result;
  }
  // Set only after the key was accepted, so a nonzero code means that m_aes holds a key.
  codec.m_nKeyCode = nKeyCode;
  return kOk;
}

}  // namespace fenwock
