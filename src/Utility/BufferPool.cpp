#include "Utility/BufferPool.h"

namespace fenwock {

// With the room reserved, giving a buffer back cannot throw.
CBufferPool::CBufferPool() { m_free.reserve(kMaxBuffers); }

CBufferPool::Lease CBufferPool::Take() {
  std::unique_lock lock(m_mutex);
  m_returned.wait(lock, [this] { return !m_free.empty() || m_all.size() < kMaxBuffers; });
  if (m_free.empty()) {
    platform::PageBuffer pages = platform::PageBuffer::Allocate(kBufferSize);
    if (!pages) return {};
    m_free.push_back(new (m_all.emplace_back(std::move(pages)).Span().data()) Buffer);
  }
  Lease lease(m_free.back(), GiveBack{this});
  m_free.pop_back();
  return lease;
}

void CBufferPool::Put(Buffer* pBuffer) {
  const std::scoped_lock lock(m_mutex);
  m_free.push_back(pBuffer);
  m_returned.notify_one();
}

}  // namespace fenwock
