/*
 * Opens, reads, writes and closes one file of the machine through the share wrappers, and turns
 * system errors into results of Module::FileImage. Open maps the path, settles sharing and
 * buffering from it, and remembers the mapped name and the temporary flag that Close needs. The
 * other methods test for an open file first, and those that work on it rely on the position that
 * the file itself keeps. Write tries the whole buffer once and falls back to small pieces only
 * when the system runs out of resources.
 */
#include "FileBackup/mod.Glemtor/FlFile.h"

#include <algorithm>

#include "Platform/Process.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Utility/Log.h"
#include "Utility/SiblingLoader.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

// A failed system call of a local file, with the error that the system gave.
Result SysFailure(Kind kind, Where where = Where::Here()) {
  // The error is read before the logging, because system calls made while logging could replace
  // it.
  const auto nError = static_cast<uint32_t>(platform::LastError());
  Log(LogLevel::Failure, Module::FileImage, u"Glemtor : File= %S Line= %d,SYSERR= %ld\n",
      where.szFile, where.nLine, nError);
  return MakeResult(kind, Module::FileImage, where);
}

// Any value but 0 of this key in the executable's "default.ini" turns unbuffered opens off.
bool IsSystemBufferForced() {
  const WString file = WString(FolderOf(platform::ExecutablePath())) + u"\\default.ini";
  // The default of 0 means that a missing file or key leaves unbuffered opens allowed.
  return platform::ReadProfileInt(u"CreateFile", u"UseSysBuf", 0, file) != 0;
}

}  // namespace

bool IsUsbDisk(WStringView path) {
  // The size test comes first, so that an empty or one-character path is never indexed.
  return path.size() > 1 && path[1] == u':' && platform::IsUsbDrive(path[0]);
}

Result CQxFileNormal::Open(WStringView path, FbOpenMode mode, bool bUnbufferedAllowed,
                           bool bTemporary) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument, Module::FileImage);
  // An object can be opened again without a Close by the caller; how the earlier file closed is
  // not reported.
  Ignore(Close());
  const WString mapped = MapSecurePath(path);
  // "\\server\share\a.img" counts as a share, while "\\.\PhysicalDrive0" is a device and does not,
  // although both begin with two backslashes.
  const bool bShare = mapped.starts_with(u"\\\\") && !mapped.starts_with(u"\\\\.\\");
  const bool bUsb = IsUsbDisk(mapped);

  platform::OpenOptions options;
  options.access = mode == FbOpenMode::Read ? platform::Access::Read : platform::Access::ReadWrite;
  options.disposition = mode == FbOpenMode::OpenAlways ? platform::Disposition::OpenAlways
                                                       : platform::Disposition::OpenExisting;
  options.share = bTemporary ? platform::Share::None : platform::Share::ReadWrite;
  // Unbuffered needs the caller's consent and a path that is neither on a share nor on a USB
  // drive. The ini file is looked at last, only when the other three conditions hold.
  options.bUnbuffered = bUnbufferedAllowed && !bShare && !bUsb && !IsSystemBufferForced();
  options.bTemporary = bTemporary;
  // Block files are read for a merge from front to back.
  options.bSequential = mode == FbOpenMode::Read;
  m_file = NETPATHACCESS::CreateFile(mapped, options);
  if (!m_file) {
    const auto nError = static_cast<uint32_t>(platform::LastError());
    Log(LogLevel::Failure, Module::FileImage,
        u"Glemtor : File= %S Line= %d, FileName= %s, SYSERR= %ld\n", __FILE__, __LINE__, mapped,
        nError);
    return MakeResult(Kind::CreateFailed, Module::FileImage);
  }
  // Set only after a successful open, so that Close never deletes a file that this object failed
  // to open.
  m_bTemporary = bTemporary;
  m_path = mapped;
  return kOk;
}

Result CQxFileNormal::Close() {
  if (!m_file) return kOk;
  // SysFailure runs before the deletion below, while the last error is still that of the close.
  const Result result = m_file.Close() ? kOk : SysFailure(Kind::WriteFailed);
  // Delete-on-close may not take on a share.
  if (m_bTemporary) static_cast<void>(NETPATHACCESS::DeleteFile(m_path));
  m_bTemporary = false;
  m_path.clear();
  return result;
}

