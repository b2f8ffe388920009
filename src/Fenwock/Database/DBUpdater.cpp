/*
 * Moves later images onto the rebuilt chain, one version at a time. UpdateRange groups the files
 * and calls UpdateVersion, which reads the old image, maps its dictionary to the new offsets,
 * journals what it will overwrite, and rewrites metadata, tail and heads in place. Each version
 * leaves its moved ranges, records, parents, number shift and next version in m_state, and the
 * following one builds on them, so versions must come oldest first. The status file brackets the
 * writes: journalled before the first, done after the last.
 */
#include "Fenwock/Database/DBUpdater.h"

#include <algorithm>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBJournal.h"
#include "Fenwock/Database/DBReaderBase.h"
#include "Fenwock/Database/DBWriteArea.h"
#include "Fenwock/Database/MergeVolumeWriter.h"
#include "Fenwock/mergecommonlib/ImgNewName.h"
#include "Fenwock/mergecommonlib/ItemsFile.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/WorkDir.h"

namespace fenwock {
namespace {

constexpr uint8_t kStatusJournalled = 1;
constexpr uint8_t kStatusDone = 3;
constexpr uint64_t kDiffrentListUnit = 128;

// Moves every entry by the volume that holds its chunk. Kind::InvalidData for a chunk that is gone.
// Also gives the end of the last chunk at or above the offset of the image's own volumes.
Result RemapDictionary(const DBMergeState& state, CYmStore& dictionary, const CDataFactory& codec,
                       int64_t s64OwnStart, bool& bChanged, int64_t& s64OwnDataEnd) {
  return ForEachDictionaryEntry(dictionary, true, [&](_tagDataIndexCheck& entry) {
    // Compared and measured with the old offset, before the mapping below replaces it. The
    // caller's value is a lower bound: starting from 0, it stays 0 when no chunk lies in the own
    // volumes.
    if (entry.s64Offset >= s64OwnStart) {
      const auto s64End =
          entry.s64Offset + static_cast<int64_t>(codec.RoundToBlock(entry.nStoredLength));
      s64OwnDataEnd = std::max(s64OwnDataEnd, s64End);
    }
    const std::optional<int64_t> mapped = state.MapOffset(entry.s64Offset);
    if (!mapped || *mapped < 0) {
      WriteExchLog(u"[Merge DB]No chunk stays at offset %I64d (range %I64d to %I64d).\n",
                   entry.s64Offset, state.s64RangeStart, state.s64RangeEnd);
      return ExchFail(Kind::InvalidData);
    }
    bChanged |= *mapped != entry.s64Offset;
    entry.s64Offset = *mapped;
    return kOk;
  });
}

Result SaveChunks(CDBFenwockReaderBase& reader, const _tagExchTailEntry& entry, CYmStore& journal,
                  WStringView path) {
  QX_TRY(journal.Init(path));
  int64_t s64End = 0;
  QX_TRY(reader.CopyAreaChunks(entry, &journal, s64End));
  QX_TRY(journal.Flush());
  return journal.Close();
}

// The head comes by value, so sealing changes only this copy. The file is closed even after a
// failed write, whose error goes first.
Result WriteHeadAt(const WString& path, _tagExchImgHead head, const CStorageClient* pStorage) {
  YmFileRef spFile = CreateYmFile(YmFileKind::ReadWrite, 0, pStorage);
  if (!spFile) return ExchFail(Kind::General);
  QX_TRY(spFile->Open(path));
  SealHead(head);
  Result result = spFile->WriteAt(0, BytesOf(head));
  if (!Failed(result)) result = spFile->Flush();
  const Result closed = spFile->Close();
  QX_TRY(result);
  return closed;
}

// One version's image as it was before the update.
struct OldImage {
  _tagExchImgHead head{};
  _tagExchTailBlock tail{};
  std::vector<_tagImgVolumeIndex> own;  // its volumes, oldest first
  // paths[i] names the file of own[i]; RenewSlots relies on the two running in step.
  std::vector<WString> paths;
  int64_t s64DictionaryEnd = 0;
  int64_t s64TailAt = 0;  // in the last file
};

Result ReadOldImage(CDBFenwockReaderBase& reader, const VersionFiles& files, OldImage& image) {
  image.head = reader.LastHead();
  image.tail = reader.TailBlock();
  for (const VolumeRef& volume : reader.Volumes()) {
    if (volume->record.nVersion == image.head.nVersion) image.own.push_back(volume->record);
  }
  std::vector<const _tagImgListItem*> items;
  for (const _tagImgListItem& item : files.earlier) items.push_back(&item);
  items.push_back(&files.last);
  // There is at least files.last, so equal counts also mean that own is not empty before back() is
  // called.
  if (image.own.size() != items.size() || image.own.back().nVolumeNo != image.head.nVolumeNo) {
    return ExchFail(Kind::InvalidData);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (image.own[i].nFileNo != items[i]->nImgNo) return ExchFail(Kind::InvalidData);
    image.paths.push_back(items[i]->szPath.Str());
  }
  int64_t s64NodeEnd = 0;
  // With no journal to fill, these calls serve to find an area's end. The node end goes unused,
  // but a node area that fails here stops the update before anything is written.
  QX_TRY(reader.CopyAreaChunks(image.tail.dictionary, nullptr, image.s64DictionaryEnd));
  QX_TRY(reader.CopyAreaChunks(image.tail.node, nullptr, s64NodeEnd));
  image.s64TailAt =
      reader.LastFileSize() - TailBlockFromEnd(image.head.nVolumeNo, image.head.nFormat);
  return kOk;
}

// Where a rewrite of the metadata begins: at its first chunk, in one of the image's own volumes,
// after every data chunk of the image. Also gives the node chunks as they are stored.
struct RewriteStart {
  size_t nSlot;
  int64_t s64Position;
  StoreRef nodeChunks;
};

Result FindRewriteStart(CDBFenwockReaderBase& reader, const OldImage& old, int64_t s64OwnDataEnd,
                        RewriteStart& start) {
  // Stays at the maximum when both areas are empty; no volume can hold that offset, so the result
  // is then Kind::InvalidData.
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
  start.nSlot = static_cast<size_t>(holder - old.own.begin());
  start.s64Position = s64Earliest - holder->s64StartOffset;
  // Copied out now because the rewritten dictionary starts at the earliest old chunk and may run
  // over the old node chunks.
  start.nodeChunks = MakeRef<CExchNodeMgr>();
  QX_TRY(start.nodeChunks->Init());
  int64_t s64End = 0;
  return reader.CopyAreaChunks(old.tail.node, start.nodeChunks.Get(), s64End);
}

// The heads and records that the image's files take: numbers after those of the chain so far,
// the next version, the parent by the image's type, and the start moved by the delta.
std::vector<VolumeSlot> RenewSlots(const OldImage& old, const DBMergeState& state,
                                   uint32_t nFirstVolumeNo, int64_t s64Delta) {
  // A full image keeps its old parent, type 0x8000 takes nDiffParent, and other types take
  // nIncrParent.
  const uint32_t nImgType = old.head.nImgType;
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
    slot.head.s64StartOffset = old.own[i].s64StartOffset + s64Delta;
    // The record starts as the old one, so that fields not set below, such as s64Used, are kept.
    slot.record = old.own[i];
    slot.record.nVolumeNo = slot.head.nVolumeNo;
    slot.record.nFileNo = slot.head.nFileNo;
    slot.record.nVersion = slot.head.nVersion;
    slot.record.nParentVolumeNo = nParent;
    slot.record.nChainId = slot.head.nChainId;
    slot.record.s64StartOffset = slot.head.s64StartOffset;
    // Still the old path: the file is written under its present name although its head has the new
    // number.
    slot.path = old.paths[i];
    SealHead(slot.head);
  }
  return renewed;
}

// Each journal is on the disk before the next; the status file comes last.
Result WriteJournals(CDBFenwockReaderBase& reader, const OldImage& old, bool bChanged,
                     uint32_t nImgNo, CImgInfoTempFile& status) {
  const DBTailJournal journal{old.tail, old.head, old.s64DictionaryEnd,
                              old.own.back().s64StartOffset + old.s64TailAt};
  QX_TRY(ExchLogged(SaveWholeFile(WorkFilePath(nImgNo, kTailExt), BytesOf(journal))));
  // Without a moved entry the two areas are not written again, so they get no journal.
  if (bChanged) {
    CAttDICMgrEx dictionaryJournal;
    QX_TRY(SaveChunks(reader, old.tail.dictionary, dictionaryJournal,
                      WorkFilePath(nImgNo, kIndexJournalExt)));
    CExchNodeMgrEx nodeJournal;
    QX_TRY(SaveChunks(reader, old.tail.node, nodeJournal, WorkFilePath(nImgNo, kDirJournalExt)));
  }
  if (!status.Create(nImgNo) || !status.WriteState(kStatusJournalled)) {
    return ExchFail(Kind::General);
  }
  return kOk;
}

// A new volume after the given one, for a tail or metadata that do not fit.
CMergeVolumeWriter::NextSlot AppendedVolumes(size_t& nAppended) {
  // The counter is captured by reference and must outlive the writer. pPrevious has to point to a
  // volume; UpdateVersion gives the writer at least one before it begins.
  return [&nAppended](const VolumeSlot* pPrevious, VolumeSlot& slot) -> Result {
    slot.head = pPrevious->head;
    ++slot.head.nVolumeNo;
    ++slot.head.nFileNo;
    slot.head.s64StartOffset = pPrevious->record.End();
    slot.record = RecordOfHead(slot.head, 0);
    QX_TRY(ExchLogged(NextImgFileName(slot.path)));
    _tagImgNameInfo name{slot.head.nVolumeNo, slot.head.nFileNo, {}};
    if (!name.szPath.Assign(slot.path)) return ExchFail(Kind::InvalidArgument);
    ++nAppended;
    return AddNewImgName(name) ? kOk : ExchFail(Kind::CreationFailed);
  };
}

// The logical end of a chain, and the volume number that comes next.
std::pair<int64_t, uint32_t> EndOfChain(const std::vector<_tagImgVolumeIndex>& chain) {
  int64_t s64End = 0;
  uint32_t nNextVolumeNo = 0;
  for (const _tagImgVolumeIndex& record : chain) {
    // Maxima make the order of the records irrelevant. Volumes 3 (0 to 1000) and 4 (1000 to 1800)
    // give an end of 1800 and the number 5; an empty chain gives 0 and 0.
    s64End = std::max(s64End, record.End());
    nNextVolumeNo = std::max(nNextVolumeNo, record.nVolumeNo + 1);
  }
  return {s64End, nNextVolumeNo};
}

// The rebuilt chain with an image's own records added, each sealed, by file number.
std::vector<_tagImgVolumeIndex> ChainWith(const std::vector<_tagImgVolumeIndex>& chain,
                                          std::vector<_tagImgVolumeIndex>& own) {
  // Sealed in the caller's vector, not just in the copy, because UpdateVersion stores those
  // records afterwards.
  for (_tagImgVolumeIndex& record : own) SealRecord(record);
  std::vector<_tagImgVolumeIndex> records = chain;
  records.insert(records.end(), own.begin(), own.end());
  std::ranges::stable_sort(records, {}, &_tagImgVolumeIndex::nFileNo);
  return records;
}

// The files whose numbers move, for the renames that a recovery may finish.
Result RecordRenames(const OldImage& old, uint32_t nShift) {
  if (nShift == 0) return kOk;
  for (const _tagImgVolumeIndex& record : old.own) {
    // The shift is unsigned, so a move down is a sum that wraps: in 32 bits, 10 + 4294967293 gives
    // 7.
    if (!AddRenameRecord({record.nFileNo, record.nFileNo + nShift})) {
      return ExchFail(Kind::CreationFailed);
    }
  }
  return kOk;
}

}  // namespace

