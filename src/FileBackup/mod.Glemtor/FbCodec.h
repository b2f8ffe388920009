// Compression of stream chunks and header records, and the cipher set-up of an enciphered image.
// Results carry Module::FileImage, but those of the key set-up, which are the cipher's own.
#pragma once

#include "Compression/Methods.h"
#include "crypto/ImagePassword.h"

namespace fenwock {

class CFbCodec {
 public:
  void SetCompressionType(uint32_t nMethod) { m_nMethod = nMethod; }
  uint32_t GetCompressionType() const { return m_nMethod; }
  uint32_t GetKeyCode() const { return m_nKeyCode; }

  // nLength: in, the destination's capacity; out, the stored length. A stored length that is not
  // below the plain length means that the destination holds the plain bytes.
  Result Compress(ConstBytes source, Bytes destination, size_t& nLength) const;
  // nLength: in, the expected plain length; out, the inflated length.
  Result Decompress(ConstBytes source, Bytes destination, size_t& nLength) const;

  friend Result FbSetupCipher(CFbCodec& codec, const Md5Hash& digest, uint32_t nKeyCode);

 private:
  _tagAesContext m_aes{};
  uint32_t m_nMethod = 0;
  uint32_t m_nKeyCode = 0;
};

Result FbCompress(uint32_t nMethod, ConstBytes source, Bytes destination, size_t& nLength);
Result FbDecompress(uint32_t nMethod, ConstBytes source, Bytes destination, size_t& nLength);

// Key code 0 does nothing. The key is the digest written twice, cut to 16, 24 or 32 bytes.
Result FbSetupCipher(CFbCodec& codec, const Md5Hash& digest, uint32_t nKeyCode);

}  // namespace fenwock
