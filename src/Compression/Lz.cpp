/*
 * Packs bytes into runs of literals and matches that point back into the plain data, and unpacks
 * them again. Encoder finds matches through a hash table of earlier positions and chooses level 1
 * or 2 by the input's size; Decoder learns the level from the top bits of the first byte. Both
 * keep running counts that may pass the end of the block and are checked afterwards, so
 * PutLiterals and PutMatch have to mirror CopyLiterals and CopyMatch bit for bit.
 */
#include "Compression/Lz.h"

#include <cstring>
#include <utility>

namespace fenwock {
namespace {

constexpr size_t kLargestLevel1Input = 65535;
constexpr size_t kMaxLiterals = 32;
constexpr size_t kMinMatch = 3;
constexpr size_t kLongMatch = 9;  // from this length on, length bytes follow the instruction
constexpr size_t kMaxLevel1Match = kLongMatch + 255;
constexpr size_t kLongMatchCode = 7;
constexpr size_t kFarDistance = 8192;  // the largest of level 1, and the escape of level 2
constexpr size_t kMaxLevel2Distance = kFarDistance + 0xFFFF;
constexpr size_t kUnmatchedTail = 4;  // other decoders expect a block to end with literals
constexpr int kHashBits = 13;

class Encoder {
 public:
  Encoder(ConstBytes plain, Bytes block)
      : m_plain(plain), m_block(block), m_bLevel2(plain.size() > kLargestLevel1Input) {}

  std::optional<size_t> Run() {
    // The min keeps the subtraction from wrapping for inputs shorter than the tail, which then
    // become literals as a whole.
    const size_t nMatchEnd = m_plain.size() - std::min(m_plain.size(), kUnmatchedTail);
    size_t nLiteralStart = 0;
    for (size_t nAt = 0; nAt + kMinMatch <= nMatchEnd;) {
      // An unused slot holds 0 and so points at the start of the input. That does no harm, nor
      // does a hash collision, because MatchLength compares the bytes themselves. At position 0
      // the distance is 0, which is refused.
      const size_t nDistance =
          nAt - std::exchange(m_lastSeen[Hash(nAt)], static_cast<uint32_t>(nAt));
      const size_t nLength = MatchLength(nAt, nDistance, nMatchEnd);
      if (nLength == 0) {
        ++nAt;
        continue;
      }
      PutLiterals(m_plain.subspan(nLiteralStart, nAt - nLiteralStart));
      PutMatch(nLength, nDistance);
      nLiteralStart = nAt += nLength;
    }
    PutLiterals(m_plain.subspan(nLiteralStart));

    if (m_nWritten == 0 || m_nWritten > m_block.size()) return std::nullopt;
    // The first instruction is always a literal run, since nothing can match at position 0. Its
    // value is below 32, which leaves the top three bits free for the level.
    if (m_bLevel2) m_block[0] |= 1 << 5;
    return m_nWritten;
  }

 private:
  size_t Hash(size_t nAt) const {
    uint32_t nTriple = 0;
    std::memcpy(&nTriple, &m_plain[nAt], kMinMatch);
    return nTriple * 0x9E3779B1U >> (32 - kHashBits);
  }

  bool IsFar(size_t nDistance) const { return m_bLevel2 && nDistance >= kFarDistance; }

  // 0 when a match at this distance is impossible or saves nothing.
  size_t MatchLength(size_t nAt, size_t nDistance, size_t nMatchEnd) const {
    if (nDistance == 0 || nDistance > (m_bLevel2 ? kMaxLevel2Distance : kFarDistance)) return 0;
    const size_t nMost = m_bLevel2 ? nMatchEnd - nAt : std::min(nMatchEnd - nAt, kMaxLevel1Match);
    size_t nLength = 0;
    // The source may run on into the bytes being matched: in "aaaaaaaa" position 1 matches at
    // distance 1.
    while (nLength < nMost && m_plain[nAt + nLength] == m_plain[nAt + nLength - nDistance])
      ++nLength;
    // A near match takes at least two bytes and a far one four, so they have to cover at least
    // three and five.
    return nLength >= kMinMatch + (IsFar(nDistance) ? 2 : 0) ? nLength : 0;
  }

  // Counts on past the end of the block; Run notices.
  void Put(size_t nByte) {
    if (m_nWritten < m_block.size()) m_block[m_nWritten] = static_cast<uint8_t>(nByte);
    ++m_nWritten;
  }

