#include "crypto/Aes.h"

#include <cstring>
#include <utility>

namespace fenwock {
namespace {

// A column of the state is one word, its first byte the most significant.
using State = std::array<uint32_t, 4>;
using Box = std::array<uint8_t, 256>;

// In GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a = static_cast<uint8_t>(a << 1 ^ (a & 0x80 ? 0x1B : 0));
  }
  return product;
}

constexpr Box kBox = [] {
  constexpr uint8_t kGenerator = 0x03;
  constexpr uint8_t kGeneratorInverse = 0xF6;
  Box box{0x63};
  uint8_t value = 1;
  uint8_t inverse = 1;
  do {
    box[value] = inverse ^ std::rotl(inverse, 1) ^ std::rotl(inverse, 2) ^ std::rotl(inverse, 3) ^
                 std::rotl(inverse, 4) ^ 0x63;
    value = Multiply(value, kGenerator);
    inverse = Multiply(inverse, kGeneratorInverse);
  } while (value != 1);
  return box;
}();

constexpr Box kInverseBox = [] {
  Box box{};
  for (size_t i = 0; i < box.size(); ++i) box[kBox[i]] = static_cast<uint8_t>(i);
  return box;
}();

// All that tells the cipher from its equivalent inverse.
struct Direction {
  constexpr Direction(const Box& substitution, std::array<uint8_t, 4> factors, size_t nRowShift)
      : box(substitution), nShift(nRowShift) {
    for (size_t i = 0; i < mixed.size(); ++i) {
      for (const uint8_t factor : factors) mixed[i] = mixed[i] << 8 | Multiply(box[i], factor);
    }
  }

  Box box;
  size_t nShift;                      // columns by which each further row is taken from the right
  std::array<uint32_t, 256> mixed{};  // substitution and column mixing of a byte of the first row
};

constexpr Direction kForward(kBox, {2, 1, 1, 3}, 1);
constexpr Direction kInverse(kInverseBox, {14, 9, 13, 11}, 3);

constexpr uint8_t RowOf(uint32_t nColumn, size_t nRow) {
  return static_cast<uint8_t>(nColumn >> (24 - 8 * nRow));
}

uint32_t LoadColumn(const uint8_t* pBytes) {
  uint32_t nColumn = 0;
  for (size_t nRow = 0; nRow < 4; ++nRow) nColumn = nColumn << 8 | pBytes[nRow];
  return nColumn;
}

uint32_t SubWord(uint32_t nWord) {
  uint32_t nResult = 0;
  for (size_t nRow = 0; nRow < 4; ++nRow) nResult = nResult << 8 | kBox[RowOf(nWord, nRow)];
  return nResult;
}

uint32_t InvMixColumn(uint32_t nColumn) {
  uint32_t nResult = 0;
  for (size_t nRow = 0; nRow < 4; ++nRow) {
    nResult ^= std::rotr(kInverse.mixed[kBox[RowOf(nColumn, nRow)]], static_cast<int>(8 * nRow));
  }
  return nResult;
}

AesBlock RunRounds(const Direction& direction, const uint32_t* pKeys, int32_t nRounds,
                   const AesBlock& input) {
  State state{};
  for (size_t i = 0; i < 4; ++i) state[i] = LoadColumn(&input[4 * i]) ^ *pKeys++;

  const auto shifted = [&](size_t nColumn, size_t nRow) {
    return RowOf(state[(nColumn + nRow * direction.nShift) % 4], nRow);
  };
  for (int32_t nRound = 1; nRound < nRounds; ++nRound) {
    State next{};
    for (size_t i = 0; i < 4; ++i) {
      next[i] = *pKeys++ ^ direction.mixed[shifted(i, 0)] ^
                std::rotr(direction.mixed[shifted(i, 1)], 8) ^
                std::rotr(direction.mixed[shifted(i, 2)], 16) ^
                std::rotr(direction.mixed[shifted(i, 3)], 24);
    }
    state = next;
  }

  AesBlock output{};
  for (size_t i = 0; i < output.size(); ++i) {
    output[i] = direction.box[shifted(i / 4, i % 4)] ^ RowOf(pKeys[i / 4], i % 4);
  }
  return output;
}

Result CheckRequest(const _tagAesContext& context, ConstBytes input, Bytes output, AesMode mode) {
  const auto fail = [](Kind kind, Where where = Where::Here()) {
    return MakeResult(kind, Module::Crypto, where);
  };
  if (!input.data() || !output.data()) return fail(Kind::InvalidArgument);
  if (!context.keyed) return fail(Kind::General);
  if (input.empty() || input.size() % kAesBlockSize != 0 || output.size() < input.size()) {
    return fail(Kind::InvalidArgument);
  }
  switch (mode) {
    case AesMode::Ecb: return kOk;
    case AesMode::Cbc:
    case AesMode::Cfb:
    case AesMode::Ofb: return context.ivSet ? kOk : fail(Kind::General);
    case AesMode::Ctr: return context.counterSet ? kOk : fail(Kind::General);
  }
  return fail(Kind::InvalidArgument);
}

