// What a merge may change in place. A file with other names (another folder's hard-linked copy of
// the chain) would change under all of them, and a symbolic link would have the merge write to
// wherever it points. Such a file is refused before anything changes; the merge gives no file a
// copy of its own.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"

namespace fenwock {

// Kind::NotSupported for a file that has other names or is a link; a file that is not there is
// no change in place. Kind::OpenFailed when that cannot be told.
Result CheckChangeableInPlace(WStringView path);

// The merge's own files in the image folder, which it writes whatever they held.
Result CheckMergeFilesInPlace();

// Those, and every image file that the plan rewrites in place: the later versions of the same and
// the different list.
Result CheckPlanChangesInPlace();

}  // namespace fenwock
