/*
 * Carries out file system work by path through POSIX calls, adding the Windows rules that POSIX
 * does not enforce. A path turns native through Begin, which also asks the fault hook, or through
 * ToNative where the hook is not to be asked. Operations that depend on what a name currently is
 * go through Inspect and decide on its lstat result. Calls that add or remove a name report
 * through Changed, so that its folder is remembered until a flush syncs it. Search and FolderHold
 * each own a descriptor or directory stream in a State, which CloseState closes and deletes.
 */
#include "Platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "Platform/Posix/Backend.h"
#include "Platform/Text.h"

namespace fenwock::platform {

using namespace posix;

namespace {

// A name in a folder, with what lstat says of it.
struct Entry {
  std::string path;
  struct stat status;
};

// Uses lstat, so a link is described as itself and a link that leads nowhere still counts as an
// entry.
std::optional<Entry> Inspect(Operation operation, WStringView path) {
  std::optional<std::string> native = Begin(operation, path);
  if (!native) return std::nullopt;
  Entry entry{std::move(*native), {}};
  if (lstat(entry.path.c_str(), &entry.status) == 0) return entry;
  FailAt(entry.path);
  return std::nullopt;
}

// The read-only bit comes from the name itself, the folder bit from what a link leads to: a link
// to a folder gets both the link and the folder bit. For a dangling link stat fails, and no folder
// bit is added. Normal stands only where no other bit is set.
Attributes AttributesOf(const Entry& entry) {
  struct stat target = entry.status;
  Attributes attributes = IsReadOnly(entry.status) ? kAttributeReadOnly : 0;
  if (S_ISLNK(entry.status.st_mode)) {
    attributes |= kAttributeLink;
    stat(entry.path.c_str(), &target);
  }
  if (S_ISDIR(target.st_mode)) attributes |= kAttributeFolder;
  return attributes ? attributes : kAttributeNormal;
}

// The outcome of a call that added or removed the name.
bool Changed(int nCallResult, const std::string& path) {
  // FailAt goes by errno, so nothing that could overwrite errno may run between the call and this
  // line.
  if (nCallResult != 0) return FailAt(path);
  NoteEntryChanged(path);
  return true;
}

int RenameWithoutReplacing(const char* szFrom, const char* szTo) {
  if (renameat2(AT_FDCWD, szFrom, AT_FDCWD, szTo, RENAME_NOREPLACE) == 0) return 0;
  // These two say that the file system or the kernel lacks the flag. Any other failure, such as
  // EEXIST, is the real answer.
  if (errno != EINVAL && errno != ENOSYS) return -1;

  // The file system cannot check and rename in one step.
  struct stat status {};
  // ENOENT from lstat is the one result that lets the rename go ahead. A name that is there
  // becomes EEXIST, and any other lstat failure is returned with its own errno.
  if (lstat(szTo, &status) == 0) errno = EEXIST;
  return errno == ENOENT ? rename(szFrom, szTo) : -1;
}

// Compares without regard to case. For "ab.txt" against "a*.txt", the "a" matches, then the star
// tries to cover nothing, leaving "b.txt", which fails, then "b", leaving ".txt", which matches.
bool Matches(WStringView name, WStringView pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern == u"*") return true;
  if (pattern[0] == u'*') {
    // The last round leaves an empty rest, so a star may also swallow the whole name.
    for (size_t i = 0; i <= name.size(); ++i) {
      if (Matches(name.substr(i), pattern.substr(1))) return true;
    }
    return false;
  }
  return !name.empty() && (pattern[0] == u'?' || FoldCase(pattern[0]) == FoldCase(name[0])) &&
         Matches(name.substr(1), pattern.substr(1));
}

// Looks only at the first two characters, so "c:\x" finds a drive listed as C. The result points
// into the machine's table and lasts only as long as that entry.
const Drive* FindDrive(WStringView path) {
  if (path.size() < 2 || path[1] != u':') return nullptr;
  for (const auto& [letter, drive] : TheMachine().drives) {
    if (FoldCase(letter) == FoldCase(path[0])) return &drive;
  }
  return nullptr;
}

bool RemoveTree(WStringView path) {
  const std::optional<Entry> entry = Inspect(Operation::Delete, path);
  if (!entry) return false;
  std::error_code error;
  std::filesystem::remove_all(entry->path, error);
  // remove_all reports through its error code, while Changed expects the reason in errno.
  errno = error.value();
  return Changed(error.value(), entry->path);
}

}  // namespace

std::optional<Attributes> GetAttributes(WStringView path) {
  const std::optional<Entry> entry = Inspect(Operation::Query, path);
  return entry ? std::optional(AttributesOf(*entry)) : std::nullopt;
}

std::optional<uint32_t> LinkCount(WStringView path) {
  const std::optional<Entry> entry = Inspect(Operation::Query, path);
  if (!entry) return std::nullopt;
  return static_cast<uint32_t>(entry->status.st_nlink);
}

