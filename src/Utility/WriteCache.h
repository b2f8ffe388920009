// Gathers small appends into large, page-aligned writes, at a limited rate if asked to. It is the
// cache of every write-append file of both image libraries. One thread at a time.
#pragma once

#include <algorithm>
#include <functional>

#include "Interfaces/Result.h"
#include "Platform/System.h"

namespace fenwock {

class CWriteCache {
 public:
  static constexpr size_t kMaxSize = 4 << 20;

  // Appends the bytes to the file and counts in nTaken those that went in, also when it fails
  // part of the way: the cache keeps only the rest, so that no byte reaches the file twice.
  using Sink = std::function<Result(ConstBytes, size_t& nTaken)>;

  // A rate of 0 means no limit; under a lower rate than kMaxSize the cache holds one second's
  // worth.
  CWriteCache(uint32_t nBytesPerSecond, Sink sink);

  // False when the memory could not be had; nothing else may be called then.
  bool IsValid() const { return static_cast<bool>(m_buffer); }

  size_t Size() const { return m_buffer.Span().size(); }
  size_t Pending() const { return m_nFill; }

  // For a new file: drops what is pending and restarts the rate's clock.
  void Restart();

  // nAccepted counts the bytes taken, also on failure. They are never dropped or written twice, so
  // a retry goes on with the bytes after them.
  Result Write(ConstBytes data, size_t& nAccepted);

  // Where the next bytes that are written go: bytes put here and then written, from the first free
  // byte on, are taken where they lie, uncopied. Empty while the cache is full: the next write
  // hands it to the sink first.
  Bytes Free() { return m_buffer.Span().subspan(m_nFill); }
  // As much of it as a file with s64Room bytes of room left may take, none when it has none.
  Bytes Free(int64_t s64Room) {
    const Bytes free = Free();
    return free.first(
        static_cast<size_t>(std::clamp<int64_t>(s64Room, 0, static_cast<int64_t>(free.size()))));
  }

  // Hands what is pending to the sink, regardless of the rate; on failure what the sink did not
  // take stays pending.
  Result Drain();

 private:
  Result Drain(size_t& nTaken);
  void Throttle() const;

  const uint32_t m_nBytesPerSecond;
  const Sink m_sink;
  platform::PageBuffer m_buffer;
  size_t m_nFill = 0;
  uint32_t m_nStartTick = platform::TickCount();
  uint64_t m_u64Written = 0;
};

}  // namespace fenwock
