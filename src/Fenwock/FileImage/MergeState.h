// What the phases of one file-image merge or recovery hand on to each other. It lives for one call,
// so nothing of it reaches the next.
#pragma once

#include <map>

#include "Fenwock/mergecommonlib/StorageAccess.h"
#include "FileBackup/mod.Glemtor/BlockManager.h"

namespace fenwock {

using BlockRecordMap = std::map<uint32_t, _tagImgBlockIndex>;  // by file number

// The constants of a variant.
struct FileVariant {
  uint32_t nMagic;
  uint32_t nFormatVersion;
  bool bAnyKind;
};

inline constexpr FileVariant kNormalVariant{kMagicHimg, kNormalFormat, false};
inline constexpr FileVariant kNonstopVariant{kMagicIimg, kNonstopFormat, false};

struct CFileFenwockNewBlocksMap {
  BlockRecordMap newBlocks;         // the new image's
  BlockRecordMap renumberedBlocks;  // of the later images updated so far
  BlockRecordMap recordedBlocks;    // the chain's before the merge, from QX.B
};

struct CFileMergeState {
  FileVariant variant;
  CStorageAccess storage;
  CFileFenwockNewBlocksMap maps;
  // The logical range of the merged versions before the merge. A later image that still points
  // into it must find its chunk among those that were copied.
  int64_t s64RangeStart = 0;
  int64_t s64RangeEnd = 0;
};

// A manager for the variant, with the task's user, callback and quiet flag.
void SetUpManager(CFbImageBlockManager& manager, const CFileMergeState& state);

// The task's password, or none.
WStringView TaskPassword();

// Chunks are copied whole through one buffer: a stored length has 24 bits, and an enciphered chunk
// carries the padding of its last cipher block.
inline constexpr size_t kChunkBufferSize = (size_t{1} << 24) + 16;

}  // namespace fenwock
