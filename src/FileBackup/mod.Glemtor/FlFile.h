// The plain file under every file kind of the library: a path that begins with "Cloud\" is a file
// of the cloud storage sibling, any other a file of the machine, reached through the share
// wrappers. Failures carry Module::FileImage and are logged where they arise.
#pragma once

#include "Include/NetPathAccess.h"
#include "Interfaces/Kalmuth.h"
#include "Interfaces/Result.h"
#include "Objects/Objects.h"
#include "Utility/StringUtil.h"

namespace fenwock {

// How a file is opened: 0 read only; 1 read and write, it must exist; 2 read and write, made when
// missing.
enum class FbOpenMode : uint32_t { Read = 0, Update = 1, OpenAlways = 2 };

// "QXSecure\<device>" names the device "\\.\<device>", as in the exchange library.
inline WString MapSecurePath(WStringView path) { return TranslateSecurePath(path); }

// Whether the drive of a path such as "E:\..." sits on a USB bus; false for any other path.
bool IsUsbDisk(WStringView path);

class CQxFileNormal {
 public:
  ~CQxFileNormal() { Ignore(Close()); }

  Result Open(WStringView path, FbOpenMode mode, bool bUnbufferedAllowed, bool bTemporary);
  // A close that fails may have lost what was written: it is a failure.
  Result Close();
  Result Read(Bytes buffer, size_t& nRead);
  // In one call; the position is left where it was.
  Result ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead);
  void WillRead(int64_t s64Offset, int64_t s64Length) const {
    m_file.WillRead(s64Offset, s64Length);
  }
  // After a failure nWritten bytes are in the file and the position is just past them, so that
  // the rest can simply be written again.
  Result Write(ConstBytes data, size_t& nWritten);
  Result Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position);
  int64_t GetSize() const;
  Result Flush();
  Result SetEndOfFile();

 private:
  Result WriteInPieces(ConstBytes data, size_t& nWritten);

  platform::File m_file;
  WString m_path;
  bool m_bTemporary = false;
};

class CQxFileCloud {
 public:
  CQxFileCloud();
  ~CQxFileCloud() { Close(); }
  CQxFileCloud(const CQxFileCloud&) = delete;
  CQxFileCloud& operator=(const CQxFileCloud&) = delete;

  Result Open(WStringView path, FbOpenMode mode, bool bUnbufferedAllowed, bool bTemporary);
  void Close();
  Result Read(Bytes buffer, size_t& nRead);
  Result Write(ConstBytes data, size_t& nWritten);
  Result Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position);
  int64_t GetSize() const;
  Result Flush();
  Result SetEndOfFile();

 private:
  CQxInterfaceHolder<IKalmuth> m_spStorage;
  IKalmuthFile* m_pFile = nullptr;
};

class CQxFlFile {
 public:
  Result Open(WStringView path, FbOpenMode mode, bool bUnbufferedAllowed, bool bTemporary);
  Result Close();
  Result Read(Bytes buffer, size_t& nRead);
  Result ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead);
  // A hint that the range will be read soon; the cloud storage hears nothing of it.
  void WillRead(int64_t s64Offset, int64_t s64Length) const {
    if (!m_bCloud) m_local.WillRead(s64Offset, s64Length);
  }
  Result Write(ConstBytes data, size_t& nWritten);
  Result Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position);
  int64_t GetSize() const;
  // A failure is a failure: the bytes may not be on the disk.
  Result Flush();
  Result SetEndOfFile();

 private:
  bool m_bCloud = false;
  CQxFileNormal m_local;
  std::unique_ptr<CQxFileCloud> m_spCloud;  // made for the first cloud path
};

}  // namespace fenwock
