/*
 * Carries chunks from the caller to the owner's write callback through two queues. Push copies the
 * plain bytes into a pooled buffer, EncodeLoop puts the codec's output in their place, and
 * WriteLoop hands the same buffer on, so one lease follows a chunk all the way. The location
 * travels as a bare pointer that both threads use. A failure on either thread goes through
 * SetError, which empties the queues so that the producer sees the error at its next Push.
 */
#include "ExchangeBackup/ImageProc/DataBackup.h"

#include <cstring>

#include "ExchangeBackup/ImageProc/ExchLog.h"

namespace fenwock {

CDataBackup::CDataBackup(CDataFactory& codec, WriteData writeData)
    : m_codec(codec), m_writeData(std::move(writeData)) {}

Result CDataBackup::Start() {
  // Threads of an earlier run must be joined first, since assigning to a joinable std::thread
  // terminates the program.
  Stop();
  {
    const std::scoped_lock lock(m_errorLock);
    m_error = kOk;
  }
  m_encodeQueue.Reopen();
  m_writeQueue.Reopen();
  try {
    m_encodeThread = std::thread(&CDataBackup::EncodeLoop, this);
    m_writeThread = std::thread(&CDataBackup::WriteLoop, this);
  } catch (const std::system_error&) {
    // The encode thread may already be waiting in Pop; closing its queue lets it leave the loop,
    // so the join returns.
    m_encodeQueue.Close();
    if (m_encodeThread.joinable()) m_encodeThread.join();
    return ExchFail(Kind::ThreadStartFailed, Module::Exchange);
  }
  return kOk;
}

Result CDataBackup::Push(_tagDataIndexCheck& location, ConstBytes plain) {
  QX_TRY(Error());
  if (!m_encodeThread.joinable()) return ExchFail(Kind::BadState, Module::Exchange);
  if (plain.empty() || plain.size() > kExchMaxChunk)
    return ExchFail(Kind::InvalidArgument, Module::Exchange);
  CBufferPool::Lease buffer = m_pool.Take();
  if (!buffer) return ExchFail(Kind::CreationFailed, Module::Exchange);
  std::memcpy(buffer->data(), plain.data(), plain.size());
  // Provisional: the encode thread overwrites it with the length that Encode reports.
  location.nStoredLength = static_cast<uint32_t>(plain.size());
  if (!m_encodeQueue.Push({std::move(buffer), plain.size(), &location})) {
    // A thread may have failed after the check at the top, so its error goes before the plain
    // BadState.
    const Result error = Error();
    return Failed(error) ? error : ExchFail(Kind::BadState, Module::Exchange);
  }
  return kOk;
}

void CDataBackup::EncodeLoop() {
  while (std::optional<Work> work = m_encodeQueue.Pop()) {
    uint32_t nStored = 0;
    ConstBytes written;
    const Result result =
        m_codec.Encode(ConstBytes(work->buffer->data(), work->nLength), nStored, written);
    if (Failed(result)) {
      m_encodeQueue.Done();
      SetError(result);
      return;
    }
    // The codec's output lives only until its next call, so it moves into the buffer.
    std::memcpy(work->buffer->data(), written.data(), written.size());
    work->nLength = written.size();
    work->pLocation->nStoredLength = nStored;
    const bool bQueued = m_writeQueue.Push(std::move(*work));
    m_encodeQueue.Done();
    if (!bQueued) return;
  }
  // Reached only when the encode queue has run dry after closing; the end is passed on behind the
  // last chunk.
  m_writeQueue.Close();
}

void CDataBackup::WriteLoop() {
  while (std::optional<Work> work = m_writeQueue.Pop()) {
    const Result result =
        m_writeData(*work->pLocation, ConstBytes(work->buffer->data(), work->nLength));
    work.reset();
    m_writeQueue.Done();
    if (Failed(result)) {
      SetError(result);
      return;
    }
  }
}

void CDataBackup::SetError(Result result) {
  {
    const std::scoped_lock lock(m_errorLock);
    if (!Failed(m_error)) m_error = ExchLogged(result);
  }
  m_encodeQueue.Discard();
  m_writeQueue.Discard();
}

Result CDataBackup::Error() const {
  const std::scoped_lock lock(m_errorLock);
  return m_error;
}

void CDataBackup::Stop() {
  // The encode thread must be finished before the write queue closes, or chunks still being
  // encoded would be refused there.
  m_encodeQueue.Close();
  if (m_encodeThread.joinable()) m_encodeThread.join();
  m_writeQueue.Close();
  if (m_writeThread.joinable()) m_writeThread.join();
}

}  // namespace fenwock
