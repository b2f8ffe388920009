// The temporary files that hold an image's streams while the merge works on them.
#pragma once

#include "FileBackup/mod.Glemtor/FbFile.h"
#include "Utility/Locks.h"

namespace fenwock {

// The reader's copy of a data-index-check table, looked up by entry (entry i at 20 * i). A memory
// file that spills to a hidden file; deleted by name on Close.
class CDataIdxChkManager {
 public:
  ~CDataIdxChkManager() { Close(); }

  Result Open(WStringView path);
  Result ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead);
  CQxFileEx* File() const { return m_file.Get(); }
  void Close();

 private:
  CRefHolder<CQxFileEx> m_file;
  WString m_name;
  CCriticalSection m_lock;
};

// The writer's file index, the same kind of file; filled and read through File().
using CFileInexManager = CDataIdxChkManager;

// A work file of a chosen kind, for journals and for patching image files. It always starts empty
// when made with Create.
class CDataIdxChkMgrEx {
 public:
  ~CDataIdxChkMgrEx() { Ignore(Close()); }

  Result Create(WStringView path, FbFileKind kind = FbFileKind::Disk);
  Result OpenRead(WStringView path);
  Result OpenReadWrite(WStringView path);
  CQxFileEx* File() const { return m_file.Get(); }
  explicit operator bool() const { return static_cast<bool>(m_file); }

  // The held file's own operations; Kind::General when none is held.
  Result Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position);
  Result Read(Bytes buffer, size_t& nRead);
  Result ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead);
  Result Write(ConstBytes data, size_t& nWritten);
  Result Flush();
  Result SetEndOfFile();
  int64_t GetSize() const { return m_file ? m_file->GetSize() : -1; }
  Result Close();

 private:
  Result OpenAs(WStringView path, FbFileKind kind, FbOpenMode mode);

  CRefHolder<CQxFileEx> m_file;
};

using CFileInexMgrEx = CDataIdxChkMgrEx;

// Whether the file holds a stream's chunks as stored, one after another up to its end: each
// header sealed, and each payload the plain bytes that its header's checksum covers.
// Kind::InvalidData when not.
Result CheckStoredStream(CQxFileEx& file);

}  // namespace fenwock
