#include "Platform/File.h"

#include "Platform/Windows/Backend.h"

namespace fenwock::platform {

using namespace windows;

namespace {

// The largest transfer of one system call that stays a multiple of the unbuffered alignment.
constexpr DWORD kLargestTransfer = 1U << 30;

DWORD DesiredAccess(Access access) {
  switch (access) {
    case Access::Read: return GENERIC_READ;
    case Access::Write: return GENERIC_WRITE;
    case Access::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
  }
  return 0;
}

// Others may never delete or move an open file: no FILE_SHARE_DELETE.
DWORD ShareMode(Share share) {
  switch (share) {
    case Share::None: return 0;
    case Share::Read: return FILE_SHARE_READ;
    case Share::Write: return FILE_SHARE_WRITE;
    case Share::ReadWrite: return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
  return 0;
}

DWORD CreationDisposition(Disposition disposition) {
  switch (disposition) {
    case Disposition::OpenExisting: return OPEN_EXISTING;
    case Disposition::OpenAlways: return OPEN_ALWAYS;
    case Disposition::CreateAlways: return CREATE_ALWAYS;
    case Disposition::CreateNew: return CREATE_NEW;
  }
  return OPEN_EXISTING;
}

DWORD FlagsAndAttributes(const OpenOptions& options) {
  DWORD nFlags = FILE_ATTRIBUTE_NORMAL;
  if (options.bUnbuffered) nFlags |= FILE_FLAG_NO_BUFFERING;
  // The cache's read-ahead is all that it means, and an unbuffered file has no cache.
  if (options.bSequential && !options.bUnbuffered) nFlags |= FILE_FLAG_SEQUENTIAL_SCAN;
  if (options.bTemporary) {
    nFlags |= FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN;
  }
  return nFlags;
}

OVERLAPPED At(int64_t s64Offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(static_cast<uint64_t>(s64Offset));
  overlapped.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(s64Offset) >> 32);
  return overlapped;
}

DWORD Chunk(size_t nLeft) { return static_cast<DWORD>(std::min<size_t>(nLeft, kLargestTransfer)); }

uint64_t ToTicks(const FILETIME& time) {
  return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME FromTicks(uint64_t u64Ticks) {
  return {static_cast<DWORD>(u64Ticks), static_cast<DWORD>(u64Ticks >> 32)};
}

}  // namespace

// The position is the system's own file pointer.
struct File::State {
  HANDLE hFile;
  std::wstring path;

  std::optional<int64_t> Position() const {
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(hFile, {}, &position, FILE_CURRENT)) return std::nullopt;
    return position.QuadPart;
  }

  bool MoveTo(int64_t s64Offset) const {
    LARGE_INTEGER target{};
    target.QuadPart = s64Offset;
    return SetFilePointerEx(hFile, target, nullptr, FILE_BEGIN) != 0;
  }

  // Takes back what a failed write added beyond the file's former end.
  void CutBackTo(int64_t s64Size) const {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(hFile, &size) && size.QuadPart > s64Size) {
      FILE_END_OF_FILE_INFO end{};
      end.EndOfFile.QuadPart = s64Size;
      SetFileInformationByHandle(hFile, FileEndOfFileInfo, &end, sizeof(end));
    }
  }
};

void File::CloseState::operator()(State* pState) const {
  CloseHandle(pState->hFile);
  delete pState;
}

File File::Open(WStringView path, const OpenOptions& options) {
  const HANDLE hFile = CreateFileW(
      Wide(path).c_str(), DesiredAccess(options.access), ShareMode(options.share), nullptr,
      CreationDisposition(options.disposition), FlagsAndAttributes(options), nullptr);
  File file;
  if (hFile != INVALID_HANDLE_VALUE) file.m_spState.reset(new State{hFile, Wide(path)});
  return file;
}

std::optional<size_t> File::Read(Bytes buffer) {
  if (!m_spState) {
    FailWith(Error::InvalidHandle);
    return std::nullopt;
  }
  size_t nDone = 0;
  while (nDone < buffer.size()) {
    DWORD nRead = 0;
    if (!ReadFile(m_spState->hFile, &buffer[nDone], Chunk(buffer.size() - nDone), &nRead,
                  nullptr)) {
      return std::nullopt;
    }
    if (nRead == 0) break;
    nDone += nRead;
  }
  return nDone;
}

// The sequential flag of the open is this system's read-ahead hint.
void File::WillRead(int64_t, int64_t) const {}

// A read at an offset also leaves the file pointer after what it read.
std::optional<size_t> File::ReadAt(int64_t s64Offset, Bytes buffer) {
  if (!m_spState) {
    FailWith(Error::InvalidHandle);
    return std::nullopt;
  }
  size_t nDone = 0;
  while (nDone < buffer.size()) {
    OVERLAPPED overlapped = At(s64Offset + static_cast<int64_t>(nDone));
    DWORD nRead = 0;
    if (!ReadFile(m_spState->hFile, &buffer[nDone], Chunk(buffer.size() - nDone), &nRead,
                  &overlapped)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return std::nullopt;
    }
    if (nRead == 0) break;
    nDone += nRead;
  }
  if (nDone == 0 && !m_spState->MoveTo(s64Offset)) return std::nullopt;
  return nDone;
}

