// AES (FIPS-197) on whole blocks, in five modes.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

inline constexpr size_t kAesBlockSize = 16;
using AesBlock = std::array<uint8_t, kAesBlockSize>;

enum class AesMode : int32_t { Ecb = 0, Cbc = 1, Cfb = 2, Ofb = 3, Ctr = 4 };

struct _tagAesContext {
  bool keyed = false;
  std::array<uint32_t, 60> encRoundKeys{};
  std::array<uint32_t, 60> decRoundKeys{};  // for the equivalent inverse cipher
  int32_t keyBytes = 0;
  int32_t rounds = 0;
  bool ivSet = false;
  AesBlock iv{};
  bool counterSet = false;
  AesBlock counter{};
};

// A key of 16, 24 or 32 bytes; any other gives Kind::InvalidArgument and changes nothing.
Result AesSetKey(_tagAesContext& context, ConstBytes key);

// Marks key, vector and counter as absent.
void AesReset(_tagAesContext& context);

// Null marks the value as absent.
void AesSetIV(_tagAesContext& context, const AesBlock* pVector);
void AesSetCounter(_tagAesContext& context, const AesBlock* pCounter);

// The context has to be keyed.
AesBlock AesEncryptBlock(const _tagAesContext& context, const AesBlock& input);
AesBlock AesDecryptBlock(const _tagAesContext& context, const AesBlock& input);

// Every call is a chain of its own from the context's vector or counter. The output may be the
// input. Nothing is written on failure: Kind::General for a missing key, vector or counter, and
// Kind::InvalidArgument for an unknown mode, too little room, or input that is not one or more
// whole blocks.
Result AesEncrypt(const _tagAesContext& context, ConstBytes input, Bytes output, AesMode mode);
Result AesDecrypt(const _tagAesContext& context, ConstBytes input, Bytes output, AesMode mode);

void AesXorBlock(AesBlock& block, const AesBlock& other);

// The counter is a little-endian number, unlike the one of NIST SP 800-38A.
void AesIncrementCounter(AesBlock& counter);

}  // namespace fenwock
