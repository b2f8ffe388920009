#include "Utility/WriteCache.h"

#include <algorithm>
#include <cstring>

namespace fenwock {

CWriteCache::CWriteCache(uint32_t nBytesPerSecond, Sink sink)
    : m_nBytesPerSecond(nBytesPerSecond),
      m_sink(std::move(sink)),
      m_buffer(platform::PageBuffer::Allocate(
          nBytesPerSecond == 0 ? kMaxSize : std::min<size_t>(nBytesPerSecond, kMaxSize))) {}

void CWriteCache::Restart() {
  m_nFill = 0;
  m_nStartTick = platform::TickCount();
  m_u64Written = 0;
}

Result CWriteCache::Write(ConstBytes data, size_t& nAccepted) {
  for (nAccepted = 0; nAccepted < data.size();) {
    if (m_nFill == Size()) {
      Throttle();
      size_t nTaken = 0;
      const Result result = Drain(nTaken);
      m_u64Written += nTaken;
      QX_TRY(result);
    }
    const size_t nPiece = std::min(data.size() - nAccepted, Size() - m_nFill);
    uint8_t* pTo = m_buffer.Span().data() + m_nFill;
    if (pTo != &data[nAccepted]) std::memcpy(pTo, &data[nAccepted], nPiece);
    m_nFill += nPiece;
    nAccepted += nPiece;
  }
  return kOk;
}

Result CWriteCache::Drain() {
  size_t nTaken = 0;
  return Drain(nTaken);
}

Result CWriteCache::Drain(size_t& nTaken) {
  nTaken = 0;
  if (m_nFill == 0) return kOk;
  const std::span<uint8_t> pending = m_buffer.Span().first(m_nFill);
  const Result result = m_sink(pending, nTaken);
  if (!Failed(result)) nTaken = m_nFill;
  nTaken = std::min(nTaken, m_nFill);
  std::memmove(pending.data(), pending.data() + nTaken, m_nFill - nTaken);
  m_nFill -= nTaken;
  return result;
}

void CWriteCache::Throttle() const {
  constexpr uint32_t kPauseMs = 500;
  if (m_nBytesPerSecond == 0) return;

  const auto elapsedSeconds = [this] { return (platform::TickCount() - m_nStartTick) / 1000; };
  for (uint32_t nSeconds = std::max(elapsedSeconds(), 1U);
       m_u64Written / nSeconds > m_nBytesPerSecond; nSeconds = elapsedSeconds() + 1) {
    platform::SleepMs(kPauseMs);
  }
}

}  // namespace fenwock
