#include "Platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <mutex>

#include "Platform/Posix/Backend.h"

namespace fenwock::platform {

using namespace posix;

namespace {

// Appended data is handed to the disk in steps of this size, so that the disk works while the
// caller does and the final flush finds little left.
constexpr int64_t kWriteBehindStep = 4 << 20;

constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

bool Reads(Access access) { return access != Access::Write; }
bool Writes(Access access) { return access != Access::Read; }

bool Permits(Share share, Access access) {
  return (!Reads(access) || share == Share::Read || share == Share::ReadWrite) &&
         (!Writes(access) || share == Share::Write || share == Share::ReadWrite);
}

// Sharing modes are enforced among the files of this process.
struct OpenFiles {
  struct Entry {
    dev_t device;
    ino_t inode;
    OpenOptions options;

    bool Is(const struct stat& status) const {
      return device == status.st_dev && inode == status.st_ino;
    }
  };

  std::mutex mutex;
  std::list<Entry> entries;
};

OpenFiles& TheOpenFiles() {
  static auto& files = *new OpenFiles;
  return files;
}

int OpenFlags(const OpenOptions& options) {
  // Emptying the file has to wait until the sharing check has passed.
  const int nCreate = options.disposition == Disposition::OpenExisting ? 0
                      : options.disposition == Disposition::CreateNew  ? O_CREAT | O_EXCL
                                                                       : O_CREAT;
  const int nAccess = !Writes(options.access) ? O_RDONLY
                      : Reads(options.access) ? O_RDWR
                                              : O_WRONLY;
  // Without O_NONBLOCK, a pipe in the place of a file would make the open wait for ever.
  return nAccess | nCreate | O_CLOEXEC | O_NONBLOCK;
}

uint64_t ToTicks(const timespec& time) {
  return static_cast<uint64_t>(time.tv_sec + kSecondsFrom1601To1970) * kTicksPerSecond +
         static_cast<uint64_t>(time.tv_nsec / 100);
}

timespec FromTicks(uint64_t u64Ticks) {
  return {static_cast<time_t>(u64Ticks / kTicksPerSecond) - kSecondsFrom1601To1970,
          static_cast<long>(u64Ticks % kTicksPerSecond * 100)};
}

}  // namespace

bool posix::IsOpen(const struct stat& status) {
  OpenFiles& files = TheOpenFiles();
  const std::scoped_lock lock(files.mutex);
  return std::ranges::any_of(files.entries, [&](const auto& entry) { return entry.Is(status); });
}

// The position is kept here, so a seek costs no system call.
struct File::State {
  int fd;
  std::string path;
  OpenOptions options;
  std::optional<std::list<OpenFiles::Entry>::iterator> entry;
  int64_t s64Position = 0;
  int64_t s64WrittenBehind = 0;

  // Whether there is a file, and the operation may go ahead on it.
  static bool Admits(const State* pState, Operation operation) {
    if (!pState) return FailWith(Error::InvalidHandle);
    const Access access = pState->options.access;
    const bool bPermitted =
        operation == Operation::Query || (operation == Operation::Read ? Reads : Writes)(access);
    return bPermitted ? Allowed(operation, pState->path) : FailWith(Error::AccessDenied);
  }

  // What the system knows of the open file, for a query; nothing, with the failure set, when
  // there is no file or the system cannot tell.
  static std::optional<struct stat> Status(const State* pState) {
    if (!Admits(pState, Operation::Query)) return std::nullopt;
    struct stat status {};
    if (fstat(pState->fd, &status) == 0) return status;
    FailWithErrno();
    return std::nullopt;
  }

  bool Register(const struct stat& status) {
    OpenFiles& files = TheOpenFiles();
    const std::scoped_lock lock(files.mutex);
    for (const OpenFiles::Entry& other : files.entries) {
      const bool bCompatible = Permits(other.options.share, options.access) &&
                               Permits(options.share, other.options.access);
      if (other.Is(status) && !bCompatible) return FailWith(Error::SharingViolation);
    }
    entry = files.entries.insert(files.entries.end(), {status.st_dev, status.st_ino, options});
    return true;
  }