Result CDBFenwockUpdateHelper::UpdateRange(IndexRange range, bool bSameList) {
  // Set once for both ranges: a second call must continue the numbers that earlier versions have
  // advanced.
  if (!m_state.bUpdateStarted) {
    m_state.bUpdateStarted = true;
    m_state.nNextVersion = GetMergeInfo().run.nOrgBeginVersion + 1;
    m_state.nIncrParent = static_cast<int32_t>(GetIncrImgBaseNo());
    m_state.nDiffParent = static_cast<int32_t>(GetDiffImgBaseNo());
    m_state.nImgNoShift = GetImgCountDelta();
  }
  const std::vector<VersionFiles> versions = GetImgListHelper().GroupByVersion(range);
  if (versions.empty() && !bSameList) return ExchFail(Kind::InvalidData);
  for (const VersionFiles& files : versions) {
    // A stop is asked for here between versions, when the previous image has been finished.
    QX_TRY(CheckStop());
    QX_TRY(UpdateVersion(files, bSameList));
    // In the units of the plan: a same-list file weighs its size, a different-list file 128.
    uint64_t u64Units = 0;
    for (const _tagImgListItem& item : files.earlier) {
      u64Units += bSameList ? item.u64SizeUnits >> 18 : kDiffrentListUnit;
    }
    u64Units += bSameList ? files.last.u64SizeUnits >> 18 : kDiffrentListUnit;
    AddMergeProgress(u64Units, bSameList ? ProgressPart::SameList : ProgressPart::DiffrentList);
  }
  return kOk;
}

