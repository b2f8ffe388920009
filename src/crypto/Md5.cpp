/*
 * Computes MD5 over input that may come in pieces. Update collects bytes into a 64-byte block, and
 * Transform mixes each full block into the four state words. Final pads through Update, so the
 * last block takes the same path, and then stores the digest.
 */
#include "crypto/Md5.h"

#include <cmath>
#include <cstring>

namespace fenwock {
namespace {

constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The integer part of 2^32 * |sin(i + 1)|, as the standard defines its constants.
const std::array<uint32_t, 64>& Sines() {
  static const auto sines = [] {
    std::array<uint32_t, 64> values{};
    for (uint32_t i = 0; i < values.size(); ++i) {
      // The sine stays below 1 in size here, so the product fits 32 bits; i = 0 gives 0xD76AA478.
      values[i] = static_cast<uint32_t>(std::ldexp(std::abs(std::sin(i + 1.0)), 32));
    }
    return values;
  }();
  return sines;
}

Result CopyWords(void* pOutput, const void* pInput, size_t nBytes, size_t nWordsAtHand) {
  if (nBytes % 4 != 0 || nBytes / 4 > nWordsAtHand) {
    return MakeResult(Kind::InvalidArgument, Module::Crypto);
  }
  // An empty span may have a null pointer, which memcpy must not get.
  if (nBytes > 0) std::memcpy(pOutput, pInput, nBytes);
  return kOk;
}

}  // namespace

void CMd5::Init() {
  m_state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  m_u64Length = 0;
}

void CMd5::Update(ConstBytes data) {
  for (const uint8_t byte : data) {
    m_block[m_u64Length++ % m_block.size()] = byte;
    if (m_u64Length % m_block.size() == 0) Transform();
  }
}

void CMd5::Final() {
  // Taken before the padding, which raises m_u64Length too.
  const uint64_t u64Bits = m_u64Length * 8;
  // After three bytes of input this makes 4, then 52 zeros make 56, and the length fills the block
  // to 64.
  Update(BytesOf(uint8_t{0x80}));
  while ((m_u64Length + sizeof u64Bits) % m_block.size() != 0) Update(BytesOf(uint8_t{0}));
  Update(BytesOf(u64Bits));

  Ignore(Md5Encode(m_digest, m_state));
  m_state = {};
  m_u64Length = 0;
  m_block = {};
}

void CMd5::Transform() {
  std::array<uint32_t, 16> words{};
  Ignore(Md5Decode(words, m_block));

  auto [a, b, c, d] = m_state;
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t nRound = i / 16;
    const uint32_t mixed[] = {(b & c) | (~b & d), (d & b) | (~d & c), b ^ c ^ d, c ^ (b | ~d)};
    // The word that each round reads: step 17 has 5 * 17 + 1 = 86, and 86 % 16 gives word 6.
    const uint32_t order[] = {i, 5 * i + 1, 3 * i + 5, 7 * i};
    const uint32_t nSum = a + mixed[nRound] + Sines()[i] + words[order[nRound] % 16];
    a = d;
    d = c;
    c = b;
    b += std::rotl(nSum, kShifts[nRound][i % 4]);
  }
  m_state = {m_state[0] + a, m_state[1] + b, m_state[2] + c, m_state[3] + d};
}

Md5Hash Md5Digest(ConstBytes data) {
  CMd5 md5;
  md5.Update(data);
  md5.Final();
  return md5.GetDigest();
}

Result Md5Encode(Bytes output, std::span<const uint32_t> input) {
  return CopyWords(output.data(), input.data(), output.size(), input.size());
}

Result Md5Decode(std::span<uint32_t> output, ConstBytes input) {
  return CopyWords(output.data(), input.data(), input.size(), output.size());
}

}  // namespace fenwock
