/*
 * Runs a CRC-64 over copied pieces on one worker thread, or in the caller if no thread could be
 * started. Begin waits for an idle queue and resets the sum, Feed queues copies, and End waits
 * again before it reads. That idle state hands the sum from one thread to the other.
 */
#include "crypto/ChecksumThread.h"

#include <system_error>
#include <vector>

#include "Utility/Locks.h"
#include "Utility/WorkQueue.h"
#include "crypto/Crc.h"

namespace fenwock {

// The running value belongs to the thread while the queue is busy, and to the writer otherwise.
struct CChecksumThread::Shared {
  CWorkQueueT<std::vector<uint8_t>> queue{kMaxPending};
  uint64_t u64Running = kCrc64Start;
  CEvent ended{false};

  void Work() {
    while (const auto piece = queue.Pop()) {
      u64Running = Crc64Of(*piece, u64Running);
      // Has to follow the store above, since End reads the sum once the queue is idle.
      queue.Done();
    }
    ended.Set();
  }
};

CChecksumThread::CChecksumThread() : m_spShared(std::make_shared<Shared>()) {}

CChecksumThread::~CChecksumThread() {
  if (!m_thread.joinable()) return;
  m_spShared->queue.Discard();
  m_spShared->ended.WaitFor(std::chrono::seconds(2));
  // A std::thread destroyed while joinable ends the program, so it is let go even if the wait ran
  // out.
  m_thread.detach();
}

void CChecksumThread::Begin(const void* pTarget) {
  m_spShared->queue.WaitUntilIdle();
  m_spShared->u64Running = kCrc64Start;
  m_pTarget = pTarget;
  try {
    if (!m_thread.joinable()) m_thread = std::thread(&Shared::Work, m_spShared);
  } catch (const std::system_error&) {
    // Feed sums by itself.
  }
}

void CChecksumThread::Feed(ConstBytes data) {
  if (!m_pTarget || data.empty()) return;
  if (m_thread.joinable()) {
    m_spShared->queue.Push({data.begin(), data.end()});
  } else {
    m_spShared->u64Running = Crc64Of(data, m_spShared->u64Running);
  }
}

std::optional<uint64_t> CChecksumThread::End(const void* pTarget) {
  if (!m_pTarget || pTarget != m_pTarget) return std::nullopt;
  m_spShared->queue.WaitUntilIdle();
  m_pTarget = nullptr;
  return m_spShared->u64Running;
}

}  // namespace fenwock