std::optional<FileIdentity> IdentityOf(WStringView path) {
  const std::optional<std::string> native = Begin(Operation::Query, path);
  if (!native) return std::nullopt;
  struct stat status {};
  // Follows links, unlike Inspect, so the result can be compared with File::Identity, which
  // describes the opened target.
  if (stat(native->c_str(), &status) != 0) {
    FailAt(*native);
    return std::nullopt;
  }
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// Of all attributes only "read-only" has a counterpart here.
bool SetAttributes(WStringView path, Attributes attributes) {
  const std::optional<Entry> entry = Inspect(Operation::Write, path);
  if (!entry) return false;
  const bool bReadOnly = (attributes & kAttributeReadOnly) != 0;
  // chmod follows links and would alter the target, so a link is left as it is and reported as
  // done.
  if (S_ISLNK(entry->status.st_mode) || bReadOnly == IsReadOnly(entry->status)) return true;

  constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
  const mode_t mode = entry->status.st_mode & ALLPERMS;
  // Setting takes away every write bit, 0664 becoming 0444. Clearing gives back only the owner's,
  // 0444 becoming 0644, which is the bit that IsReadOnly tests.
  return chmod(entry->path.c_str(), bReadOnly ? mode & ~kAnyWrite : mode | S_IWUSR) == 0 ||
         FailWithErrno();
}

// False also covers a failed query, such as a folder that may not be searched; the last error
// tells which.
bool Exists(WStringView path) { return Inspect(Operation::Query, path).has_value(); }

bool RemoveFile(WStringView path) {
  const std::optional<Entry> entry = Inspect(Operation::Delete, path);
  if (!entry) return false;
  // unlink asks for rights on the folder only and would remove a read-only or open file, so both
  // refusals are made by hand. IsOpen knows the files of this process alone.
  if (IsReadOnly(entry->status)) return FailWith(Error::AccessDenied);
  if (IsOpen(entry->status)) return FailWith(Error::SharingViolation);
  return Changed(unlink(entry->path.c_str()), entry->path);
}

bool MakeFolder(WStringView path) {
  const std::optional<std::string> native = Begin(Operation::Create, path);
  return native && Changed(mkdir(native->c_str(), 0777), *native);
}

bool RemoveFolder(WStringView path) {
  const std::optional<Entry> entry = Inspect(Operation::Delete, path);
  if (!entry) return false;
  const Attributes attributes = AttributesOf(*entry);
  if (!(attributes & kAttributeFolder)) return FailWith(Error::NotAFolder);
  if (attributes & kAttributeReadOnly) return FailWith(Error::AccessDenied);
  // rmdir refuses a link, so a link to a folder is unlinked, and the folder behind it stays.
  return Changed((attributes & kAttributeLink ? unlink : rmdir)(entry->path.c_str()), entry->path);
}

bool Move(WStringView from, WStringView to, Replace replace) {
  // The fault hook is asked once per move, with the source path; the target is only converted.
  const std::optional<Entry> source = Inspect(Operation::Move, from);
  const std::optional<std::string> target = source ? ToNative(to) : std::nullopt;
  if (!target) return false;
  if (IsOpen(source->status)) return FailWith(Error::SharingViolation);

  struct stat replaced {};
  // rename would silently replace a read-only or open file, or an empty folder. Without
  // Replace::Yes no such check is needed, since a target that exists fails the move anyway.
  if (replace == Replace::Yes && lstat(target->c_str(), &replaced) == 0 &&
      (S_ISDIR(replaced.st_mode) || IsReadOnly(replaced) || IsOpen(replaced))) {
    return FailWith(Error::AccessDenied);
  }
  const auto move = replace == Replace::Yes ? rename : RenameWithoutReplacing;
  if (!Changed(move(source->path.c_str(), target->c_str()), *target)) return false;
  // Changed has noted the target's folder; the source's folder lost a name and needs syncing too.
  NoteEntryChanged(source->path);
  // Paths noted for syncing below the moved folder would otherwise still lead to its old place.
  if (S_ISDIR(source->status.st_mode)) NoteFolderMoved(source->path, *target);
  return true;
}

bool MakeHardLink(WStringView link, WStringView existing) {
  const std::optional<std::string> source = ToNative(existing);
  const std::optional<std::string> target = source ? Begin(Operation::Link, link) : std::nullopt;
  // The parameter named link hides the system function, hence the leading colons.
  return target && Changed(::link(source->c_str(), target->c_str()), *target);
}

int RunShellOperation(const ShellOperation& operation) {
  const bool bDone = operation.function == ShellOperation::Function::Rename
                         ? Move(operation.from, operation.to, Replace::No)
                         : RemoveTree(operation.from);
  // This usually runs in a child process, whose changes no flush of the parent knows of.
  return bDone && SyncChangedFolders() ? 0 : static_cast<int>(LastError());
}

struct Search::State {
  DIR* pFolder;
  std::string folder;
  WString pattern;

  // The type that readdir supplies saves an lstat per entry, so plain files and folders found this
  // way carry no read-only bit. Links and entries of unknown type are inspected; one that has
  // vanished meanwhile counts as normal.
  Attributes AttributesOfEntry(const dirent& entry) const {
    if (entry.d_type == DT_DIR) return kAttributeFolder;
    if (entry.d_type == DT_REG) return kAttributeNormal;
    Entry inspected{folder + '/' + entry.d_name, {}};
    return lstat(inspected.path.c_str(), &inspected.status) == 0 ? AttributesOf(inspected)
                                                                 : kAttributeNormal;
  }
};

void Search::CloseState::operator()(State* pState) const {
  closedir(pState->pFolder);
  delete pState;
}

Search Search::First(WStringView pattern, FindData& found) {
  // Without a separator npos + 1 wraps to 0, and the current folder is searched. For "a\*.txt" the
  // separator is at 1, so nName is 2, the folder "a\" and the pattern "*.txt".
  const size_t nName = pattern.find_last_of(u"\\/") + 1;
  const auto folder = Begin(Operation::Query, nName ? pattern.substr(0, nName) : u".");
  if (!folder) return {};
  DIR* pFolder = opendir(folder->c_str());
  if (!pFolder) {
    errno == ENOENT ? FailWith(Error::PathNotFound) : FailWithErrno();
    return {};
  }

  Search search;
  search.m_spState.reset(new State{pFolder, *folder, WString(pattern.substr(nName))});
  if (search.Next(found)) return search;
  // Finding nothing at all is a missing file; running out after a match stays NoMoreFiles.
  if (LastError() == Error::NoMoreFiles) SetLastError(Error::FileNotFound);
  return {};
}

bool Search::Next(FindData& found) {
  if (!m_spState) return FailWith(Error::InvalidHandle);
  while (true) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // only a cleared errno tells them apart.
    errno = 0;
    const dirent* pEntry = readdir(m_spState->pFolder);
    if (!pEntry) return errno == 0 ? FailWith(Error::NoMoreFiles) : FailWithErrno();

    WString name = FromNativeName(pEntry->d_name);
    if (Matches(name, m_spState->pattern)) {
      found = {std::move(name), m_spState->AttributesOfEntry(*pEntry)};
      return true;
    }
  }
}

