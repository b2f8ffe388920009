// The files of the file-image library, made by kind. Each object is used by one thread at a time.
//
//   kind 0  a plain disk file
//   kind 1  write-append through a 4 MiB cache to the optical-disc sibling
//   kind 2  write-append through a cache to a disk file; with a rate (bytes per second) it is
//           throttled to that rate and its cache holds at most one second's worth
//   kind 4  memory that spills to a hidden temporary file
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "FileBackup/mod.Glemtor/FlFile.h"
#include "Interfaces/Talvesk.h"
#include "Objects/Objects.h"
#include "Utility/RefCount.h"
#include "Utility/WriteCache.h"

namespace fenwock {

enum class FbFileKind : uint32_t { Disk = 0, OpticalCache = 1, DiskCache = 2, Memory = 4 };

class CQxFileEx : public CRefCount {
 public:
  virtual Result Open(WStringView path, FbOpenMode mode) = 0;
  virtual Result Read(Bytes buffer, size_t& nRead) = 0;
  // All of the bytes, or a failure; nWritten says how many were taken before it.
  virtual Result Write(ConstBytes data, size_t& nWritten) = 0;
  virtual Result Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position) = 0;
  // On success all that was written is on the disk.
  virtual Result Flush() = 0;
  virtual Result Close() = 0;
  virtual int64_t GetSize() = 0;
  virtual Result SetSize(int64_t s64Size) = 0;
  virtual Result SetEndOfFile() = 0;
  virtual Result Reserve(int64_t s64Length, int64_t& s64Offset);
  virtual bool IsValid() { return true; }

  // Conveniences over the above. ReadAt may leave the position anywhere.
  Result SeekTo(int64_t s64Offset);
  virtual Result ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead);
  // A hint that the range will be read soon, so that the system may read it while the caller
  // works; a kind that cannot use it ignores it.
  virtual void WillRead(int64_t /*s64Offset*/, int64_t /*s64Length*/) {}
  // Reads all of the buffer; a short read is Kind::ReadFailed.
  Result ReadExactAt(int64_t s64Offset, Bytes buffer);
  Result WriteAll(ConstBytes data);
  // For a kind that appends through a cache, where the next written bytes go in it, as many as
  // s64Room allows (see CWriteCache::Free); nothing for the others.
  virtual std::optional<Bytes> FreeCache(int64_t /*s64Room*/) { return std::nullopt; }
};

// An empty holder for an unknown kind and when memory runs out.
CRefHolder<CQxFileEx> CreateFbFile(FbFileKind kind, uint32_t nNumber = 0);

class CDiskFile final : public CQxFileEx {
 public:
  Result Open(WStringView path, FbOpenMode mode) override;
  Result Read(Bytes buffer, size_t& nRead) override { return m_file.Read(buffer, nRead); }
  Result ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead) override {
    return m_file.ReadAt(s64Offset, buffer, nRead);
  }
  void WillRead(int64_t s64Offset, int64_t s64Length) override {
    m_file.WillRead(s64Offset, s64Length);
  }
  Result Write(ConstBytes data, size_t& nWritten) override { return m_file.Write(data, nWritten); }
  Result Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position) override {
    return m_file.Seek(s64Offset, origin, s64Position);
  }
  Result Flush() override { return m_file.Flush(); }
  Result Close() override;
  int64_t GetSize() override { return m_file.GetSize(); }
  Result SetSize(int64_t) override { return kOk; }
  Result SetEndOfFile() override { return m_file.SetEndOfFile(); }

 private:
  CQxFlFile m_file;
};

// What the write-append kinds share: their appends gather in a cache, and they cannot be read.
class CCacheFile : public CQxFileEx {
 public:
  Result Read(Bytes, size_t&) override { return MakeResult(Kind::NotSupported); }
  Result SetSize(int64_t) override { return MakeResult(Kind::NotSupported); }
  Result SetEndOfFile() override { return MakeResult(Kind::NotSupported); }
  bool IsValid() override { return m_cache.IsValid(); }
  std::optional<Bytes> FreeCache(int64_t s64Room) override { return m_cache.Free(s64Room); }

