#pragma once

#include <condition_variable>
#include <mutex>

namespace fenwock {

// Not recursive.
class CCriticalSection {
 public:
  void Enter() { m_mutex.lock(); }
  void Leave() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};

class [[nodiscard]] CAutoLock {
 public:
  explicit CAutoLock(CCriticalSection& section) : m_section(section) { m_section.Enter(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;
  ~CAutoLock() { m_section.Leave(); }

 private:
  CCriticalSection& m_section;
};

// Starts out not signalled. An auto-reset event lets one waiter through for each Set.
class CEvent {
 public:
  explicit CEvent(bool bAutoReset) : m_bAutoReset(bAutoReset) {}

  void Set() {
    const std::scoped_lock lock(m_mutex);
    m_bSignalled = true;
    m_changed.notify_all();
  }

  void Reset() {
    const std::scoped_lock lock(m_mutex);
    m_bSignalled = false;
  }

  void Wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bSignalled; });
    m_bSignalled = !m_bAutoReset;
  }

  // False when the time ran out.
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, limit, [this] { return m_bSignalled; })) return false;
    m_bSignalled = !m_bAutoReset;
    return true;
  }

 private:
  const bool m_bAutoReset;
  bool m_bSignalled = false;
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

}  // namespace fenwock
