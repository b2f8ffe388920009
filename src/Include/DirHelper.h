// Careful deletes and moves. Failures are logged where they arise. What is already gone counts as
// deleted, read-only entries are deleted too, and a link to a folder is removed, never entered.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

class IDeleteProgress {
 public:
  // Hears of every entry, a folder after its contents. The answer takes the place of the entry's
  // result; Kind::Stopped ends the walk.
  virtual Result OnDeleteProgress(const WString& path, bool bFolder, Result result) = 0;

 protected:
  ~IDeleteProgress() = default;
};

// Deletes a tree, going on past entries that fail. The result is that of removing the top folder,
// or the stop.
Result DeleteDirIgnoreFailed(const WString& folder, IDeleteProgress* pProgress);

namespace DirHelper {

inline constexpr WStringView kLongPrefix = uR"(\\?\)";
inline constexpr WStringView kLongUncPrefix = uR"(\\?\UNC\)";

// Only paths with a drive letter or a server get a prefix.
WString AddLongPathPrefix(WStringView path);
WString StripLongPathPrefix(WStringView path);

Result DeleteFileEx(WStringView path);   // Kind::DeleteFailed
Result RemoveDirEx(WStringView folder);  // Kind::RemoveFolderFailed

// Deletes a tree; the first failure ends the walk.
Result DeleteTree(const WString& folder);
inline Result DeleteDirEx(const WString& folder) { return DeleteTree(folder); }

// When the plain attempt fails these two try again as the user of the interactive session, in a
// child process, and give that attempt's result. Neither way does a move replace anything.
Result MoveFileWithFallback(const WString& from, const WString& to);
Result DeleteDirWithFallback(const WString& folder, IDeleteProgress* pProgress);

}  // namespace DirHelper
}  // namespace fenwock
