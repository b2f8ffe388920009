// Recycles the large buffers of both image libraries. Any thread may take and give back.
#pragma once

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/System.h"

namespace fenwock {

class CBufferPool {
 public:
  static constexpr size_t kBufferSize = 0x50000;
  static constexpr size_t kMaxBuffers = 256;

  using Buffer = std::array<uint8_t, kBufferSize>;

  struct GiveBack {
    void operator()(Buffer* pBuffer) const { pPool->Put(pBuffer); }
    CBufferPool* pPool;
  };

  // Goes back to the pool when it is dropped, so it must not outlive the pool.
  using Lease = std::unique_ptr<Buffer, GiveBack>;

  CBufferPool();

  // A buffer with whatever it held before. Waits while all are lent; empty when memory runs out.
  Lease Take();

 private:
  void Put(Buffer* pBuffer);

  std::mutex m_mutex;
  std::condition_variable m_returned;
  std::vector<platform::PageBuffer> m_all;
  std::vector<Buffer*> m_free;
};

}  // namespace fenwock
