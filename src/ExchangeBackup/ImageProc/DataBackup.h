// The write pipeline of a new version: the producer hands over plain chunks, an encode thread
// compresses and enciphers them with the owner's codec, and a write thread gives the stored bytes
// to the owner, which places them and fills in each chunk's location. Buffers come from a pool of
// 256 at most. The merge writes its chunks itself and never starts one.
//
// Threads: the producer, the encode thread (the only user of the codec while the pipeline runs)
// and the write thread (the only one that calls the owner's write). The first failure of either
// thread is kept, and both queues then refuse what comes.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "ExchangeBackup/ImageProc/DataFactory.h"
#include "Utility/BufferPool.h"
#include "Utility/WorkQueue.h"

namespace fenwock {

class CDataBackup {
 public:
  // Places the stored bytes and fills the location's offset; called on the write thread.
  using WriteData = std::function<Result(_tagDataIndexCheck& location, ConstBytes stored)>;

  CDataBackup(CDataFactory& codec, WriteData writeData);
  CDataBackup(const CDataBackup&) = delete;
  CDataBackup& operator=(const CDataBackup&) = delete;
  ~CDataBackup() { Stop(); }

  // Kind::ThreadStartFailed when a thread cannot start.
  Result Start();

  // Hands over a plain chunk of at most 0x40000 bytes; its location stays the caller's and must
  // live until Stop. Fails with the pipeline's error, or Kind::BadState when it is not running.
  Result Push(_tagDataIndexCheck& location, ConstBytes plain);

  // Waits until all that was pushed is written, then ends both threads. Stopping a pipeline that
  // never ran returns at once.
  void Stop();

  // The first failure of a thread, 0 while there is none.
  Result Error() const;

 private:
  struct Work {
    CBufferPool::Lease buffer;
    size_t nLength;
    _tagDataIndexCheck* pLocation;
  };

  void EncodeLoop();
  void WriteLoop();
  void SetError(Result result);

  CDataFactory& m_codec;
  const WriteData m_writeData;
  CBufferPool m_pool;
  CWorkQueueT<Work> m_encodeQueue{CBufferPool::kMaxBuffers};
  CWorkQueueT<Work> m_writeQueue{CBufferPool::kMaxBuffers};
  mutable std::mutex m_errorLock;
  Result m_error = kOk;
  std::thread m_encodeThread;
  std::thread m_writeThread;
};

}  // namespace fenwock
