// Sums the bytes of one file after another on a thread of its own, so that a writer pays only for a
// copy. Each image library has one for the process. One writer at a time.
#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "Interfaces/Types.h"

namespace fenwock {

class CChecksumThread {
 public:
  static constexpr size_t kMaxPending = 32;

  CChecksumThread();
  CChecksumThread(const CChecksumThread&) = delete;
  CChecksumThread& operator=(const CChecksumThread&) = delete;

  // Waits two seconds at most: while a library is unloaded its threads may be unable to end.
  ~CChecksumThread();

  // Begins a CRC-64 for the target, which only serves as its name. The first call starts the
  // thread; if that fails, the writer's own thread does the work.
  void Begin(const void* pTarget);

  // Does nothing without a target. Waits while kMaxPending pieces are queued.
  void Feed(ConstBytes data);

  // The checksum of all that was fed since Begin. Nothing, and no effect, for another target.
  std::optional<uint64_t> End(const void* pTarget);

 private:
  struct Shared;

  const void* m_pTarget = nullptr;
  std::shared_ptr<Shared> m_spShared;  // outlives this object if the thread does
  std::thread m_thread;
};

}  // namespace fenwock
