// The later images of a chain after its data merge: every version newer than the merged range
// still lists the merged volumes, numbers its files and versions as before, and points at data
// that moved. Each is rewritten in turn, oldest first, so that it follows the new image:
//
//   - Its volumes move to where the volume before them in the rebuilt chain ends, except that an
//     image of the different list never moves down. Each offset in its dictionary moves with the
//     volume that holds it: a copied chunk of the merged range to its copy, a chunk of a later
//     image as far as that image moved. A chunk of the merged range that was not copied fails the
//     merge.
//   - When that changes the dictionary, the dictionary and the node information are written anew
//     from where the dictionary began, through the image's later volumes; otherwise only the tail
//     is. A tail that does not fit gets one more volume, which counts in every number after it.
//   - Volume numbers, versions and file numbers follow on from those before; the parent of an
//     incremental version is the last volume of the version before it, that of a differential one
//     the last volume of the newest full version.
//
// Before the first byte of an image changes, its journals are complete and on the disk: n.TIL (old
// tail block, head, dictionary end and tail position), n.IEX and n.DIR (the old dictionary and node
// chunks, when they are rewritten); only then is n.I made, and from then on the roll-back restores
// everything from them.
#pragma once

#include "Fenwock/Database/DBMergeState.h"
#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/StorageAccess.h"

namespace fenwock {

class CDBFenwockUpdateHelper {
 public:
  CDBFenwockUpdateHelper(const CStorageAccess& access, DBMergeState& state)
      : m_access(access), m_state(state) {}

  Result UpdateSameList(IndexRange range) { return UpdateRange(range, true); }
  Result UpdateDiffrentList(IndexRange range) { return UpdateRange(range, false); }

 private:
  Result UpdateRange(IndexRange range, bool bSameList);
  Result UpdateVersion(const VersionFiles& files, bool bSameList);

  const CStorageAccess& m_access;
  DBMergeState& m_state;
};

}  // namespace fenwock
