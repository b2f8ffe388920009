// A bounded queue from any number of producers to one worker thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace fenwock {

template <class T>
class CWorkQueueT {
 public:
  explicit CWorkQueueT(size_t nCapacity) : m_nCapacity(nCapacity) {}

  // Waits while the queue is full. False, with the item dropped, once the queue is closed.
  bool Push(T item) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bClosed || m_pending.size() < m_nCapacity; });
    if (m_bClosed) return false;
    m_pending.push_back(std::move(item));
    m_changed.notify_all();
    return true;
  }

  // For the worker: waits for the next item, which counts as unfinished until Done. Nothing once
  // the queue is closed and empty.
  std::optional<T> Pop() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bClosed || !m_pending.empty(); });
    if (m_pending.empty()) return std::nullopt;
    std::optional<T> item = std::move(m_pending.front());
    m_pending.pop_front();
    m_bWorking = true;
    m_changed.notify_all();
    return item;
  }

  void Done() {
    const std::scoped_lock lock(m_mutex);
    m_bWorking = false;
    m_changed.notify_all();
  }

  // Afterwards the caller sees all that the worker did with the items pushed so far.
  void WaitUntilIdle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_pending.empty() && !m_bWorking; });
  }

  // Accepts nothing more; the worker still gets what is pending.
  void Close() {
    const std::scoped_lock lock(m_mutex);
    m_bClosed = true;
    m_changed.notify_all();
  }

  // Accepts nothing more and drops what is pending.
  void Discard() {
    std::deque<T> dropped;  // destroyed outside the lock
    const std::scoped_lock lock(m_mutex);
    dropped.swap(m_pending);
    m_bClosed = true;
    m_changed.notify_all();
  }

  void Reopen() {
    const std::scoped_lock lock(m_mutex);
    m_bClosed = false;
  }

 private:
  const size_t m_nCapacity;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<T> m_pending;
  bool m_bWorking = false;
  bool m_bClosed = false;
};

}  // namespace fenwock
