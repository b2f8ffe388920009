// What the phases of one database merge hand on to each other, beyond the shared basic
// information: the chain's records as far as they are rebuilt, and where the old volumes went.
#pragma once

#include <optional>
#include <vector>

#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "Utility/StorageClient.h"

namespace fenwock {

struct DBMergeState {
  // The old extent of a volume of a later image, and how far it moved.
  struct Moved {
    int64_t s64Start;
    int64_t s64End;
    int64_t s64Delta;
  };

  CStorageClient storage;
  uint32_t nKindIndex = 0;
  _tagExchImageParam param{};
  int64_t s64SizeLimit = 0;

  // The old logical extent of the merged versions.
  int64_t s64RangeStart = 0;
  int64_t s64RangeEnd = 0;

  // The records of the chain as rebuilt so far, by file number: those of the new image's tail, then
  // those of each later version that has been updated.
  std::vector<_tagImgVolumeIndex> rebuilt;
  std::vector<Moved> moved;  // by old start
  bool bUpdateStarted = false;
  uint32_t nNextVersion = 0;
  int32_t nIncrParent = -1;  // the last volume of the version just rebuilt
  int32_t nDiffParent = -1;  // the last volume of the newest full version
  uint32_t nImgNoShift = 0;

  // Where a chunk at an old logical offset lies now; nothing for a chunk of the merged versions
  // that was not copied, or an offset in no volume.
  std::optional<int64_t> MapOffset(int64_t s64Offset) const;
};

class CExchImageVolumeMgr;

// Opens an image of the chain for reading up to its tail. Kind::NotSupported for an image of the
// older layout that keeps its node information only: it has no dictionary to merge by, and no room
// for the one that a rebuilt chain would need.
Result OpenChainImage(CExchImageVolumeMgr& reader, const DBMergeState& state, const WString& path);

// The size limit of a volume file: the storage's, cut by the task's by the kind of the medium.
Result GetBlockSizeLimit(const CStorageClient& storage, const _tagExchImageParam& param,
                         int64_t& s64Limit);

}  // namespace fenwock
