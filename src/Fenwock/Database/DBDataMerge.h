// The first phase of a database merge: a new image of the merged versions. Every data chunk that
// the range's newest version still refers to, and that lies in the range, is copied once into new
// volume files that take the range's place in the logical address space; the newest version's
// dictionary, with the new offsets, and its node information follow, then the tail. No existing
// file changes.
#pragma once

#include "Fenwock/Database/DBMergeState.h"
#include "Fenwock/mergecommonlib/MergePhases.h"
#include "Fenwock/mergecommonlib/StorageAccess.h"

namespace fenwock {

class CDBFenwockReaderBase;
class CDBFenwockWriterBase;
class CYmStore;

class CDBFenwockDataHelper {
 public:
  CDBFenwockDataHelper(const CStorageAccess& access, DBMergeState& state)
      : m_access(access), m_state(state) {}

  Result MergeData(const DataMergeRequest& request);

 private:
  Result CopyData(CDBFenwockReaderBase& reader, CDBFenwockWriterBase& writer, CYmStore* pDictionary,
                  bool bFull, int64_t s64Threshold);
  Result FinishNewImage(CDBFenwockReaderBase& reader, CDBFenwockWriterBase& writer,
                        CYmStore* pDictionary, CYmStore* pNode, int64_t s64RangeSize);

  const CStorageAccess& m_access;
  DBMergeState& m_state;
};

}  // namespace fenwock
