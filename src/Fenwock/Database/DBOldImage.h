// A later image of the chain as it was before the update, and the layout of its files after it:
// where the rewrite of its metadata begins, the heads and records its files take, and the new
// files that a rewrite which outgrows them appends.
#pragma once

#include <vector>

#include "ExchangeBackup/ImageProc/Stores.h"
#include "Fenwock/Database/DBMergeState.h"
#include "Fenwock/Database/YmExchImgVolMgrMerge.h"
#include "Fenwock/mergecommonlib/ImgList.h"

namespace fenwock {

class CDBFenwockReaderBase;

// One version's image as it was before the update.
struct OldImage {
  _tagExchImgHead head{};
  _tagExchTailBlock tail{};
  std::vector<_tagImgVolumeIndex> own;  // its volumes, oldest first
  std::vector<WString> paths;
  int64_t s64DictionaryEnd = 0;
  int64_t s64TailAt = 0;  // in the last file
};

// Kind::InvalidData when the image's records do not name the version's files in order.
Result ReadOldImage(CDBFenwockReaderBase& reader, const VersionFiles& files, OldImage& image);

// Where a rewrite of the metadata begins: at its first chunk, in one of the image's own volumes,
// after every data chunk of the image. Also gives the node chunks as they are stored.
struct RewriteStart {
  size_t nSlot;
  int64_t s64Position;
  StoreRef nodeChunks;
};
Result FindRewriteStart(CDBFenwockReaderBase& reader, const OldImage& old, int64_t s64OwnDataEnd,
                        RewriteStart& start);

// The heads and records that the image's files take: numbers after those of the chain so far,
// the next version, the parent by the image's type, and the start moved by the delta.
std::vector<VolumeSlot> RenumberVolumes(const OldImage& old, const DBMergeState& state,
                                        uint32_t nFirstVolumeNo, int64_t s64Delta);

// A new volume after the given one, for a tail or metadata that do not fit; counts them.
CYmExchImgVolMgrMerge::NextSlot AppendedVolumes(size_t& nAppended);

// The logical end of a chain, and the volume number that comes next.
std::pair<int64_t, uint32_t> EndOfChain(const std::vector<_tagImgVolumeIndex>& chain);

// The chain with an image's own records added, each sealed, by file number.
std::vector<_tagImgVolumeIndex> ChainWith(const std::vector<_tagImgVolumeIndex>& chain,
                                          std::vector<_tagImgVolumeIndex>& own);

Result WriteHeadAt(const WString& path, _tagExchImgHead head, const CStorageClient* pStorage);

}  // namespace fenwock
