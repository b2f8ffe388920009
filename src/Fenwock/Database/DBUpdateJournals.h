// The journals of an image that an update rewrites, all in the work folder and each on the disk
// before the next: n.TIL (old tail block, head, dictionary end and tail position), n.IEX and n.DIR
// (the old dictionary and node chunks as they were stored, when the areas are rewritten), and last
// the status file n.I, from whose existence on a roll-back restores everything.
#pragma once

#include "Fenwock/Database/DBOldImage.h"
#include "Fenwock/mergecommonlib/WorkDir.h"

namespace fenwock {

inline constexpr uint8_t kStatusJournalled = 1;
inline constexpr uint8_t kStatusDone = 3;

// n.TIL asks the storage whether to retry a full disk when it is given one.
Result CreateRecoveryTempFiles(CDBFenwockReaderBase& reader, const OldImage& old, bool bChanged,
                               uint32_t nImgNo, CImgInfoTempFile& status,
                               const CStorageClient* pStorage);

}  // namespace fenwock
