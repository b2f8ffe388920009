/*
 * Implements the disk and write-append files behind one interface, and the factory that picks
 * among the kinds. The base class builds positioned and all-or-nothing access from Seek, Read and
 * Write. The write-append kinds gather bytes in m_cache, whose sink passes them to a disk file or
 * to the optical-disc object. Close does not drain that cache, so Flush must come before it.
 */
#include "FileBackup/mod.Glemtor/FbFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Utility/Log.h"
#include "Utility/SiblingLoader.h"

namespace fenwock {
namespace {
constexpr uint32_t kFbGridBytes = 4096;
}  // namespace

// The default for kinds that cannot reserve space; the offset is set to -1 so that it cannot pass
// for a real one.
Result CQxFileEx::Reserve(int64_t, int64_t& s64Offset) {
  s64Offset = -1;
  return MakeResult(Kind::NotSupported);
}

Result CQxFileEx::SeekTo(int64_t s64Offset) {
  int64_t s64Position = 0;
  return Seek(s64Offset, SeekOrigin::Begin, s64Position);
}

Result CQxFileEx::ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead) {
  QX_TRY(SeekTo(s64Offset));
  return Read(buffer, nRead);
}

Result CQxFileEx::ReadExactAt(int64_t s64Offset, Bytes buffer) {
  size_t nRead = 0;
  QX_TRY(ReadAt(s64Offset, buffer, nRead));
  return nRead == buffer.size() ? kOk : MakeResult(Kind::ReadFailed);
}

Result CQxFileEx::WriteAll(ConstBytes data) {
  size_t nWritten = 0;
  QX_TRY(Write(data, nWritten));
  return nWritten == data.size() ? kOk : MakeResult(Kind::WriteFailed);
}

// nNumber matters only for DiskCache, where it is the rate in bytes per second and 0 means
// unthrottled.
CRefHolder<CQxFileEx> CreateFbFile(FbFileKind kind, uint32_t nNumber) {
  CRefHolder<CQxFileEx> file;
  switch (kind) {
    case FbFileKind::Disk: file.Reset(new (std::nothrow) CDiskFile()); break;
    case FbFileKind::OpticalCache: file.Reset(new (std::nothrow) CCDCacheWAFile()); break;
    case FbFileKind::DiskCache:
      if (nNumber == 0) {
        file.Reset(new (std::nothrow) CDiskCacheWAFile());
      } else {
        file.Reset(new (std::nothrow) CNetDiskCacheWAFile(nNumber));
      }
      break;
    case FbFileKind::Memory: file.Reset(new (std::nothrow) CFbMemeryFile()); break;
  }
  // An object that cannot work, such as an optical file whose sibling did not load, is dropped
  // here, so callers need to test only the holder.
  if (file && !file->IsValid()) file.Release();
  return file;
}

Result CDiskFile::Open(WStringView path, FbOpenMode mode) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  return m_file.Open(path, mode, false, false);
}

Result CDiskFile::Close() { return m_file.Close(); }

// The sink captures this before m_file is constructed, so it must not run until construction is
// over. A rate of 1048576 is 256 times 4096 and opens unbuffered; 1000000 leaves a remainder of
// 576 and stays buffered. Rate 0 needs its own test, as its remainder is 0 too.
CDiskCacheWAFile::CDiskCacheWAFile(uint32_t nBytesPerSecond)
    : CCacheFile(
          nBytesPerSecond,
          [this](ConstBytes data, size_t& nTaken) -> Result { return m_file.Write(data, nTaken); }),
      m_bUnbuffered(nBytesPerSecond != 0 && nBytesPerSecond % kFbGridBytes == 0) {}

Result CDiskCacheWAFile::Open(WStringView path, FbOpenMode mode) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  QX_TRY(m_file.Open(path, mode, m_bUnbuffered, false));
  m_cache.Restart();
  if (mode != FbOpenMode::OpenAlways) return kOk;
  // A leftover of the same name must not show through behind the new bytes.
  int64_t s64Position = 0;
  QX_TRY(m_file.Seek(0, SeekOrigin::Begin, s64Position));
  return m_file.SetEndOfFile();
}

Result CDiskCacheWAFile::Write(ConstBytes data, size_t& nWritten) {
  if (data.empty()) return MakeResult(Kind::InvalidArgument);
  return m_cache.Write(data, nWritten);
}

Result CDiskCacheWAFile::Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position) {
  // Cached bytes belong at the old position; moving the file first would write them at the new
  // one.
  QX_TRY(m_cache.Drain());
  return m_file.Seek(s64Offset, origin, s64Position);
}

Result CDiskCacheWAFile::Flush() {
  QX_TRY(FbLogged(m_cache.Drain()));
  return m_file.Flush();
}

Result CDiskCacheWAFile::Close() {
  m_cache.Restart();
  return m_file.Close();
}

// Bytes still in the cache count as well: 8192 in the file and 100 pending give 8292. A negative
// size is a failure and passes through unchanged.
int64_t CDiskCacheWAFile::GetSize() {
  const int64_t s64Size = m_file.GetSize();
  return s64Size < 0 ? s64Size : s64Size + static_cast<int64_t>(m_cache.Pending());
}

CCDCacheWAFile::CCDCacheWAFile()
    : CCacheFile(0,
                 [this](ConstBytes data, size_t& nTaken) -> Result {
                   uint32_t nWritten = 0;
                   const Result result =
                       m_spDisc->Write(data.data(), static_cast<uint32_t>(data.size()), &nWritten);
                   // The count is set before the result is tested, so that a failed write still
                   // reports what was taken, and is capped at the size offered. A short write that
                   // claims success becomes WriteFailed.
                   nTaken = std::min<size_t>(nWritten, data.size());
                   QX_TRY(result);
                   return nTaken == data.size() ? kOk : MakeResult(Kind::WriteFailed);
                 }),
      m_spDisc(LoadTalveskFile()) {}

Result CCDCacheWAFile::Open(WStringView path, FbOpenMode mode) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  if (!m_spDisc) return MakeResult(Kind::General);
  m_cache.Restart();
  // A view need not end in a null character, which the C string passed to Open must have, hence
  // the copy.
  const WString text(path);
  return m_spDisc->Open(text.c_str(), static_cast<uint32_t>(mode), nullptr);
}

Result CCDCacheWAFile::Write(ConstBytes data, size_t& nWritten) {
  if (data.empty()) return MakeResult(Kind::InvalidArgument);
  if (!m_spDisc) return MakeResult(Kind::General);
  return m_cache.Write(data, nWritten);
}

Result CCDCacheWAFile::Flush() {
  if (!m_spDisc) return MakeResult(Kind::General);
  return FbLogged(m_cache.Drain());
}

Result CCDCacheWAFile::Close() {
  if (!m_spDisc) return MakeResult(Kind::General);
  m_cache.Restart();
  return m_spDisc->Close();
}

}  // namespace fenwock
