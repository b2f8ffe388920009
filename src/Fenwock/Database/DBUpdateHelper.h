// Walks the later images of the chain after its data merge, oldest first, and hands each version
// to its updater: those between the merged range and the next full version to the same-list
// updater, that full version and all after it to the different-list updater.
#pragma once

#include "Fenwock/Database/DBUpdaterBase.h"

namespace fenwock {

class CDataFactory;
class CYmStore;
struct OldImage;

class CDBFenwockUpdateHelper {
 public:
  CDBFenwockUpdateHelper(const CStorageAccess& access, DBMergeState& state)
      : m_state(state), m_sameList(access, state), m_diffrentList(access, state) {}

  Result UpdateSameList(IndexRange range) { return UpdateRange(range, true); }
  Result UpdateDiffrentList(IndexRange range) { return UpdateRange(range, false); }

  // Moves every entry by the volume that holds its chunk; Kind::InvalidData for a chunk that is
  // gone. Also gives the end of the last chunk at or above the start of the image's own volumes.
  static Result RemapAttDicOffsets(DBMergeState& state, CYmStore& dictionary,
                                   const CDataFactory& codec, int64_t s64OwnStart, bool& bChanged,
                                   int64_t& s64OwnDataEnd);

  // The files whose numbers move, for the renames that a recovery may finish.
  static Result RecordRenumberedImg(const OldImage& old, uint32_t nShift);

 private:
  Result UpdateRange(IndexRange range, bool bSameList);

  DBMergeState& m_state;
  CDBFenwockSameListUpdater m_sameList;
  CDBFenwockDiffrentListUpdater m_diffrentList;
};

}  // namespace fenwock