Result CDBFenwockUpdateHelper::UpdateVersion(const VersionFiles& files, bool bSameList) {
  const WString lastPath = files.last.szPath.Str();
  QX_TRY(m_access.PrepareImgFile(lastPath));
  CDBFenwockReaderBase reader;
  QX_TRY(OpenChainImage(reader, m_state, lastPath));
  OldImage old;
  QX_TRY(ReadOldImage(reader, files, old));

  // Where the image goes: right after the chain as rebuilt so far.
  const std::vector<_tagImgVolumeIndex> chain = m_state.Chain();
  const auto [s64PrevEnd, nNextVolumeNo] = EndOfChain(chain);
  const int64_t s64Shift = s64PrevEnd - old.own.front().s64StartOffset;
  // Say the chain ends at 5000. An image that began at 8000 has a shift of -3000: on the same list
  // it moves down to 5000, on the other it stays at 8000. One that began at 4000 moves up by 1000
  // on both.
  const int64_t s64Delta = bSameList ? s64Shift : std::max<int64_t>(s64Shift, 0);
  if (old.own.front().s64StartOffset + s64Delta < 0) return ExchFail(Kind::InvalidData);
  for (const _tagImgVolumeIndex& record : old.own) {
    // Added before the remap, so that offsets into the image's own volumes can be mapped as well.
    m_state.moved.push_back({record.s64StartOffset, record.End(), s64Delta});
  }

  StoreRef dictionary;
  QX_TRY(reader.LoadAttDIC(old.tail.dictionary, dictionary));
  bool bChanged = false;
  int64_t s64OwnDataEnd = 0;
  if (dictionary) {
    QX_TRY(RemapDictionary(m_state, *dictionary, reader.Codec(), old.own.front().s64StartOffset,
                           bChanged, s64OwnDataEnd));
  }
  // With no moved entry the writer begins at the old tail in the last volume, and the chunks
  // before it stay.
  RewriteStart start{old.own.size() - 1, old.s64TailAt, {}};
  if (bChanged) QX_TRY(FindRewriteStart(reader, old, s64OwnDataEnd, start));
  const std::vector<VolumeSlot> renewed = RenewSlots(old, m_state, nNextVolumeNo, s64Delta);

  const uint32_t nImgNo = files.last.nImgNo;
  CImgInfoTempFile status;
  // Must succeed before the writer starts, since the new metadata goes over the old chunks in
  // place.
  QX_TRY(WriteJournals(reader, old, bChanged, nImgNo, status));
  Ignore(reader.Close());

  size_t nAppended = 0;
  CMergeVolumeWriter writer(m_state.s64SizeLimit, reader.TaskBlock(), AppendedVolumes(nAppended),
                            m_state.Prompts());
  writer.SetTailLimit(m_state.s64StorageLimit);
  // Volumes before the start slot are not handed to the writer: their contents stay, and only
  // their heads are written further down.
  for (size_t i = start.nSlot; i < renewed.size(); ++i) writer.AddExisting(renewed[i]);
  QX_TRY(writer.BeginAt(start.s64Position));
  _tagExchTailBlock tail = old.tail;
  if (bChanged) {
    QX_TRY(WriteArea(writer, reader.Codec(), dictionary.Get(), tail.dictionary));
    QX_TRY(WriteStoredChunks(writer, reader.Codec(), *start.nodeChunks, old.tail.node.s64Length,
                             tail.node));
  } else {
    // The areas keep their place in the files and only their logical offsets follow the image:
    // 7200 with a delta of -3000 becomes 4200. The seal has to come after that change.
    for (_tagExchTailEntry* pEntry : {&tail.dictionary, &tail.node}) {
      if (!pEntry->IsEmpty()) pEntry->s64Offset += s64Delta;
      SealEntry(*pEntry);
    }
  }
  // The tail will list the chain and the untouched volumes besides the writer's own slots, so
  // their count is passed in.
  QX_TRY(writer.MakeRoomForTail(chain.size() + start.nSlot));

  std::vector<_tagImgVolumeIndex> ownRecords;
  // Untouched volumes go first, then the writer's slots with any appended ones, so that back()
  // below is the image's last volume.
  for (size_t i = 0; i < start.nSlot; ++i) ownRecords.push_back(renewed[i].record);
  for (const VolumeSlot& slot : writer.Slots()) ownRecords.push_back(slot.record);
  const std::vector<_tagImgVolumeIndex> records = ChainWith(chain, ownRecords);
  QX_TRY(writer.WriteTail(tail, records));
  for (size_t i = 0; i < start.nSlot; ++i)
    QX_TRY(WriteHeadAt(renewed[i].path, renewed[i].head, m_state.Prompts()));
  if (!status.WriteState(kStatusDone)) return ExchFail(Kind::NotWritable);

  QX_TRY(RecordRenames(old, m_state.nImgNoShift));
  for (const _tagImgVolumeIndex& record : ownRecords) {
    CDBFenwockNewBlocksMap::Store(m_state.blocks.renumbered, record);
  }
  // The next version may take this image's last volume as its parent; nDiffParent moves on only
  // after a full image.
  const auto nLastVolumeNo = static_cast<int32_t>(ownRecords.back().nVolumeNo);
  m_state.nIncrParent = nLastVolumeNo;
  if (IsFull(static_cast<ImgType>(old.head.nImgType))) m_state.nDiffParent = nLastVolumeNo;
  // Appended volumes took extra file numbers, so later files move further: a shift of 2 with 1
  // appended becomes 3.
  m_state.nImgNoShift += static_cast<uint32_t>(nAppended);
  SetImgCountDelta(m_state.nImgNoShift);
  ++m_state.nNextVersion;
  return kOk;
}

}  // namespace fenwock
