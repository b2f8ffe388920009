// QX.IMG in the image folder: the names that the chain's files had before the merge. A recovery
// cannot ask for a list, since the chain is in no state to be listed.
#pragma once

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ItemsFile.h"
#include "Fenwock/mergecommonlib/TaskRecord.h"

namespace fenwock {

using CImgNameInfoFile = CItemsFileT<_tagImgNameInfo>;

inline WString ImgNameFilePath() { return GetImageDir() + u"QX.IMG"; }
inline CImgNameInfoFile ImgNameFile() { return CImgNameInfoFile(ImgNameFilePath()); }

// Saves the files from this version on, and the delete-before range, to the file, sealed as a
// journal is, and to the merge cache. Kind::General without a folder or a list; Kind::WriteFailed.
Result RecordImgNameInfo(uint32_t nBeginVersion);

// Fills the merge cache from the file unless it holds names already. Only the file names count:
// they are taken to lie in the image folder, wherever that was at the time. Kind::InvalidData for a
// file that disagrees with its seal; Kind::ReadFailed, also for a name that is "." or "..".
Result LoadImgNameInfo();

// Every file of the saved names, as recorded or loaded into the merge cache, by image number.
std::vector<_tagImgNameInfo> GetSavedImgNames();

// The files of a range, oldest first, from the merge cache. Kind::InvalidData when either end of
// the range is unknown; numbers between that belong to no file are normal.
Result GetImgNamesInRange(ImgNoRange range, std::vector<_tagImgNameInfo>& names);

}  // namespace fenwock
