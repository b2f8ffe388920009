// The files of an interrupted database merge's images as a roll-back reaches them: by image
// number, through the names that the merge recorded, read and written in place.
#pragma once

#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "ExchangeBackup/ImageProc/YmFile.h"

namespace fenwock {

// Kind::InvalidData for an image number that the merge recorded no name for.
Result PathOf(uint32_t nImgNo, WString& path);
// For reading, or for reading and writing in place.
Result OpenImage(uint32_t nImgNo, YmFileKind kind, YmFileRef& spFile);
inline Result OpenForUpdate(uint32_t nImgNo, YmFileRef& spFile) {
  return OpenImage(nImgNo, YmFileKind::ReadWrite, spFile);
}
Result FlushAndClose(CYmFile& file);

// A volume that the update had grown or cut gets back its old extent, its used length rounded up
// to the grid.
Result RestoreExtent(const _tagImgVolumeIndex& record);

}  // namespace fenwock
