// Moving a Torvel version: its ".tvd" file together with its data folder.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

// The image path without its extension.
WString DataDirOf(const WString& imgPath);

// Moves the version to its names with ".t" appended and back. Kind::DeleteDenied when either part
// cannot go, or cannot come back.
Result TestMoveImage(const WString& imgPath);

struct MovedImage {
  WString oldFile;
  WString newFile;
  WString oldFolder;
  WString newFolder;
};

// A version's move from one ".tvd" path to another, its data folder with it.
MovedImage MovedImageOf(const WString& oldFile, const WString& newFile);

// The version and its names with ".t" appended, where it stands while it is tested or deleted.
MovedImage MovedAside(const WString& imgPath);

// Puts a version that was moved, or partly moved, back under its old names. What already stands
// under an old name stays; failures are logged, and Kind::RenameDenied when a name that is free
// did not get its file or folder back.
Result PutBackImage(const MovedImage& image);

}  // namespace fenwock
