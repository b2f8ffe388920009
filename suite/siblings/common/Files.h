// File helpers of the stand-ins. Paths are the library's: UTF-16 with backslashes.
#pragma once

#include <optional>
#include <vector>

#include "Interfaces/Types.h"
#include "Platform/FileSystem.h"

namespace fenwock::suite {

// Up to and including the last backslash; empty when there is none.
WString FolderOf(WStringView path);
WStringView FileNameOf(WStringView path);

// The entries of a folder that match the pattern, without "." and "..". Nothing when the folder
// cannot be listed.
std::optional<std::vector<platform::FindData>> ListFolder(const WString& folder,
                                                          WStringView pattern);

// Nothing when the file cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadAt(const WString& path, int64_t s64Offset, size_t nLength);
std::optional<int64_t> SizeOf(const WString& path);

// Where a log of this name goes: beside the executable, or, when that file cannot be written there
// (an installed tree run by a user without write rights), in the user's own state folder:
// $XDG_STATE_HOME/fenwock or ~/.local/state/fenwock on POSIX, %LOCALAPPDATA%\fenwock on Windows.
// Empty when neither can be written.
WString LogPath(WStringView fileName);

// Appends one line, and a line end, to the log of this name.
void AppendLogLine(WStringView fileName, std::string_view line);

}  // namespace fenwock::suite
