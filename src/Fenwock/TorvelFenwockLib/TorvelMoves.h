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

// Puts a version that was moved, or partly moved, back under its old names. What already stands
// under an old name stays; failures are logged.
void PutBackImage(const MovedImage& image);

}  // namespace fenwock
