// What the files of the POSIX backend share.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "Platform/File.h"
#include "Platform/Posix/Machine.h"

namespace fenwock::platform::posix {

// Set the last error and return false.
bool FailWith(Error error);
bool FailWithErrno();

// Like FailWithErrno, but tells a missing file from a missing folder above it.
bool FailAt(const std::string& path);

// Nothing, with the last error set, for a path that leads nowhere on this machine.
std::optional<std::string> ToNative(WStringView path);
WString FromNativeName(std::string_view name);
WString FromNative(const std::string& absolutePath);
std::string ParentOf(const std::string& path);

// False, with the last error set, when the fault hook fails the operation.
bool Allowed(Operation operation, const std::string& path);

// ToNative and Allowed in one.
std::optional<std::string> Begin(Operation operation, WStringView path);

inline bool IsReadOnly(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

// Whether a File of this process has it open.
bool IsOpen(const struct stat& status);

// Folders whose entries changed are remembered until the next flush of any file syncs them.
void NoteEntryChanged(const std::string& path);
void NoteFolderMoved(const std::string& from, const std::string& to);
bool SyncChangedFolders();

// The folders of the executable and of the component.
std::vector<std::string> ProgramFolders();

std::optional<Identity> IdentityOf(TokenHandle hToken);

}  // namespace fenwock::platform::posix