AesBlock Xored(AesBlock block, const AesBlock& other) {
  AesXorBlock(block, other);
  return block;
}

// One block; `chain` carries what the mode hands on to the next.
AesBlock Step(const _tagAesContext& context, AesMode mode, bool bEncrypt, const AesBlock& input,
              AesBlock& chain) {
  if (mode == AesMode::Ecb) return (bEncrypt ? AesEncryptBlock : AesDecryptBlock)(context, input);
  if (mode == AesMode::Cbc) {
    if (bEncrypt) return chain = AesEncryptBlock(context, Xored(input, chain));
    return Xored(AesDecryptBlock(context, input), std::exchange(chain, input));
  }

  const AesBlock keyStream = AesEncryptBlock(context, chain);
  const AesBlock output = Xored(input, keyStream);
  if (mode == AesMode::Cfb) chain = bEncrypt ? output : input;
  if (mode == AesMode::Ofb) chain = keyStream;
  if (mode == AesMode::Ctr) AesIncrementCounter(chain);
  return output;
}

Result RunMode(const _tagAesContext& context, ConstBytes input, Bytes output, AesMode mode,
               bool bEncrypt) {
  QX_TRY(CheckRequest(context, input, output, mode));
  AesBlock chain = mode == AesMode::Ctr ? context.counter : context.iv;
  for (size_t nAt = 0; nAt < input.size(); nAt += kAesBlockSize) {
    AesBlock block{};
    std::memcpy(block.data(), &input[nAt], kAesBlockSize);
    std::memcpy(&output[nAt], Step(context, mode, bEncrypt, block, chain).data(), kAesBlockSize);
  }
  return kOk;
}

}  // namespace

Result AesSetKey(_tagAesContext& context, ConstBytes key) {
  if (!key.data()) return MakeResult(Kind::InvalidArgument, Module::Crypto);
  const size_t nKeyWords = key.size() / 4;
  if (key.size() % 4 != 0 || (nKeyWords != 4 && nKeyWords != 6 && nKeyWords != 8)) {
    return MakeResult(Kind::InvalidArgument, Module::Crypto);
  }
  const size_t nRounds = nKeyWords + 6;
  const size_t nWords = 4 * (nRounds + 1);

  auto& words = context.encRoundKeys;
  for (size_t i = 0; i < nKeyWords; ++i) words[i] = LoadColumn(&key[4 * i]);
  uint8_t roundConstant = 1;
  for (size_t i = nKeyWords; i < nWords; ++i) {
    uint32_t nWord = words[i - 1];
    if (i % nKeyWords == 0) {
      nWord = SubWord(std::rotl(nWord, 8)) ^ uint32_t { roundConstant } << 24;
      roundConstant = Multiply(roundConstant, 2);
    } else if (nKeyWords == 8 && i % nKeyWords == 4) {
      nWord = SubWord(nWord);
    }
    words[i] = words[i - nKeyWords] ^ nWord;
  }

  for (size_t i = 0; i < nWords; ++i) {
    const size_t nRound = i / 4;
    const uint32_t nWord = words[4 * (nRounds - nRound) + i % 4];
    context.decRoundKeys[i] = nRound == 0 || nRound == nRounds ? nWord : InvMixColumn(nWord);
  }
  context.keyBytes = static_cast<int32_t>(key.size());
  context.rounds = static_cast<int32_t>(nRounds);
  context.keyed = true;
  return kOk;
}

void AesReset(_tagAesContext& context) {
  context.keyed = context.ivSet = context.counterSet = false;
}

void AesSetIV(_tagAesContext& context, const AesBlock* pVector) {
  context.ivSet = pVector != nullptr;
  if (pVector) context.iv = *pVector;
}

void AesSetCounter(_tagAesContext& context, const AesBlock* pCounter) {
  context.counterSet = pCounter != nullptr;
  if (pCounter) context.counter = *pCounter;
}

AesBlock AesEncryptBlock(const _tagAesContext& context, const AesBlock& input) {
  return RunRounds(kForward, context.encRoundKeys.data(), context.rounds, input);
}

AesBlock AesDecryptBlock(const _tagAesContext& context, const AesBlock& input) {
  return RunRounds(kInverse, context.decRoundKeys.data(), context.rounds, input);
}

Result AesEncrypt(const _tagAesContext& context, ConstBytes input, Bytes output, AesMode mode) {
  return RunMode(context, input, output, mode, true);
}

Result AesDecrypt(const _tagAesContext& context, ConstBytes input, Bytes output, AesMode mode) {
  return RunMode(context, input, output, mode, false);
}

void AesXorBlock(AesBlock& block, const AesBlock& other) {
  for (size_t i = 0; i < block.size(); ++i) block[i] ^= other[i];
}

void AesIncrementCounter(AesBlock& counter) {
  for (uint8_t& byte : counter) {
    if (++byte != 0) return;
  }
}

}  // namespace fenwock