bool File::Write(ConstBytes data) {
  if (!m_spState) return FailWith(Error::InvalidHandle);
  const State& state = *m_spState;
  const std::optional<int64_t> start = state.Position();
  LARGE_INTEGER before{};
  if (!start || !GetFileSizeEx(state.hFile, &before)) return false;

  for (size_t nDone = 0; nDone < data.size();) {
    DWORD nWritten = 0;
    const bool bWritten =
        WriteFile(state.hFile, &data[nDone], Chunk(data.size() - nDone), &nWritten, nullptr);
    if (!bWritten || nWritten == 0) {
      if (bWritten) FailWith(Error::DiskFull);
      const KeepLastError keep;
      if (nDone > 0) state.CutBackTo(std::max(before.QuadPart, *start));
      state.MoveTo(*start);
      return false;
    }
    nDone += nWritten;
  }
  return true;
}

std::optional<int64_t> File::Seek(int64_t s64Offset, SeekOrigin origin) {
  if (!m_spState) {
    FailWith(Error::InvalidHandle);
    return std::nullopt;
  }
  LARGE_INTEGER distance{};
  distance.QuadPart = s64Offset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(m_spState->hFile, distance, &position, static_cast<DWORD>(origin))) {
    return std::nullopt;
  }
  return position.QuadPart;
}

std::optional<int64_t> File::Size() const {
  LARGE_INTEGER size{};
  if (!m_spState) {
    FailWith(Error::InvalidHandle);
    return std::nullopt;
  }
  if (!GetFileSizeEx(m_spState->hFile, &size)) return std::nullopt;
  return size.QuadPart;
}

bool File::SetEnd() {
  return m_spState ? SetEndOfFile(m_spState->hFile) != 0 : FailWith(Error::InvalidHandle);
}

bool File::Flush() {
  return m_spState ? FlushFileBuffers(m_spState->hFile) != 0 : FailWith(Error::InvalidHandle);
}

std::optional<FileTimes> File::GetTimes() const {
  if (!m_spState) {
    FailWith(Error::InvalidHandle);
    return std::nullopt;
  }
  FILETIME creation{}, lastAccess{}, lastWrite{};
  if (!GetFileTime(m_spState->hFile, &creation, &lastAccess, &lastWrite)) return std::nullopt;
  return FileTimes{ToTicks(creation), ToTicks(lastAccess), ToTicks(lastWrite)};
}

bool File::SetTimes(const FileTimes& times) {
  if (!m_spState) return FailWith(Error::InvalidHandle);
  const FILETIME creation = FromTicks(times.u64Creation);
  const FILETIME lastAccess = FromTicks(times.u64LastAccess);
  const FILETIME lastWrite = FromTicks(times.u64LastWrite);
  return SetFileTime(m_spState->hFile, &creation, &lastAccess, &lastWrite) != 0;
}

bool File::Lock() {
  if (!m_spState) return FailWith(Error::InvalidHandle);
  OVERLAPPED whole{};
  return LockFileEx(m_spState->hFile, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

void File::Unlock() {
  OVERLAPPED whole{};
  if (m_spState) UnlockFileEx(m_spState->hFile, 0, MAXDWORD, MAXDWORD, &whole);
}

bool File::TryLockFirstByte() {
  if (!m_spState) return FailWith(Error::InvalidHandle);
  OVERLAPPED first{};
  return LockFileEx(m_spState->hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &first) != 0;
}

std::optional<FileIdentity> File::Identity() const {
  if (!m_spState) {
    FailWith(Error::InvalidHandle);
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(m_spState->hFile, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

std::optional<uint64_t> File::ChangeTime() const {
  if (!m_spState) {
    FailWith(Error::InvalidHandle);
    return std::nullopt;
  }
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(m_spState->hFile, FileBasicInfo, &info, sizeof info)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(info.ChangeTime.QuadPart);
}

bool File::IsNamedBy(WStringView path) const {
  if (!m_spState) return FailWith(Error::InvalidHandle);
  const HANDLE hNamed = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hNamed == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION named{};
  BY_HANDLE_FILE_INFORMATION open{};
  const bool bKnown = GetFileInformationByHandle(hNamed, &named) &&
                      GetFileInformationByHandle(m_spState->hFile, &open);
  {
    const KeepLastError keep;
    CloseHandle(hNamed);
  }
  return bKnown && named.dwVolumeSerialNumber == open.dwVolumeSerialNumber &&
         named.nFileIndexHigh == open.nFileIndexHigh && named.nFileIndexLow == open.nFileIndexLow;
}

bool File::CloseAndDelete() {
  const std::unique_ptr<State> spState(m_spState.release());
  if (!spState) return FailWith(Error::InvalidHandle);
  if (!CloseHandle(spState->hFile)) return false;
  return DeleteFileW(spState->path.c_str()) != 0;
}

bool File::Close() {
  const std::unique_ptr<State> spState(m_spState.release());
  if (!spState) return true;
  return CloseHandle(spState->hFile) != 0;
}

}  // namespace fenwock::platform
