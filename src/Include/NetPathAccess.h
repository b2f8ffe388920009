// Every call that names a file which may lie on a share goes through these wrappers. Each is the
// platform's call, with its result and last error, made under a CShareLogon. They never log, and
// treat an empty path as none.
#pragma once

#include "Interfaces/Result.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"

namespace fenwock {
namespace NETPATHACCESS {

platform::File CreateFile(WStringView path, const platform::OpenOptions& options);
platform::Search FindFirstFile(WStringView pattern, platform::FindData& found);

[[nodiscard]] std::optional<platform::Attributes> GetFileAttributes(WStringView path);
[[nodiscard]] std::optional<uint32_t> GetLinkCount(WStringView path);
[[nodiscard]] std::optional<platform::FileIdentity> GetIdentity(WStringView path);
[[nodiscard]] bool SetFileAttributes(WStringView path, platform::Attributes attributes);
[[nodiscard]] bool DeleteFile(WStringView path);
[[nodiscard]] bool RemoveDirectory(WStringView path);
[[nodiscard]] bool CreateDirectory(WStringView path);

// Whether the path exists. Use Probe where a wrong "no" would do harm.
[[nodiscard]] bool Access(WStringView path);

// These three log on to the share of the new name.
[[nodiscard]] bool MoveFile(WStringView from, WStringView to);
[[nodiscard]] bool MoveFileEx(WStringView from, WStringView to, platform::Replace replace);
[[nodiscard]] bool CreateHardLink(WStringView link, WStringView existing);

[[nodiscard]] int SHFileOperation(const platform::ShellOperation& operation);

}  // namespace NETPATHACCESS

enum class Presence {
  Absent,
  Present,
  Unknown,  // the question failed, or the share cannot be reached
};

Presence Probe(WStringView path);

// Deletes a file whatever its attributes; one that is not there counts as deleted. Fails with
// Kind::DeleteDenied, or Kind::InvalidArgument for an empty path.
Result DeleteFileForce(WStringView path);

}  // namespace fenwock