  bool FinishOpening() {
    struct stat status {};
    if (fstat(fd, &status) != 0) return FailWithErrno();
    if (!S_ISREG(status.st_mode) || (Writes(options.access) && IsReadOnly(status))) {
      return FailWith(Error::AccessDenied);
    }
    if (!Register(status)) return false;
    // Only a hint; a file that the system cannot advise on reads as well without it.
    if (options.bSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (options.disposition != Disposition::OpenExisting && !options.bTemporary) {
      NoteEntryChanged(path);
    }
    const bool bEmptyIt = options.disposition == Disposition::CreateAlways && status.st_size > 0;
    return !bEmptyIt || ftruncate(fd, 0) == 0 || FailWithErrno();
  }

  // Windows refuses a transfer of an unbuffered file whose buffer, length or offset is not aligned;
  // tests may ask for the same here, where the system itself would not mind.
  bool AdmitsTransfer(ConstBytes data, int64_t s64Offset) const {
    if (!options.bUnbuffered || !TheMachine().bEnforceAlignment) return true;
    const auto nBits =
        reinterpret_cast<uintptr_t>(data.data()) | data.size() | static_cast<uint64_t>(s64Offset);
    return nBits % kUnbufferedAlignment == 0 || FailWith(Error::InvalidParameter);
  }

  void CutBackTo(int64_t s64Size) const {
    struct stat status {};
    if (fstat(fd, &status) == 0 && status.st_size > s64Size) {
      static_cast<void>(ftruncate(fd, s64Size));
    }
  }

  void WriteBehind() {
    const int64_t s64End = s64Position / kWriteBehindStep * kWriteBehindStep;
    if (s64End <= s64WrittenBehind || options.bTemporary) return;
    // Only a hint; a failure to write shows in the next flush.
    sync_file_range(fd, s64WrittenBehind, s64End - s64WrittenBehind, SYNC_FILE_RANGE_WRITE);
    s64WrittenBehind = s64End;
  }

  // 0, or the errno of the close.
  int Release() {
    if (entry) {
      if (options.bTemporary) unlink(path.c_str());
      const std::scoped_lock lock(TheOpenFiles().mutex);
      TheOpenFiles().entries.erase(*entry);
    }
    return close(fd) == 0 ? 0 : errno;
  }
};

void File::CloseState::operator()(State* pState) const {
  pState->Release();
  delete pState;
}

File File::Open(WStringView path, const OpenOptions& options) {
  const bool bMayCreate = options.disposition != Disposition::OpenExisting;
  const auto native = Begin(bMayCreate ? Operation::Create : Operation::Open, path);
  if (!native) return {};

  const int fd = open(native->c_str(), OpenFlags(options), 0666);
  if (fd < 0) {
    // As Windows answers a create-new over a file that is there.
    if (errno == EEXIST && options.disposition == Disposition::CreateNew) {
      FailWith(Error::FileExists);
    } else {
      FailAt(*native);
    }
    return {};
  }
  File file;
  file.m_spState.reset(new State{fd, *native, options});
  return file.m_spState->FinishOpening() ? std::move(file) : File();
}

std::optional<size_t> File::Read(Bytes buffer) {
  return ReadAt(m_spState ? m_spState->s64Position : 0, buffer);
}

std::optional<size_t> File::ReadAt(int64_t s64Offset, Bytes buffer) {
  if (!State::Admits(m_spState.get(), Operation::Read) ||
      !m_spState->AdmitsTransfer(buffer, s64Offset)) {
    return std::nullopt;
  }
  size_t nDone = 0;
  while (nDone < buffer.size()) {
    const ssize_t n = pread(m_spState->fd, &buffer[nDone], buffer.size() - nDone,
                            s64Offset + static_cast<off_t>(nDone));
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FailWithErrno();
      return std::nullopt;
    }
    nDone += static_cast<size_t>(n);
  }
  m_spState->s64Position = s64Offset + static_cast<int64_t>(nDone);
  return nDone;
}

void File::WillRead(int64_t s64Offset, int64_t s64Length) const {
  if (m_spState && s64Offset >= 0 && s64Length > 0) {
    posix_fadvise(m_spState->fd, s64Offset, s64Length, POSIX_FADV_WILLNEED);
  }
}

bool File::Write(ConstBytes data) {
  if (!State::Admits(m_spState.get(), Operation::Write)) return false;
  State& state = *m_spState;
  if (!state.AdmitsTransfer(data, state.s64Position)) return false;
  struct stat before {};
  if (fstat(state.fd, &before) != 0) return FailWithErrno();
  for (size_t nDone = 0; nDone < data.size();) {
    const ssize_t n = pwrite(state.fd, &data[nDone], data.size() - nDone,
                             state.s64Position + static_cast<off_t>(nDone));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const bool bFailed = n == 0 ? FailWith(Error::DiskFull) : FailWithErrno();
      // What a failed write added to the file goes again; what it overwrote cannot come back.
      if (nDone > 0) state.CutBackTo(std::max<int64_t>(before.st_size, state.s64Position));
      return bFailed;
    }
    nDone += static_cast<size_t>(n);
  }
  state.s64Position += static_cast<int64_t>(data.size());
  state.WriteBehind();
  return true;
}