  void PutLiterals(ConstBytes literals) {
    for (size_t i = 0; i < literals.size(); ++i) {
      // 40 literals become 31 and 32 bytes, then 7 and 8 bytes.
      if (i % kMaxLiterals == 0) Put(std::min(literals.size() - i, kMaxLiterals) - 1);
      Put(literals[i]);
    }
  }

  // Length 5 at distance 300 gives 3 << 5 | 299 >> 8, which is 97, and then 43, the low byte of
  // 299. As the length is at least 3, the first byte is never below 32 and cannot be taken for a
  // literal run.
  void PutMatch(size_t nLength, size_t nDistance) {
    const size_t nNear = std::min(nDistance, kFarDistance) - 1;
    Put(std::min(nLength - 2, kLongMatchCode) << 5 | nNear >> 8);
    if (nLength >= kLongMatch) {
      size_t nRest = nLength - kLongMatch;
      // At level 2 a byte of 255 says that another follows. Length 600 leaves 591, written as 255,
      // 255, 81; a rest of exactly 255 needs a closing 0.
      for (; m_bLevel2 && nRest >= 255; nRest -= 255) Put(255);
      Put(nRest);
    }
    Put(nNear);
    if (IsFar(nDistance)) {
      // Distance 10000 is the escape followed by 1808 in two bytes, 7 and 16.
      Put((nDistance - kFarDistance) >> 8);
      Put(nDistance - kFarDistance);
    }
  }

  const ConstBytes m_plain;
  const Bytes m_block;
  const bool m_bLevel2;
  size_t m_nWritten = 0;
  std::array<uint32_t, 1 << kHashBits> m_lastSeen{};
};

class Decoder {
 public:
  Decoder(ConstBytes block, Bytes plain) : m_block(block), m_plain(plain) {}

  std::optional<size_t> Run() {
    const size_t nFirst = Next();
    const size_t nLevel = (nFirst >> 5) + 1;
    m_bLevel2 = nLevel == 2;
    // An empty block fails here too: Next gives 0, which asks for one literal that is not there.
    if (nLevel > 2 || !CopyLiterals((nFirst & 31) + 1)) return std::nullopt;

    while (m_nRead < m_block.size()) {
      const size_t nCode = Next();
      if (!(nCode < kMaxLiterals ? CopyLiterals(nCode + 1) : CopyMatch(nCode))) return std::nullopt;
    }
    return m_nWritten;
  }

 private:
  // Gives 0 past the end of the block and counts on, so that one check serves an instruction.
  size_t Next() { return m_nRead++ < m_block.size() ? m_block[m_nRead - 1] : 0; }

  bool CopyLiterals(size_t nCount) {
    if (m_nRead + nCount > m_block.size() || m_nWritten + nCount > m_plain.size()) return false;
    std::memcpy(&m_plain[m_nWritten], &m_block[m_nRead], nCount);
    m_nRead += nCount;
    m_nWritten += nCount;
    return true;
  }

  bool CopyMatch(size_t nCode) {
    size_t nLength = (nCode >> 5) + 2;
    // Past the end Next gives 0, which ends this loop even in a cut-off block.
    for (bool bMore = nLength == kLongMatch; bMore;) {
      const size_t nExtra = Next();
      nLength += nExtra;
      bMore = m_bLevel2 && nExtra == 255;
    }
    size_t nDistance = ((nCode & 31) << 8 | Next()) + 1;
    if (m_bLevel2 && nDistance == kFarDistance) {
      nDistance += Next() << 8;
      nDistance += Next();
    }
    // One check covers the Next calls above. A distance beyond what is written would read before
    // the start of the output, and the subtraction cannot wrap, since m_nWritten never passes the
    // buffer's size.
    if (m_nRead > m_block.size() || nDistance > m_nWritten ||
        nLength > m_plain.size() - m_nWritten) {
      return false;
    }
    // Byte by byte, since a match may overlap what it produces.
    for (; nLength > 0; --nLength, ++m_nWritten)
      m_plain[m_nWritten] = m_plain[m_nWritten - nDistance];
    return true;
  }

  const ConstBytes m_block;
  const Bytes m_plain;
  bool m_bLevel2 = false;
  size_t m_nRead = 0;
  size_t m_nWritten = 0;
};

}  // namespace

std::optional<size_t> LzCompress(ConstBytes plain, Bytes block) {
  return Encoder(plain, block).Run();
}

std::optional<size_t> LzDecompress(ConstBytes block, Bytes plain) {
  return Decoder(block, plain).Run();
}

}  // namespace fenwock