 protected:
  CCacheFile(uint32_t nBytesPerSecond, CWriteCache::Sink sink)
      : m_cache(nBytesPerSecond, std::move(sink)) {}

  CWriteCache m_cache;
};

// Data go through the cache to the end of the file. A new block file is always written from its
// first byte, so opening one for writing empties it.
class CDiskCacheWAFile : public CCacheFile {
 public:
  CDiskCacheWAFile() : CDiskCacheWAFile(0) {}

  Result Open(WStringView path, FbOpenMode mode) override;
  Result Write(ConstBytes data, size_t& nWritten) override;
  Result Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position) override;
  Result Flush() override;
  Result Close() override;
  int64_t GetSize() override;

 protected:
  explicit CDiskCacheWAFile(uint32_t nBytesPerSecond);

 private:
  const bool m_bUnbuffered;
  CQxFlFile m_file;
};

// For a network share: the writes keep to a byte rate, the cache holds at most one second's worth,
// and the file is opened unbuffered when the rate is a multiple of 4096.
class CNetDiskCacheWAFile final : public CDiskCacheWAFile {
 public:
  explicit CNetDiskCacheWAFile(uint32_t nBytesPerSecond) : CDiskCacheWAFile(nBytesPerSecond) {}
};

class CCDCacheWAFile final : public CCacheFile {
 public:
  CCDCacheWAFile();

  Result Open(WStringView path, FbOpenMode mode) override;
  Result Write(ConstBytes data, size_t& nWritten) override;
  Result Seek(int64_t, SeekOrigin, int64_t&) override { return MakeResult(Kind::NotSupported); }
  Result Flush() override;
  Result Close() override;
  int64_t GetSize() override { return -1; }
  bool IsValid() override { return CCacheFile::IsValid() && m_spDisc != nullptr; }

 private:
  CQxInterfaceHolder<IQxFile> m_spDisc;
};

// True when the machine has more than u64Minimum bytes of physical memory available; otherwise the
// shortage is logged.
bool CheckAvailableMemory(uint64_t u64Minimum);

// Holds up to kMaxResident pages of 1 MiB, and takes a new page only while the machine has more
// than kMinAvailableMemory to spare; older pages go to the backing file, and are read back from it.
// With no page to spare, bytes go straight to the backing file.
class CFbMemeryFile final : public CQxFileEx {
 public:
  static constexpr size_t kPageSize = 1 << 20;
  static constexpr size_t kMaxResident = 256;
  static constexpr size_t kMaxPages = 65536;
  static constexpr uint64_t kMinAvailableMemory = uint64_t{256} << 20;

  explicit CFbMemeryFile(size_t nMaxResident = kMaxResident) : m_nMaxResident(nMaxResident) {}

  Result Open(WStringView path, FbOpenMode mode) override;
  Result Read(Bytes buffer, size_t& nRead) override;
  Result Write(ConstBytes data, size_t& nWritten) override;
  Result Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position) override;
  Result Flush() override { return kOk; }
  Result Close() override;
  int64_t GetSize() override { return m_s64Size; }
  Result SetSize(int64_t s64Size) override;
  Result SetEndOfFile() override { return kOk; }
  Result Reserve(int64_t s64Length, int64_t& s64Offset) override;

 private:
  struct Page {
    std::unique_ptr<uint8_t[]> spData;
    bool bSpilled = false;  // the backing file holds its bytes
  };

  // The page's memory comes back in spFreed.
  Result Spill(size_t nPage, std::unique_ptr<uint8_t[]>& spFreed);
  // Leaves the page where it is when no memory can be had for it.
  Result MakeResident(size_t nPage, bool bLoad);
  Result WriteBacking(ConstBytes data);

  const size_t m_nMaxResident;
  CQxFlFile m_backing;
  bool m_bBacked = false;
  std::vector<Page> m_pages;
  std::deque<size_t> m_resident;  // oldest first
  int64_t m_s64Position = 0;
  int64_t m_s64Size = 0;
};

}  // namespace fenwock
