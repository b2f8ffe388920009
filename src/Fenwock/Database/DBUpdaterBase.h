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

class CDBFenwockUpdaterBase {
 public:
  CDBFenwockUpdaterBase(const CStorageAccess& access, DBMergeState& state)
      : m_access(access), m_state(state) {}
  CDBFenwockUpdaterBase(const CDBFenwockUpdaterBase&) = delete;
  CDBFenwockUpdaterBase& operator=(const CDBFenwockUpdaterBase&) = delete;
  virtual ~CDBFenwockUpdaterBase() = default;

  // Rewrites the files of one version to follow the chain as rebuilt so far, and adds them to it.
  Result UpdateImg(const VersionFiles& files);

 protected:
  // How far the version's volumes move, given how far from their start the chain before them now
  // ends.
  virtual int64_t ShiftOf(int64_t s64Distance) const = 0;

 private:
  const CStorageAccess& m_access;
  DBMergeState& m_state;
};

// The versions between the merged range and the next full one follow the chain down or up.
class CDBFenwockSameListUpdater final : public CDBFenwockUpdaterBase {
 public:
  using CDBFenwockUpdaterBase::CDBFenwockUpdaterBase;

 protected:
  int64_t ShiftOf(int64_t s64Distance) const override { return s64Distance; }
};

// The next full version and all after it never move down.
class CDBFenwockDiffrentListUpdater final : public CDBFenwockUpdaterBase {
 public:
  using CDBFenwockUpdaterBase::CDBFenwockUpdaterBase;

 protected:
  int64_t ShiftOf(int64_t s64Distance) const override { return s64Distance > 0 ? s64Distance : 0; }
};

}  // namespace fenwock
