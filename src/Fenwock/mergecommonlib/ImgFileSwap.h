// How new image files take the place of old ones. New files are written as "*.M"; the old ones step
// aside as "*.T"; the new ones become "*.tvd"; the old ones are deleted. No move ever replaces a
// file. A failed move gives Kind::FileInUse or Kind::CreateFailed.
#pragma once

#include <vector>

#include "Include/NetPathAccess.h"
#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

// Kind::InvalidData when the file name has no dot, or the result would not fit an image path.
Result ReplaceExtWithT(WString& path);
Result ReplaceExtWithTvd(WString& path);

// Stops at the first failure, which it also leaves in CErrorInfo.
Result DeleteFilesForce(const std::vector<WString>& paths);

// A merge's way, by its lists. Each step first writes its phase.

// Whether every name that the swap needs is free or will be by then. A name that is found taken
// only after the point of no return would keep the merge from ever being finished.
Result CheckSwapNames();

Result RenameOldImgFilesStep(std::vector<WString>& movedAside);
Result RenameNewImgFilesStep();
bool DeleteNewImgFilesOnFailure();

class CFenwockDeleteHelper {
 public:
  static Result DeleteFiles(const std::vector<WString>& movedAside);
  static Result DeleteOldTempImgFiles(WStringView prefix, WStringView folder);
};

// A recovery's way, by what the folder holds. The chain's files are those whose names begin with
// the prefix, or are named like a file in the merge cache. Each may be repeated; finding nothing is
// success.

// Whether the chain has files set aside as "*.T"; Presence::Unknown when the folder cannot be
// listed.
Presence ProbeOldTempImgFiles(WStringView prefix, WStringView folder);
bool DeleteOldTempImgFilesByPattern(WStringView prefix, WStringView folder);
Result RenameOldImgFileName(WStringView prefix, WStringView folder);

// Also gives the files of the rename list their new names.
Result RenameNewImgFileName(WStringView prefix, WStringView folder);

}  // namespace fenwock
