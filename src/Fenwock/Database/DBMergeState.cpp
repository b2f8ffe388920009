#include "Fenwock/Database/DBMergeState.h"

#include <algorithm>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "ExchangeBackup/ImageProc/Stores.h"
#include "Fenwock/Database/DBReaderBase.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/Progress.h"

namespace fenwock {

Result ForEachDictionaryEntry(CYmStore& dictionary, CFenwockBufferT<_tagDataIndexCheck>& buffer,
                              bool bWriteBack, const DictionaryVisitor& visit) {
  const std::span<_tagDataIndexCheck> entries = buffer.Entries();
  if (entries.empty()) return ExchFail(Kind::General);
  const Bytes bytes(reinterpret_cast<uint8_t*>(entries.data()), entries.size_bytes());
  for (int64_t s64At = 0;;) {
    QX_TRY(CheckStop());
    uint32_t nRead = 0;
    QX_TRY(dictionary.Read(s64At, bytes, nRead));
    const auto read = entries.first(nRead / sizeof(_tagDataIndexCheck));
    const auto end = std::ranges::find(read, uint32_t{0}, [](const _tagDataIndexCheck& entry) {
      return static_cast<uint32_t>(entry.nStoredLength);
    });
    const auto batch = read.first(static_cast<size_t>(end - read.begin()));
    for (_tagDataIndexCheck& entry : batch) QX_TRY(visit(entry));
    if (bWriteBack && !batch.empty())
      QX_TRY(dictionary.WriteAt(s64At, bytes.first(batch.size_bytes())));
    if (batch.empty() || end != read.end()) return kOk;
    s64At += static_cast<int64_t>(batch.size_bytes());
  }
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
  std::ranges::stable_sort(records, {}, &_tagImgVolumeIndex::nFileNo);
  return records;
}

std::optional<int64_t> DBMergeState::MapOffset(int64_t s64Offset) const {
  if (const std::optional<int64_t> copied = FindMergeCachePair(s64Offset)) return copied;
  if (s64Offset >= s64RangeStart && s64Offset < s64RangeEnd) return std::nullopt;
  const auto after = std::ranges::upper_bound(moved, s64Offset, {}, &Moved::s64Start);
  if (after != moved.begin()) {
    const Moved& volume = *std::prev(after);
    if (s64Offset < volume.s64End) return s64Offset + volume.s64Delta;
  }
  if (s64Offset < s64RangeStart) return s64Offset;
  return std::nullopt;
}

Result GetBlockSizeLimit(const CStorageClient& storage, const _tagExchImageParam& param,
                         int64_t& s64Limit, int64_t& s64StorageLimit) {
  int64_t s64Storage = 0;
  QX_TRY(ExchLogged(storage.RequestSizeLimit(s64Storage)));
  s64StorageLimit = s64Storage;
  const int64_t s64Task = param.nMaxImgFileSize;
  s64Limit = s64Storage;
  if (s64Task <= 0) return kOk;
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
