// What the phases of one database merge hand on to each other, beyond the shared basic
// information: the chain's records as far as they are rebuilt, and where the old volumes went.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "Fenwock/Database/DBNewBlocksMap.h"
#include "Fenwock/mergecommonlib/FenwockBuffer.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Utility/StorageClient.h"

namespace fenwock {

// The largest chunk, with a cipher's padding.
using DictionaryBuffer = CFenwockBufferT<_tagDataIndexCheck, 262144 + 16>;

struct DBMergeState {
  // The old extent of a volume of a later image, and how far it moved.
  struct Moved {
    int64_t s64Start;
    int64_t s64End;
    int64_t s64Delta;
  };

  CStorageClient storage;
  DictionaryBuffer buffer;
  uint32_t nKindIndex = 0;
  _tagExchImageParam param{};
  int64_t s64SizeLimit = 0;     // of a volume file
  int64_t s64StorageLimit = 0;  // the storage's own, for a tail that fits no file of the size limit

  // The old logical extent of the merged versions.
  int64_t s64RangeStart = 0;
  int64_t s64RangeEnd = 0;

  // The chain as rebuilt so far: the volumes that the new image takes over from the old chain, its
  // own, and those of each later version that has been updated.
  std::vector<_tagImgVolumeIndex> kept;
  CDBFenwockNewBlocksMap blocks;
  std::vector<Moved> moved;  // by old start
  bool bUpdateStarted = false;
  uint32_t nNextVersion = 0;
  int32_t nIncrParent = -1;  // the last volume of the version just rebuilt
  int32_t nDiffParent = -1;  // the last volume of the newest full version
  uint32_t nImgNoShift = 0;

  // The storage for the files of the merge when it may be asked to retry, else none.
  const CStorageClient* Prompts() const { return param.bInteractive ? &storage : nullptr; }

  // The records of the rebuilt chain, sealed, by file number.
  std::vector<_tagImgVolumeIndex> Chain() const;

  // Where a chunk at an old logical offset lies now; nothing for a chunk of the merged versions
  // that was not copied, or an offset in no volume. Kind::InvalidData when the entry gives a copied
  // chunk another stored length than its copy took.
  Result MapOffset(const ChunkRecord& chunk, std::optional<int64_t>& mapped) const;
};

class CDBFenwockReaderBase;
class CYmStore;

// Visits the entries of an attachment dictionary in order, up to the entry that ends it (stored
// length 0), a batch of the buffer at a time. With bWriteBack every batch is written back as the
// visitor left it.
using DictionaryVisitor = std::function<Result(_tagDataIndexCheck& entry)>;
Result ForEachDictionaryEntry(CYmStore& dictionary, DictionaryBuffer& buffer, bool bWriteBack,
                              const DictionaryVisitor& visit);

// Opens an image of the chain for reading up to its tail, through the merge's storage, with the
// merge's parameters and the path; with bWithAttDic also its dictionary.
Result OpenChainImage(CDBFenwockReaderBase& reader, const DBMergeState& state, const WString& path,
                      bool bWithAttDic = false);

// The size limit of a volume file: the storage's, cut by the task's by the kind of the medium.
Result GetBlockSizeLimit(const CStorageClient& storage, const _tagExchImageParam& param,
                         int64_t& s64Limit, int64_t& s64StorageLimit);

}  // namespace fenwock
