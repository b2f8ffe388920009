// The chunk codec: a chunk of at most 0x40000 plain bytes is compressed by the image's method and
// then, for an enciphered image, encrypted with AES-CBC, each chunk a chain of its own from the
// same vector. A chunk that does not shrink is kept plain. One thread at a time; the output of a
// call lives until the next call.
#pragma once

#include <vector>

#include "Compression/Methods.h"
#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "crypto/ImagePassword.h"

namespace fenwock {

class CDataFactory {
 public:
  CDataFactory();

  void SetMethod(uint8_t nMethod) { m_nMethod = nMethod; }
  uint8_t Method() const { return m_nMethod; }
  uint8_t Level() const { return m_nLevel; }

  // Level 0 needs no password; 1 to 3 key AES-128, -192 or -256 from it. Kind::InvalidArgument.
  Result SetParam(uint8_t nLevel, WStringView password);

  // The stored length is what a chunk head records; the written bytes are what goes to the file,
  // padded to the cipher's blocks.
  Result Encode(ConstBytes plain, uint32_t& nStoredLength, ConstBytes& written);

  // The stored bytes as read from the file (padded when enciphered) back to nPlainLength bytes,
  // with the method of the volume they came from. Kind::InvalidData for damaged data.
  Result Decode(ConstBytes stored, uint32_t nStoredLength, uint8_t nMethod, uint32_t nPlainLength,
                ConstBytes& plain);

  size_t RoundToBlock(size_t nLength) const {
    return m_nLevel == 0 ? nLength : AlignCipherLength(nLength);
  }

 private:
  uint8_t m_nMethod = 0;
  uint8_t m_nLevel = 0;
  _tagAesContext m_aes{};
  std::vector<uint8_t> m_work;
  std::vector<uint8_t> m_cipher;
};

}  // namespace fenwock
