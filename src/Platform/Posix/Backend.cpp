/*
 * Turns the library's backslash paths into native POSIX paths and reports failures as the Windows
 * error numbers its callers test. Begin resolves a path through ToNative, which looks in the drive
 * and share tables of TheMachine, and then lets the fault hook refuse the operation. Failures end
 * in the thread's last error, mostly translated from errno. Separately, the process-wide set of
 * changed folders is filled by NoteEntryChanged, adjusted by NoteFolderMoved and emptied by
 * SyncChangedFolders, which makes creates, moves and deletes durable.
 */
#include "Platform/Posix/Backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "Platform/Text.h"

namespace fenwock::platform {
namespace {

thread_local Error t_lastError = Error::Success;

}  // namespace

Error LastError() { return t_lastError; }
void SetLastError(Error error) { t_lastError = error; }

namespace posix {
namespace {

constexpr char16_t kRootDrive = u'Z';

// A backslash is an ordinary character in a native name. It travels as this private-use character,
// so that a name such as "..\x" cannot turn into a path.
constexpr char16_t kBackslashInName = 0xF05C;

// ENOENT alone cannot tell a missing file from a missing folder above it; FailAt makes that
// distinction.
Error FromErrno(int nErrno) {
  switch (nErrno) {
    case ENOENT: return Error::FileNotFound;
    case ENOTDIR: return Error::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return Error::AccessDenied;
    case EEXIST: return Error::AlreadyExists;
    case ENOTEMPTY: return Error::FolderNotEmpty;
    case ENOSPC:
    case EDQUOT: return Error::DiskFull;
    case EFBIG: return Error::FileTooLarge;
    case EROFS: return Error::WriteProtect;
    case EBUSY:
    case ETXTBSY: return Error::SharingViolation;
    case EXDEV: return Error::NotSameDevice;
    case EMLINK: return Error::TooManyLinks;
    case EMFILE:
    case ENFILE: return Error::TooManyOpenFiles;
    case ENOMEM: return Error::NotEnoughMemory;
    case ENAMETOOLONG: return Error::NameTooLong;
    case EBADF: return Error::InvalidHandle;
    case EINVAL: return Error::InvalidParameter;
    case ENOTSUP: return Error::NotSupported;
    case EIO: return Error::IoDevice;
    default: return Error::GeneralFailure;
  }
}

// Trailing slashes go, except for the root: "/mnt/c" with "\a\" gives "/mnt/c/a", while an empty
// folder with an empty rest gives "/".
std::string Join(std::string folder, WStringView rest) {
  WString tail(rest);
  // Both replacements share one pass, so a backslash restored to a name is not then taken for a
  // separator.
  for (char16_t& c : tail) c = c == u'\\' ? u'/' : c == kBackslashInName ? u'\\' : c;
  folder += ToUtf8(tail);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? "/" : folder;
}

std::optional<std::string> NoPath(Error error) {
  SetLastError(error);
  return std::nullopt;
}

// `path` begins with the server's name.
std::optional<std::string> OnShare(WStringView path) {
  // The root ends at the second backslash: "srv\data\x" gives 8, so "srv\data" is compared and
  // "\x" is joined to the share's folder. Without a second one the whole path is the root; with
  // none at all, npos + 1 wraps to 0 and the search still finds nothing.
  const size_t nRootEnd = std::min(path.find(u'\\', path.find(u'\\') + 1), path.size());
  for (const auto& [root, share] : TheMachine().shares) {
    if (!EqualsNoCase(WStringView(root).substr(2), path.substr(0, nRootEnd))) continue;
    const bool bLoggedOn = share.nConnections > 0 || share.bConflict;
    if (!share.user.empty() && !bLoggedOn) return NoPath(Error::LogonFailure);
    return Join(share.folder, path.substr(nRootEnd));
  }
  return NoPath(Error::BadNetPath);
}

// Listed drives come first, so one listed under the root drive's letter hides the native root.
std::optional<std::string> OnDrive(char16_t letter, WStringView rest) {
  for (const auto& [listed, drive] : TheMachine().drives) {
    if (FoldCase(listed) == FoldCase(letter)) return Join(drive.folder, rest);
  }
  if (FoldCase(letter) == FoldCase(kRootDrive)) return Join("", rest);
  return NoPath(Error::PathNotFound);
}

struct ChangedFolders {
  std::mutex mutex;
  std::set<std::string> paths;
};

// Never destroyed, like the other tables: static objects of any library may use files at exit.
ChangedFolders& TheChangedFolders() {
  static auto& folders = *new ChangedFolders;
  return folders;
}

// True also for folders that have to be skipped, so that they leave the set instead of blocking
// the others.
bool SyncFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that is gone, or that we may write to but not read, cannot be synced by us.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES || FailWithErrno();
  // Some file systems have no sync for folders.
  const bool bSynced = fsync(fd) == 0 || errno == EINVAL || FailWithErrno();
  // Only now, since close may overwrite the errno that the line above reads.
  close(fd);
  return bSynced;
}

}  // namespace

Machine& TheMachine() {
  static auto& machine = *new Machine;
  return machine;
}

bool FailWith(Error error) {
  SetLastError(error);
  return false;
}

bool FailWithErrno() { return FailWith(FromErrno(errno)); }

// Call it straight after the failed system call, while errno is still that call's.
bool FailAt(const std::string& path) {
  if (errno != ENOENT) return FailWithErrno();
  return FailWith(access(ParentOf(path).c_str(), F_OK) == 0 ? Error::FileNotFound
                                                            : Error::PathNotFound);
}

std::optional<std::string> ToNative(WStringView path) {
  constexpr WStringView kLongUnc = uR"(\\?\UNC\)";
  constexpr WStringView kLong = uR"(\\?\)";
  constexpr WStringView kDevice = uR"(\\.\)";

  if (path.empty()) return NoPath(Error::PathNotFound);
  // A native call would stop at the zero character and reach a different file.
  if (path.find(u'\0') != WStringView::npos) return NoPath(Error::InvalidName);
  // Must precede the next test, because this prefix also begins with the shorter one.
  if (path.starts_with(kLongUnc)) return OnShare(path.substr(kLongUnc.size()));

  const bool bPrefixed = path.starts_with(kLong) || path.starts_with(kDevice);
  if (bPrefixed) path.remove_prefix(kLong.size());
  if (path.size() >= 2 && path[1] == u':') return OnDrive(path[0], path.substr(2));
  if (bPrefixed) return NoPath(Error::PathNotFound);
  if (path.starts_with(uR"(\\)")) return OnShare(path.substr(2));
  return Join("", path);
}

WString FromNativeName(std::string_view name) {
  WString text = FromUtf8(name);
  std::ranges::replace(text, u'\\', kBackslashInName);
  return text;
}

// Backslashes within names are hidden before slashes become separators; the other order would mix
// the two up.
WString FromNative(const std::string& absolutePath) {
  WString path = WString{kRootDrive, u':'} + FromNativeName(absolutePath);
  std::ranges::replace(path, u'/', u'\\');
  return path;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives ".".
std::string ParentOf(const std::string& path) {
  const size_t nSlash = path.rfind('/');
  return nSlash == std::string::npos ? "." : path.substr(0, std::max<size_t>(nSlash, 1));
}

bool Allowed(Operation operation, const std::string& path) {
  const FaultHook& hook = TheMachine().faultHook;
  const Error error = hook ? hook(operation, path) : Error::Success;
  return error == Error::Success || FailWith(error);
}

std::optional<std::string> Begin(Operation operation, WStringView path) {
  std::optional<std::string> native = ToNative(path);
  if (native && !Allowed(operation, *native)) return std::nullopt;
  return native;
}

void NoteEntryChanged(const std::string& path) {
  ChangedFolders& folders = TheChangedFolders();
  const std::scoped_lock lock(folders.mutex);
  folders.paths.insert(ParentOf(path));
}

// Keeps pending syncs pointing at folders that exist. Moving "/a/x" to "/b/y" turns "/a/x/z" into
// "/b/y/z"; the added slash in the test leaves "/a/xy" alone. The parents of both names are not
// recorded here.
void NoteFolderMoved(const std::string& from, const std::string& to) {
  ChangedFolders& folders = TheChangedFolders();
  const std::scoped_lock lock(folders.mutex);
  std::set<std::string> paths;
  for (const std::string& path : folders.paths) {
    const bool bInside = path == from || path.starts_with(from + '/');
    paths.insert(bInside ? to + path.substr(from.size()) : path);
  }
  folders.paths = std::move(paths);
}

// A folder is erased only after its sync succeeded, so a failure keeps it and the rest for the
// next call. The lock is held throughout, and threads noting changes wait meanwhile.
bool SyncChangedFolders() {
  ChangedFolders& folders = TheChangedFolders();
  const std::scoped_lock lock(folders.mutex);
  while (!folders.paths.empty()) {
    if (!SyncFolder(*folders.paths.begin())) return false;
    folders.paths.erase(folders.paths.begin());
  }
  return true;
}

}  // namespace posix
}  // namespace fenwock::platform
