// The files of the exchange library and the database merge, one interface over several kinds: plain
// files on a disk, a share or cloud storage, a write cache, a file in memory and a write-only file
// on optical media. A plain file asks the storage whether to retry when a read fails or the disk is
// full. A file object belongs to one thread at a time.
#pragma once

#include <optional>

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"
#include "Utility/RefCount.h"
#include "Utility/StorageClient.h"

namespace fenwock {

enum class YmFileKind : uint32_t {
  ReadOnly = 0,  // plain, must exist
  Cache = 1,     // write cache over a new plain file, optionally rate-limited
  Memory = 2,
  DiscCache = 3,  // write-only, through the optical-disc writer
  ReadWrite = 4,  // plain, must exist
  Temp = 5,       // plain, read and write; starts empty
};

class CYmFile : public CRefCount {
 public:
  virtual Result Open(WStringView path) = 0;

  // May read fewer bytes than asked at the end of the file.
  virtual Result Read(Bytes buffer, uint32_t& nRead) = 0;
  virtual Result Write(ConstBytes data, uint32_t& nWritten) = 0;
  virtual Result Seek(int64_t s64Offset, SeekOrigin origin) = 0;

  // Also puts the file's bytes on the disk.
  virtual Result Flush() = 0;
  virtual Result Close() = 0;
  virtual int64_t GetSize() = 0;  // -1 on failure
  virtual Result SetEnd() = 0;    // cuts the file at the position
  // A hint that the range will be read soon, so that the system may read it while the caller
  // works; a kind that cannot use it ignores it.
  virtual void WillRead(int64_t /*s64Offset*/, int64_t /*s64Length*/) {}

  // The buffer filled from the offset; a short read is a failure (Kind::ReadFailed).
  Result ReadExact(int64_t s64Offset, Bytes buffer, SeekOrigin origin = SeekOrigin::Begin);

  // The data written whole at the offset.
  Result WriteAt(int64_t s64Offset, ConstBytes data);
  Result WriteAll(ConstBytes data);

  // For a kind that appends through a cache, where the next written bytes go in it, as many as
  // s64Room allows (see CWriteCache::Free); nothing for the others.
  virtual std::optional<Bytes> FreeCache(int64_t /*s64Room*/) { return std::nullopt; }
};

using YmFileRef = CRefHolder<CYmFile>;

// Without a storage client the first failure of a read or write is final. An unknown kind gives no
// object, with a note in the log.
YmFileRef CreateYmFile(YmFileKind kind, uint32_t nSpeedLimit = 0,
                       const CStorageClient* pStorage = nullptr);

}  // namespace fenwock
