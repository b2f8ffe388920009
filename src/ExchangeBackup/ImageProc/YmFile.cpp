/*
 * Keeps a file's bytes in memory for one of the kinds, builds the object for a requested kind, and
 * gives all kinds their whole-or-fail transfers. Those helpers seek, call the kind's own Read or
 * Write once, and turn a short count into a failure. The memory file has a single position that
 * reads and writes both advance, so a caller that mixes them has to seek in between.
 */
#include "ExchangeBackup/ImageProc/YmFile.h"

#include <memory>
#include <new>
#include <vector>

#include "ExchangeBackup/ImageProc/CommonFile.h"
#include "ExchangeBackup/ImageProc/ExchLog.h"

namespace fenwock {
namespace {

// Grows in pieces of 512 KiB, so that no store ever needs one large block.
class CYmMemFile final : public CYmFile {
 public:
  Result Open(WStringView) override { return kOk; }

  Result Read(Bytes buffer, uint32_t& nRead) override {
    nRead = 0;
    // Never negative, because the position stays at or below the size: Seek refuses more and Write
    // raises the size. At the end the count is 0, which is a success with nothing read.
    const int64_t s64Count =
        std::min<int64_t>(static_cast<int64_t>(buffer.size()), m_s64Size - m_s64Position);
    for (int64_t s64Done = 0; s64Done < s64Count;) {
      // Ten bytes from position 524284 come in two parts: 4 from the end of chunk 0, then 6 from
      // the start of chunk 1.
      const size_t nChunk = static_cast<size_t>(m_s64Position) / kChunk;
      const size_t nAt = static_cast<size_t>(m_s64Position) % kChunk;
      if (nChunk >= m_chunks.size()) return ExchFail(Kind::InvalidArgument);
      const size_t nPart = std::min(kChunk - nAt, static_cast<size_t>(s64Count - s64Done));
      std::copy_n(m_chunks[nChunk].get() + nAt, nPart, buffer.data() + s64Done);
      s64Done += static_cast<int64_t>(nPart);
      m_s64Position += static_cast<int64_t>(nPart);
    }
    nRead = static_cast<uint32_t>(s64Count);
    return kOk;
  }

  Result Write(ConstBytes data, uint32_t& nWritten) override {
    nWritten = 0;
    for (size_t nDone = 0; nDone < data.size();) {
      const size_t nChunk = static_cast<size_t>(m_s64Position) / kChunk;
      const size_t nAt = static_cast<size_t>(m_s64Position) % kChunk;
      while (m_chunks.size() <= nChunk) {
        std::unique_ptr<uint8_t[]> spChunk(new (std::nothrow) uint8_t[kChunk]());
        if (!spChunk) {
          // The parts copied before the failure stay, and nWritten already counts them. Without
          // this line the position could pass the size and the next Read would get a negative
          // count.
          m_s64Size = std::max(m_s64Size, m_s64Position);
          return ExchFail(Kind::CreationFailed);
        }
        m_chunks.push_back(std::move(spChunk));
      }
      const size_t nPart = std::min(kChunk - nAt, data.size() - nDone);
      std::copy_n(data.data() + nDone, nPart, m_chunks[nChunk].get() + nAt);
      nDone += nPart;
      m_s64Position += static_cast<int64_t>(nPart);
      nWritten = static_cast<uint32_t>(nDone);
    }
    m_s64Size = std::max(m_s64Size, m_s64Position);
    return kOk;
  }

  Result Seek(int64_t s64Offset, SeekOrigin origin) override {
    const int64_t s64Target = origin == SeekOrigin::Begin     ? s64Offset
                              : origin == SeekOrigin::Current ? m_s64Position + s64Offset
                              : origin == SeekOrigin::End     ? m_s64Size + s64Offset
                                                              : 0;
    // The size itself is allowed, as the place to append. Anything beyond is refused, so a write
    // can't leave a gap.
    if (s64Target < 0 || s64Target > m_s64Size) return ExchFail(Kind::InvalidArgument);
    m_s64Position = s64Target;
    return kOk;
  }

  Result Flush() override { return kOk; }
  Result Close() override {
    // The content goes with the chunks; a file opened again starts empty.
    m_chunks.clear();
    m_s64Position = m_s64Size = 0;
    return kOk;
  }
  int64_t GetSize() override { return m_s64Size; }
  Result SetEnd() override { return kOk; }

 private:
  static constexpr size_t kChunk = 524288;

  std::vector<std::unique_ptr<uint8_t[]>> m_chunks;
  int64_t m_s64Position = 0;
  int64_t m_s64Size = 0;
};

}  // namespace

Result CYmFile::ReadExact(int64_t s64Offset, Bytes buffer, SeekOrigin origin) {
  QX_TRY(Seek(s64Offset, origin));
  uint32_t nRead = 0;
  QX_TRY(Read(buffer, nRead));
  // A short read has still moved the position and filled part of the buffer.
  return nRead == buffer.size() ? kOk : ExchFail(Kind::ReadFailed, Module::Exchange);
}

Result CYmFile::WriteAt(int64_t s64Offset, ConstBytes data) {
  // The seek comes even for empty data, so an offset that the kind refuses fails here too.
  QX_TRY(Seek(s64Offset, SeekOrigin::Begin));
  return WriteAll(data);
}

Result CYmFile::WriteAll(ConstBytes data) {
  if (data.empty()) return kOk;
  uint32_t nWritten = 0;
  QX_TRY(Write(data, nWritten));
  return nWritten == data.size() ? kOk : ExchFail(Kind::WriteFailed, Module::Exchange);
}

YmFileRef CreateYmFile(YmFileKind kind, uint32_t nSpeedLimit, const CStorageClient* pStorage) {
  const CStorageClient storage = pStorage ? *pStorage : CStorageClient{};
  CYmFile* pFile = nullptr;
  switch (kind) {
    case YmFileKind::ReadOnly:
    case YmFileKind::ReadWrite:
    case YmFileKind::Temp: pFile = new (std::nothrow) CYmCommonFile(kind, storage); break;
    case YmFileKind::Cache: pFile = new (std::nothrow) CYmCacheFile(nSpeedLimit, storage); break;
    case YmFileKind::Memory: pFile = new (std::nothrow) CYmMemFile(); break;
    case YmFileKind::DiscCache: pFile = NewDiscCacheFile(); break;
    // The holder stays empty, as it does when an allocation fails, so callers test it before use.
    default: Ignore(ExchFail(Kind::InvalidArgument));
  }
  return YmFileRef(pFile);
}

}  // namespace fenwock
