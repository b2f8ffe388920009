// The plain file under the disk kinds and the write cache: a local or network file, or a file of
// the cloud storage when its path begins with "Cloud\". Reads that fail and writes to a full disk
// are offered to the storage for a retry, as often as it answers yes.
#pragma once

#include "ExchangeBackup/ImageProc/YmFile.h"
#include "Interfaces/Kalmuth.h"
#include "Objects/Objects.h"
#include "Platform/File.h"
#include "Utility/WriteCache.h"

namespace fenwock {

class CCommonFile {
 public:
  // 0 read only; 1 a new file for appending; 2 read and write, the file must exist; 3 read and
  // write, made anew.
  enum class Mode { Read, Append, Update, Create };

  explicit CCommonFile(const CStorageClient& storage) : m_storage(storage) {}
  CCommonFile(const CCommonFile&) = delete;
  CCommonFile& operator=(const CCommonFile&) = delete;
  ~CCommonFile() { Ignore(Close()); }

  Result Open(WStringView path, Mode mode);
  Result Read(Bytes buffer, uint32_t& nRead);
  Result Write(ConstBytes data, uint32_t& nWritten);
  Result Seek(int64_t s64Offset, SeekOrigin origin);
  Result Flush();
  Result Close();
  int64_t GetSize();
  Result SetEnd();
  // The cloud storage hears nothing of it.
  void WillRead(int64_t s64Offset, int64_t s64Length) const {
    if (!m_bCloud) m_file.WillRead(s64Offset, s64Length);
  }

 private:
  // Zero when the failed call is to be repeated.
  Result AskRetry(Result failure) const;

  const CStorageClient m_storage;
  bool m_bCloud = false;
  platform::File m_file;
  CQxInterfaceHolder<IKalmuth> m_spCloud;
  IKalmuthFile* m_pCloudFile = nullptr;
};

class CYmCommonFile final : public CYmFile {
 public:
  CYmCommonFile(YmFileKind kind, const CStorageClient& storage) : m_kind(kind), m_file(storage) {}

  Result Open(WStringView path) override;
  Result Read(Bytes buffer, uint32_t& nRead) override { return m_file.Read(buffer, nRead); }
  Result Write(ConstBytes data, uint32_t& nWritten) override;
  Result Seek(int64_t s64Offset, SeekOrigin origin) override {
    return m_file.Seek(s64Offset, origin);
  }
  Result Flush() override { return m_file.Flush(); }
  Result Close() override { return m_file.Close(); }
  int64_t GetSize() override { return m_file.GetSize(); }
  Result SetEnd() override { return m_kind == YmFileKind::ReadOnly ? kOk : m_file.SetEnd(); }
  void WillRead(int64_t s64Offset, int64_t s64Length) override {
    m_file.WillRead(s64Offset, s64Length);
  }

 private:
  const YmFileKind m_kind;
  CCommonFile m_file;
};

// Appends through a buffer of 4 MiB, or of one second's worth under a lower rate. Reading, seeking
// and cutting do nothing.
class CYmCacheFile final : public CYmFile {
 public:
  CYmCacheFile(uint32_t nSpeedLimit, const CStorageClient& storage);

  Result Open(WStringView path) override;
  Result Read(Bytes, uint32_t& nRead) override {
    nRead = 0;
    return kOk;
  }
  Result Write(ConstBytes data, uint32_t& nWritten) override;
  Result Seek(int64_t, SeekOrigin) override { return kOk; }
  Result Flush() override;
  Result Close() override;
  int64_t GetSize() override;
  Result SetEnd() override { return kOk; }
  std::optional<Bytes> FreeCache(int64_t s64Room) override { return m_cache.Free(s64Room); }

 private:
  CCommonFile m_file;
  CWriteCache m_cache;
};

// Null when the optical-disc writer cannot be had or memory runs out.
CYmFile* NewDiscCacheFile();

}  // namespace fenwock
