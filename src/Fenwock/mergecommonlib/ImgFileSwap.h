// How new image files take the place of old ones. New files are written as "*.M"; the old ones step
// aside as "*.T"; the new ones become "*.tvd"; the old ones are deleted. No move ever replaces a
// file. A failed move gives Kind::FileInUse or Kind::CreateFailed.
#pragma once

#include <vector>

#include "Include/NetPathAccess.h"
#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

// The extension of an old file that stands aside.
inline constexpr WStringView kSetAsideExt = u".T";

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
  static Result DeleteOldTempImgFiles();
};

// A recovery's way, by the record of the merge's files, since it has no plan. Each
// may be repeated; finding nothing is success. Only the probe for leftovers looks at every file of
// the chain, by its name: those whose names begin with the prefix, or are named like a file in the
// merge cache.

// Whether the chain has files set aside as "*.T"; Presence::Unknown when the folder cannot be
// listed.
Presence ProbeOldTempImgFiles(WStringView prefix, WStringView folder);

// The merged range's files that stand aside, as the record of the merge's files names them, get
// their names back.
Result RenameOldImgFileName();

// The new files that the record says this merge made, and that are still as it made them, take
// their final names; then the files of the rename list take their new ones.
Result RenameNewImgFileName();

}  // namespace fenwock