std::optional<int64_t> File::Seek(int64_t s64Offset, SeekOrigin origin) {
  if (!m_spState) {
    SetLastError(Error::InvalidHandle);
    return std::nullopt;
  }
  std::optional<int64_t> base = 0;
  if (origin == SeekOrigin::Current) base = m_spState->s64Position;
  if (origin == SeekOrigin::End) base = Size();
  if (!base) return std::nullopt;

  int64_t s64Target = 0;
  if (__builtin_add_overflow(*base, s64Offset, &s64Target) || s64Target < 0) {
    SetLastError(Error::NegativeSeek);
    return std::nullopt;
  }
  return m_spState->s64Position = s64Target;
}

std::optional<int64_t> File::Size() const {
  const std::optional<struct stat> status = State::Status(m_spState.get());
  if (!status) return std::nullopt;
  return status->st_size;
}

bool File::SetEnd() {
  return State::Admits(m_spState.get(), Operation::Truncate) &&
         (ftruncate(m_spState->fd, m_spState->s64Position) == 0 || FailWithErrno());
}

bool File::Flush() {
  return State::Admits(m_spState.get(), Operation::Flush) && SyncChangedFolders() &&
         (fsync(m_spState->fd) == 0 || FailWithErrno());
}

// POSIX has no creation time that can be set; the time of the last write stands in for it.
std::optional<FileTimes> File::GetTimes() const {
  const std::optional<struct stat> status = State::Status(m_spState.get());
  if (!status) return std::nullopt;
  return FileTimes{ToTicks(status->st_mtim), ToTicks(status->st_atim), ToTicks(status->st_mtim)};
}

bool File::SetTimes(const FileTimes& times) {
  const timespec both[] = {FromTicks(times.u64LastAccess), FromTicks(times.u64LastWrite)};
  return State::Admits(m_spState.get(), Operation::Write) &&
         (futimens(m_spState->fd, both) == 0 || FailWithErrno());
}

bool File::Lock() {
  return State::Admits(m_spState.get(), Operation::Query) &&
         (flock(m_spState->fd, LOCK_EX) == 0 || FailWithErrno());
}

void File::Unlock() {
  if (m_spState) flock(m_spState->fd, LOCK_UN);
}

bool File::TryLockFirstByte() {
  if (!State::Admits(m_spState.get(), Operation::Query)) return false;
  // A lock of the open file description, not of the process: it conflicts with another open of
  // the file in this process too, as on Windows, and a close of some other descriptor of the file
  // leaves it alone.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  if (fcntl(m_spState->fd, F_OFD_SETLK, &range) == 0) return true;
  return errno == EAGAIN || errno == EACCES ? FailWith(Error::LockViolation) : FailWithErrno();
}

std::optional<FileIdentity> File::Identity() const {
  const std::optional<struct stat> status = State::Status(m_spState.get());
  if (!status) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status->st_dev), static_cast<uint64_t>(status->st_ino)};
}

std::optional<uint64_t> File::ChangeTime() const {
  const std::optional<struct stat> status = State::Status(m_spState.get());
  if (!status) return std::nullopt;
  return ToTicks(status->st_ctim);
}

bool File::IsNamedBy(WStringView path) const {
  if (!State::Admits(m_spState.get(), Operation::Query)) return false;
  const std::optional<std::string> native = Begin(Operation::Query, path);
  if (!native) return false;
  struct stat named {};
  struct stat open {};
  if (stat(native->c_str(), &named) != 0) return FailAt(*native);
  if (fstat(m_spState->fd, &open) != 0) return FailWithErrno();
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool File::CloseAndDelete() {
  const std::unique_ptr<State> spState(m_spState.release());
  if (!spState) return FailWith(Error::InvalidHandle);
  bool bDeleted = Allowed(Operation::Delete, spState->path) &&
                  (unlink(spState->path.c_str()) == 0 || FailWithErrno());
  if (bDeleted) NoteEntryChanged(spState->path);
  errno = spState->Release();
  return bDeleted && (errno == 0 || FailWithErrno());
}

bool File::Close() {
  const std::unique_ptr<State> spState(m_spState.release());
  errno = spState ? spState->Release() : 0;
  return errno == 0 || FailWithErrno();
}

}  // namespace fenwock::platform
