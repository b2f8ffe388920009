// MD5 (RFC 1321).
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

using Md5Hash = std::array<uint8_t, 16>;

class CMd5 {
 public:
  CMd5() { Init(); }

  void Init();
  void Update(ConstBytes data);

  // Wipes all but the digest, since the input is often a password. Init has to come before any
  // further use.
  void Final();

  // Of the last Final.
  const Md5Hash& GetDigest() const { return m_digest; }

 private:
  void Transform();

  std::array<uint32_t, 4> m_state{};
  uint64_t m_u64Length = 0;
  std::array<uint8_t, 64> m_block{};
  Md5Hash m_digest{};
};

// A context for one digest, whose Final may be repeated.
class CMd5Sum {
 public:
  void Update(ConstBytes data) { m_md5.Update(data); }
  void Final() {
    if (!m_bFinished) m_md5.Final();
    m_bFinished = true;
  }
  const Md5Hash& GetDigest() const { return m_md5.GetDigest(); }

 private:
  CMd5 m_md5;
  bool m_bFinished = false;
};

Md5Hash Md5Digest(ConstBytes data);

// Words to bytes and back, low byte first. Kind::InvalidArgument, with nothing written, unless the
// bytes make whole words and there are enough of those.
Result Md5Encode(Bytes output, std::span<const uint32_t> input);
Result Md5Decode(std::span<uint32_t> output, ConstBytes input);

}  // namespace fenwock
