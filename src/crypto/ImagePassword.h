// What every image format derives from its password.
#pragma once

#include "crypto/Aes.h"
#include "crypto/Md5.h"

namespace fenwock {

inline Md5Hash PasswordDigest(WStringView password) { return Md5Digest(TextBytes(password)); }

// What a header keeps to recognise the password by.
inline Md5Hash PasswordVerifier(WStringView password) {
  return Md5Digest(PasswordDigest(password));
}

// Keys the context for level 1, 2 or 3 (AES-128, -192, -256) and gives it the formats' fixed vector
// and counter. Any other level fails as AesSetKey does.
Result SetImageKey(_tagAesContext& context, const Md5Hash& passwordDigest, uint32_t nLevel);

// Enciphered data is stored in whole blocks.
constexpr size_t AlignCipherLength(size_t nLength) {
  return (nLength + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
}

}  // namespace fenwock