Result CQxFileNormal::Read(Bytes buffer, size_t& nRead) {
  if (!m_file) return MakeResult(Kind::NotSupported, Module::FileImage);
  const std::optional<size_t> read = m_file.Read(buffer);
  if (!read) return SysFailure(Kind::ReadFailed);
  nRead = *read;
  return kOk;
}

Result CQxFileNormal::ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead) {
  if (!m_file) return MakeResult(Kind::NotSupported, Module::FileImage);
  const std::optional<size_t> read = m_file.ReadAt(s64Offset, buffer);
  if (!read) return SysFailure(Kind::ReadFailed);
  nRead = *read;
  return kOk;
}

// The system may lack the resources for a large write that it could take in smaller pieces. Each
// piece is written whole or not at all, so nWritten ends just after the last piece that went.
Result CQxFileNormal::WriteInPieces(ConstBytes data, size_t& nWritten) {
  // A write of 20000 bytes goes out as 8192, 8192 and 3616. The count starts from the nWritten
  // passed in, which Write has set to 0.
  constexpr size_t kPiece = 8192;
  while (nWritten < data.size()) {
    const size_t nPiece = std::min(kPiece, data.size() - nWritten);
    if (!m_file.Write(data.subspan(nWritten, nPiece))) {
      const auto nError = static_cast<uint32_t>(platform::LastError());
      // The tag tells which piece failed: [2] a full one, [3] the shorter one at the end of the
      // data.
      const char16_t* szFormat = nPiece == kPiece
                                     ? u"Glemtor :[2] File= %S Line= %d,SYSERR= %ld,Write = %ld\n"
                                     : u"Glemtor :[3] File= %S Line= %d,SYSERR= %ld,Write = %ld\n";
      Log(LogLevel::Failure, Module::FileImage, szFormat, __FILE__, __LINE__, nError,
          static_cast<uint32_t>(nPiece));
      return MakeResult(Kind::WriteFailed, Module::FileImage);
    }
    nWritten += nPiece;
  }
  return kOk;
}

Result CQxFileNormal::Write(ConstBytes data, size_t& nWritten) {
  if (!m_file) return MakeResult(Kind::NotWritable, Module::FileImage);
  nWritten = 0;
  if (m_file.Write(data)) {
    nWritten = data.size();
    return kOk;
  }
  // Only a lack of system resources is worth the smaller pieces. When a piece fails too, nWritten
  // keeps what the earlier pieces wrote, and the code below reports the failure.
  if (platform::LastError() == platform::Error::NoSystemResources &&
      !Failed(WriteInPieces(data, nWritten))) {
    return kOk;
  }
  // The error that stopped the writing decides: a full disk may be made room on and retried.
  const auto nError = static_cast<uint32_t>(platform::LastError());
  Log(LogLevel::Failure, Module::FileImage,
      u"Glemtor : File= %S Line= %d,SYSERR= %ld,Write = %ld\n", __FILE__, __LINE__, nError,
      static_cast<uint32_t>(data.size()));
  return MakeResult(platform::IsDiskFull(platform::LastError()) ? Kind::NoRoom : Kind::WriteFailed,
                    Module::FileImage);
}

Result CQxFileNormal::Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position) {
  if (!m_file) return MakeResult(Kind::InvalidArgument, Module::FileImage);
  const std::optional<int64_t> position = m_file.Seek(s64Offset, origin);
  if (!position) return SysFailure(Kind::SeekFailed);
  s64Position = *position;
  return kOk;
}

int64_t CQxFileNormal::GetSize() const {
  // No open file and a size that can't be read both give -1, so callers can't tell the two apart.
  if (!m_file) return -1;
  return m_file.Size().value_or(-1);
}

Result CQxFileNormal::Flush() {
  if (!m_file) return MakeResult(Kind::WriteFailed, Module::FileImage);
  return m_file.Flush() ? kOk : SysFailure(Kind::WriteFailed);
}

Result CQxFileNormal::SetEndOfFile() {
  // Without an open file this is a success, whereas Flush reports a failure. With one, the file
  // ends at the current position, so a Seek has to come first.
  if (!m_file) return kOk;
  return m_file.SetEnd() ? kOk : SysFailure(Kind::WriteFailed);
}

}  // namespace fenwock
