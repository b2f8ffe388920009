/*
 * Holds the lookups that the phases of a merge share: walking a dictionary in batches, opening an
 * old image, and telling from the shared state where an old chunk lies now and which records the
 * rebuilt chain has. Chain() and MapOffset() only read that state, so their answers cover just the
 * volumes entered in it so far.
 */
#include "Fenwock/Database/DBMergeState.h"

#include <algorithm>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "ExchangeBackup/ImageProc/Stores.h"
#include "Fenwock/Database/DBReaderBase.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/Progress.h"

namespace fenwock {

Result ForEachDictionaryEntry(CYmStore& dictionary, DictionaryBuffer& buffer, bool bWriteBack,
                              const DictionaryVisitor& visit) {
  const auto read = [&](int64_t s64At, Bytes bytes, size_t& nRead) {
    uint32_t nBytes = 0;
    QX_TRY(dictionary.Read(s64At, bytes, nBytes));
    nRead = nBytes;
    return kOk;
  };
  if (!bWriteBack) return buffer.Walk(read, visit);
  const auto write = [&](int64_t s64At, ConstBytes entries) {
    return dictionary.WriteAt(s64At, entries);
  };
  return buffer.Rewrite(read, write, visit);
}

Result OpenChainImage(CDBFenwockReaderBase& reader, const DBMergeState& state, const WString& path,
                      bool bWithAttDic) {
  _tagExchImageParam param = state.param;
  if (!param.szStoragePath.Assign(path)) return ExchFail(Kind::InvalidArgument);
  QX_TRY(reader.SetCallback(state.storage));
  return bWithAttDic ? reader.OpenWithAttDic(param) : reader.OpenNoAttDic(param);
}

std::vector<_tagImgVolumeIndex> DBMergeState::Chain() const {
  std::vector<_tagImgVolumeIndex> records = kept;
  for (const CDBFenwockNewBlocksMap::Map* pMap : {&blocks.newBlocks, &blocks.renumbered}) {
    for (const auto& [nFileNo, record] : *pMap) records.push_back(record);
  }
  // Stable, so among records with one file number those in kept come first, then the new image's,
  // then the renumbered ones.
  std::ranges::stable_sort(records, {}, &_tagImgVolumeIndex::nFileNo);
  return records;
}

Result DBMergeState::MapOffset(const ChunkRecord& chunk, std::optional<int64_t>& mapped) const {
  QX_TRY(FindMergeCachePair(chunk, mapped));
  const int64_t s64Offset = chunk.s64Offset;
  if (mapped || (s64Offset >= s64RangeStart && s64Offset < s64RangeEnd)) return kOk;
  // Only the last volume that starts at or before the offset can hold it, which needs moved sorted
  // by old start. For a volume from 1000 to 2000 with delta -300, 1500 gives 1200, while 2000 is
  // already outside.
  const auto after = std::ranges::upper_bound(moved, s64Offset, {}, &Moved::s64Start);
  if (after != moved.begin()) {
    const Moved& volume = *std::prev(after);
    if (s64Offset < volume.s64End) {
      mapped = s64Offset + volume.s64Delta;
      return kOk;
    }
  }
  // What lies before the merged range keeps its place; a later offset found in no volume stays
  // unmapped.
  if (s64Offset < s64RangeStart) mapped = s64Offset;
  return kOk;
}

Result GetBlockSizeLimit(const CStorageClient& storage, const _tagExchImageParam& param,
                         int64_t& s64Limit, int64_t& s64StorageLimit) {
  int64_t s64Storage = 0;
  QX_TRY(ExchLogged(storage.RequestSizeLimit(s64Storage)));
  s64StorageLimit = s64Storage;
  const int64_t s64Task = param.nMaxImgFileSize;
  s64Limit = s64Storage;
  if (s64Task <= 0) return kOk;
  // With a task limit of 10 GB and a storage limit of 4 GB, the first group gets 4 GB, the second
  // 10 GB, and other media keep the storage's 4 GB.
  switch (param.nMediaType) {
    case 0:
    case 16:
    case 80:
    case 112: s64Limit = std::min(s64Task, s64Storage); break;
    case 48:
    case 96: s64Limit = s64Task; break;
    default: break;
  }
  return kOk;
}

}  // namespace fenwock
