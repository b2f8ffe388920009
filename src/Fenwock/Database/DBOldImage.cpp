/*
 * Works out how the files of a later image change when the chain before it is rebuilt.
 * ReadOldImage comes first: it fills own and paths as parallel lists, which the search for the
 * rewrite's start and the renumbering then use by index. The renumbered slots carry new heads and
 * records but unsealed records; ChainWith seals those when it joins them to the chain.
 * AppendedVolumes continues the numbering and the address space from the slot before.
 */
#include "Fenwock/Database/DBOldImage.h"

#include <algorithm>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBReaderBase.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgNewName.h"

namespace fenwock {

Result ReadOldImage(CDBFenwockReaderBase& reader, const VersionFiles& files, OldImage& image) {
  image.head = reader.LastHead();
  image.tail = reader.TailBlock();
  for (const VolumeRef& volume : reader.Volumes()) {
    if (volume->record.nVersion == image.head.nVersion) image.own.push_back(volume->record);
  }
  std::vector<const _tagImgListItem*> items;
  for (const _tagImgListItem& item : files.earlier) items.push_back(&item);
  items.push_back(&files.last);
  // The list of items holds at least the last file, so equal sizes also ensure that own is not
  // empty before back() is called.
  if (image.own.size() != items.size() || image.own.back().nVolumeNo != image.head.nVolumeNo) {
    return ExchFail(Kind::InvalidData);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (image.own[i].nFileNo != items[i]->nImgNo) return ExchFail(Kind::InvalidData);
    image.paths.push_back(items[i]->szPath.Str());
  }
  int64_t s64NodeEnd = 0;
  QX_TRY(reader.CopyAreaChunks(image.tail.dictionary, nullptr, image.s64DictionaryEnd));
  // The node area's end is not kept; only a failure to go through its chunks matters here.
  QX_TRY(reader.CopyAreaChunks(image.tail.node, nullptr, s64NodeEnd));
  image.s64TailAt =
      reader.LastFileSize() - TailBlockFromEnd(image.head.nVolumeNo, image.head.nFormat);
  return kOk;
}

Result FindRewriteStart(CDBFenwockReaderBase& reader, const OldImage& old, int64_t s64OwnDataEnd,
                        RewriteStart& start) {
  // If both areas are empty this value stays, no volume holds it, and the image is refused below.
  int64_t s64Earliest = INT64_MAX;
  for (const _tagExchTailEntry* pEntry : {&old.tail.dictionary, &old.tail.node}) {
    if (pEntry->IsEmpty()) continue;
    int64_t s64Offset = pEntry->s64Offset;
    VolumeRef volume;
    QX_TRY(reader.GetVolumeForChunk(s64Offset, sizeof(_tagExchChunkHead), volume));
    s64Earliest = std::min(s64Earliest, s64Offset);
  }
  const auto holder = std::ranges::find_if(old.own, [&](const _tagImgVolumeIndex& record) {
    return record.s64StartOffset <= s64Earliest && s64Earliest < record.End();
  });
  // Data after the metadata would be written over.
  if (holder == old.own.end() || s64OwnDataEnd > s64Earliest) return ExchFail(Kind::InvalidData);
  // With own volumes from 1000 to 3000 and from 3000 to 4500, metadata that begins at 3200 gives
  // slot 1 and position 200.
  start.nSlot = static_cast<size_t>(holder - old.own.begin());
  start.s64Position = s64Earliest - holder->s64StartOffset;
  StoreRef chunks(new CExchNodeMgr);
  QX_TRY(chunks->Init());
  int64_t s64End = 0;
  // The rewrite starts at or before the node area, so the node chunks are copied out before
  // anything is written over them.
  QX_TRY(reader.CopyAreaChunks(old.tail.node, chunks.Get(), s64End));
  start.nodeChunks = std::move(chunks);
  return kOk;
}

std::vector<VolumeSlot> RenumberVolumes(const OldImage& old, const DBMergeState& state,
                                        uint32_t nFirstVolumeNo, int64_t s64Delta) {
  const uint32_t nImgType = old.head.nImgType;
  // A full image keeps the parent it was stored with. Type 0x8000 hangs on the newest full
  // version, and other types on the version rebuilt just before, so the state must already
  // describe those versions.
  const int32_t nParent = IsFull(static_cast<ImgType>(nImgType)) ? old.head.nParentVolumeNo
                          : nImgType == 0x8000                   ? state.nDiffParent
                                                                 : state.nIncrParent;
  std::vector<VolumeSlot> renewed(old.own.size());
  for (size_t i = 0; i < old.own.size(); ++i) {
    VolumeSlot& slot = renewed[i];
    slot.head = old.head;
    slot.head.nVolumeNo = nFirstVolumeNo + static_cast<uint32_t>(i);
    slot.head.nFileNo = old.own[i].nFileNo + state.nImgNoShift;
    slot.head.nVersion = state.nNextVersion;
    slot.head.nParentVolumeNo = nParent;
    // With first volume number 4 and delta -500, volumes that start at 1000 and 3000 become
    // volumes 4 and 5, starting at 500 and 2500.
    slot.head.s64StartOffset = old.own[i].s64StartOffset + s64Delta;
    slot.record = old.own[i];
    slot.record.nVolumeNo = slot.head.nVolumeNo;
    slot.record.nFileNo = slot.head.nFileNo;
    slot.record.nVersion = slot.head.nVersion;
    slot.record.nParentVolumeNo = nParent;
    slot.record.nChainId = slot.head.nChainId;
    slot.record.s64StartOffset = slot.head.s64StartOffset;
    slot.path = old.paths[i];
    // Sealed last, since the checksum has to cover the fields changed above.
    SealHead(slot.head);
  }
  return renewed;
}

CYmExchImgVolMgrMerge::NextSlot AppendedVolumes(size_t& nAppended) {
  // The counter is captured by reference and must outlive the returned function. A previous slot
  // is required, as its head is read without a check.
  return [&nAppended](const VolumeSlot* pPrevious, VolumeSlot& slot) -> Result {
    slot.head = pPrevious->head;
    ++slot.head.nVolumeNo;
    ++slot.head.nFileNo;
    // The new volume adjoins the previous one, so that one's used length must be final by now.
    slot.head.s64StartOffset = pPrevious->record.End();
    slot.record = RecordOfHead(slot.head, 0);
    QX_TRY(ExchLogged(NextImgFileName(slot.path)));
    _tagImgNameInfo name{slot.head.nVolumeNo, slot.head.nFileNo, {}};
    if (!name.szPath.Assign(slot.path)) return ExchFail(Kind::InvalidArgument);
    QX_TRY(ExchLogged(ListNewImgFile(name)));
    // Counted only once the file has a name and is listed; a failure before this leaves the count
    // as it was.
    ++nAppended;
    return kOk;
  };
}

std::pair<int64_t, uint32_t> EndOfChain(const std::vector<_tagImgVolumeIndex>& chain) {
  // The maxima do not depend on the order of the records. An empty chain gives 0 and 0.
  int64_t s64End = 0;
  uint32_t nNextVolumeNo = 0;
  for (const _tagImgVolumeIndex& record : chain) {
    s64End = std::max(s64End, record.End());
    nNextVolumeNo = std::max(nNextVolumeNo, record.nVolumeNo + 1);
  }
  return {s64End, nNextVolumeNo};
}

std::vector<_tagImgVolumeIndex> ChainWith(const std::vector<_tagImgVolumeIndex>& chain,
                                          std::vector<_tagImgVolumeIndex>& own) {
  // Seals the caller's records in place, so own is changed as well as the returned copy.
  for (_tagImgVolumeIndex& record : own) SealRecord(record);
  std::vector<_tagImgVolumeIndex> records = chain;
  records.insert(records.end(), own.begin(), own.end());
  std::ranges::stable_sort(records, {}, &_tagImgVolumeIndex::nFileNo);
  return records;
}

Result WriteHeadAt(const WString& path, _tagExchImgHead head, const CStorageClient* pStorage) {
  YmFileRef spFile = CreateYmFile(YmFileKind::ReadWrite, 0, pStorage);
  if (!spFile) return ExchFail(Kind::General);
  QX_TRY(spFile->Open(path));
  SealHead(head);
  Result result = spFile->WriteAt(0, BytesOf(head));
  if (!Failed(result)) result = spFile->Flush();
  // The file is closed even when the write or flush failed, and that earlier error is the one
  // returned.
  const Result closed = spFile->Close();
  QX_TRY(result);
  return closed;
}

}  // namespace fenwock
