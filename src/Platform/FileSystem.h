// Names, folders and drives.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Interfaces/Types.h"
#include "Platform/Error.h"
#include "Platform/File.h"

namespace fenwock::platform {

using Attributes = uint32_t;
inline constexpr Attributes kAttributeReadOnly = 0x1;
inline constexpr Attributes kAttributeHidden = 0x2;
inline constexpr Attributes kAttributeFolder = 0x10;
inline constexpr Attributes kAttributeNormal = 0x80;
inline constexpr Attributes kAttributeLink = 0x400;  // a symbolic link or a junction

[[nodiscard]] std::optional<Attributes> GetAttributes(WStringView path);
[[nodiscard]] bool SetAttributes(WStringView path, Attributes attributes);

// False when nothing is there, and also when the question failed; the last error tells which.
[[nodiscard]] bool Exists(WStringView path);

// Refuses a read-only file (Error::AccessDenied) and an open one (Error::SharingViolation).
[[nodiscard]] bool RemoveFile(WStringView path);

[[nodiscard]] bool MakeFolder(WStringView path);

// Removes an empty folder, or a link to a folder.
[[nodiscard]] bool RemoveFolder(WStringView path);

enum class Replace { No, Yes };

// Moves a file or folder. An existing target gives Error::AlreadyExists unless it may be replaced.
[[nodiscard]] bool Move(WStringView from, WStringView to, Replace replace);

[[nodiscard]] bool MakeHardLink(WStringView link, WStringView existing);

// How many names the file has. A symbolic link is asked about itself, not what it points to.
[[nodiscard]] std::optional<uint32_t> LinkCount(WStringView path);

// What the name leads to, a file or a folder, after any links: two names of one folder answer the
// same, and a folder that holds links or copies of another's files answers its own.
[[nodiscard]] std::optional<FileIdentity> IdentityOf(WStringView path);

// The desktop shell's own rename and recursive delete, without any dialog. It expands wildcards,
// and takes no "\\?\" paths.
struct ShellOperation {
  enum class Function { Delete, Rename };

  Function function;
  WString from;
  WString to;
};

// 0, or the shell's error number.
[[nodiscard]] int RunShellOperation(const ShellOperation& operation);

struct FindData {
  WString name;
  Attributes attributes = 0;  // only kAttributeFolder and kAttributeLink are reliable
};

// The entries of a folder that match a pattern, "." and ".." among them.
class Search {
 public:
  // The last part of the pattern may hold '*' and '?', and ignores case. Without a match the search
  // is closed and the last error is Error::FileNotFound.
  static Search First(WStringView pattern, FindData& found);

  Search() = default;
  explicit operator bool() const { return m_spState != nullptr; }

  // False with Error::NoMoreFiles at the end.
  [[nodiscard]] bool Next(FindData& found);

 private:
  struct State;
  struct CloseState {
    void operator()(State* pState) const;
  };

  std::unique_ptr<State, CloseState> m_spState;
};

// A hold of a folder itself, exclusive against every other hold of it in this process or another.
// It ends with Release or with the process, and stays whatever becomes of the names in the folder.
// Windows has no such hold, and some file systems none of a folder: there TryTake fails with
// Error::NotSupported, and a lock file in the folder is all that there is; on Windows that is
// enough, since nobody can delete or move a file that is open without sharing its deletion.
class FolderHold {
 public:
  // Never waits: while another holds the folder, false with Error::LockViolation.
  [[nodiscard]] bool TryTake(WStringView folder);
  void Release() { m_spState.reset(); }

  explicit operator bool() const { return m_spState != nullptr; }

 private:
  struct State;
  struct CloseState {
    void operator()(State* pState) const;
  };

  std::unique_ptr<State, CloseState> m_spState;
};

struct DiskSpace {
  uint64_t u64Available;  // to the caller
  uint64_t u64Free;       // in all
};

[[nodiscard]] std::optional<DiskSpace> GetDiskSpace(WStringView folder);

enum class DriveType : uint32_t { Unknown, NoRoot, Removable, Fixed, Remote, CdRom, RamDisk };

// For a root such as "C:\".
DriveType TypeOfDrive(WStringView root);

// In alphabetical order.
std::vector<char16_t> DriveLetters();

// Whether the disk under the drive's first extent is on a USB bus; false when that cannot be told.
bool IsUsbDrive(char16_t letter);

}  // namespace fenwock::platform