struct FolderHold::State {
  int fd;
};

void FolderHold::CloseState::operator()(State* pState) const {
  close(pState->fd);
  delete pState;
}

// A lock of the folder's open file description: another open of the folder conflicts with it, in
// this process too, and no delete or rename of a name in the folder touches it. It asks nothing
// of the fault hook, so that the files of a merge meet their faults where they always did.
bool FolderHold::TryTake(WStringView folder) {
  // A new open would conflict with a lock this object already had on the same folder.
  Release();
  const std::optional<std::string> native = ToNative(folder);
  if (!native) return false;
  const int fd = open(native->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailAt(*native);
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    m_spState.reset(new State{fd});
    return true;
  }
  // A network file system may lock only what is open for writing, which a folder never is.
  const bool bHeld = errno == EWOULDBLOCK;
  // The reason was read from errno first, because close may overwrite it.
  close(fd);
  return FailWith(bHeld ? Error::LockViolation : Error::NotSupported);
}

std::optional<DiskSpace> GetDiskSpace(WStringView folder) {
  const std::optional<std::string> native = Begin(Operation::Query, folder);
  if (!native) return std::nullopt;
  struct statvfs status {};
  if (statvfs(native->c_str(), &status) != 0) {
    FailWithErrno();
    return std::nullopt;
  }
  // The table replaces only the figures: a folder that statvfs cannot reach has failed already.
  if (const Drive* pDrive = FindDrive(folder); pDrive && pDrive->freeBytes) {
    return DiskSpace{*pDrive->freeBytes, *pDrive->freeBytes};
  }
  // Blocks open to ordinary users come first, then all free ones, in units of f_frsize: 1000
  // blocks of 4096 are 4,096,000 bytes.
  return DiskSpace{status.f_bavail * status.f_frsize, status.f_bfree * status.f_frsize};
}

DriveType TypeOfDrive(WStringView root) {
  if (const Drive* pDrive = FindDrive(root)) return pDrive->type;
  // An unlisted drive exists only if it maps to the root folder; a path with no native form
  // compares unequal and gives NoRoot.
  return ToNative(root) == "/" ? DriveType::Fixed : DriveType::NoRoot;
}

std::vector<char16_t> DriveLetters() {
  std::vector<char16_t> letters;
  for (const auto& [letter, drive] : TheMachine().drives) letters.push_back(letter);
  return letters;
}

bool IsUsbDrive(char16_t letter) {
  const Drive* pDrive = FindDrive(WString{letter, u':'});
  return pDrive && pDrive->bUsb;
}

}  // namespace fenwock::platform
