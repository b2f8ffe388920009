#include "Fenwock/Database/DBUpdaterBase.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBReaderBase.h"
#include "Fenwock/Database/DBUpdateHelper.h"
#include "Fenwock/Database/DBUpdateJournals.h"
#include "Fenwock/Database/DBWriteArea.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"

namespace fenwock {
namespace {

// One version's rewrite, as it is planned before the first byte of it changes.
struct ImgRewrite {
  OldImage old;
  std::vector<_tagImgVolumeIndex> chain;  // rebuilt so far
  int64_t s64Delta = 0;                   // how far the version's volumes move
  StoreRef dictionary;
  bool bChanged = false;  // the dictionary, so the areas are written anew
  RewriteStart start{};
  std::vector<VolumeSlot> renewed;
};

Result PlanRewrite(CDBFenwockReaderBase& reader, DBMergeState& state, ImgRewrite& rewrite) {
  const OldImage& old = rewrite.old;
  QX_TRY(reader.LoadAttDIC(old.tail.dictionary, rewrite.dictionary));
  int64_t s64OwnDataEnd = 0;
  if (rewrite.dictionary) {
    QX_TRY(CDBFenwockUpdateHelper::RemapAttDicOffsets(state, *rewrite.dictionary, reader.Codec(),
                                                      old.own.front().s64StartOffset,
                                                      rewrite.bChanged, s64OwnDataEnd));
  }
  // A tail rewritten alone goes where the last file's chunks end, not where the old tail began:
  // the fill before that was never part of the file's used length, and counting it would move
  // every later version up.
  rewrite.start = {old.own.size() - 1, old.own.back().s64Used, {}};
  if (rewrite.bChanged) QX_TRY(FindRewriteStart(reader, old, s64OwnDataEnd, rewrite.start));
  const uint32_t nNextVolumeNo = EndOfChain(rewrite.chain).second;
  rewrite.renewed = RenumberVolumes(old, state, nNextVolumeNo, rewrite.s64Delta);
  return kOk;
}

// The areas or their moved entries, the tail, and the heads of the files that the run entered.
// Gives the version's records as they are now, and how many files it appended.
Result WriteRewrite(CDBFenwockReaderBase& reader, const DBMergeState& state,
                    const ImgRewrite& rewrite, std::vector<_tagImgVolumeIndex>& own,
                    size_t& nAppended) {
  const OldImage& old = rewrite.old;
  const RewriteStart& start = rewrite.start;
  CYmExchImgVolMgrMerge writer(state.s64SizeLimit, reader.TaskBlock(), AppendedVolumes(nAppended),
                               state.Prompts());
  writer.SetTailLimit(state.s64StorageLimit);
  for (size_t i = start.nSlot; i < rewrite.renewed.size(); ++i) {
    writer.AddExisting(rewrite.renewed[i]);
  }
  QX_TRY(writer.BeginAt(start.s64Position));
  _tagExchTailBlock tail = old.tail;
  if (rewrite.bChanged) {
    QX_TRY(WriteArea(writer, reader.Codec(), rewrite.dictionary.Get(), tail.dictionary));
    QX_TRY(WriteNodeInfo(writer, reader.Codec(), *start.nodeChunks, old.tail.node.s64Length,
                         tail.node));
  } else {
    for (_tagExchTailEntry* pEntry : {&tail.dictionary, &tail.node}) {
      if (!pEntry->IsEmpty()) pEntry->s64Offset += rewrite.s64Delta;
      SealEntry(*pEntry);
    }
  }
  QX_TRY(writer.MakeRoomForTail(rewrite.chain.size() + start.nSlot));

  for (size_t i = 0; i < start.nSlot; ++i) own.push_back(rewrite.renewed[i].record);
  for (const VolumeSlot& slot : writer.Slots()) own.push_back(slot.record);
  QX_TRY(writer.WriteImgTail(tail, ChainWith(rewrite.chain, own)));
  for (size_t i = 0; i < start.nSlot; ++i) {
    QX_TRY(WriteHeadAt(rewrite.renewed[i].path, rewrite.renewed[i].head, state.Prompts()));
  }
  return kOk;
}

// What the next version follows on from: the records, parents, numbers and version.
void FollowOn(DBMergeState& state, const OldImage& old, const std::vector<_tagImgVolumeIndex>& own,
              size_t nAppended) {
  for (const _tagImgVolumeIndex& record : own) {
    CDBFenwockNewBlocksMap::Store(state.blocks.renumbered, record);
  }
  const auto nLastVolumeNo = static_cast<int32_t>(own.back().nVolumeNo);
  state.nIncrParent = nLastVolumeNo;
  if (IsFull(static_cast<ImgType>(old.head.nImgType))) state.nDiffParent = nLastVolumeNo;
  state.nImgNoShift += static_cast<uint32_t>(nAppended);
  SetImgCountDelta(state.nImgNoShift);
  ++state.nNextVersion;
}

}  // namespace

Result CDBFenwockUpdaterBase::UpdateImg(const VersionFiles& files) {
  const WString lastPath = files.last.szPath.Str();
  QX_TRY(m_access.PrepareImgFile(lastPath));
  CDBFenwockReaderBase reader;
  QX_TRY(OpenChainImage(reader, m_state, lastPath));
  ImgRewrite rewrite;
  OldImage& old = rewrite.old;
  QX_TRY(ReadOldImage(reader, files, old));

  // Where the image goes: right after the chain as rebuilt so far.
  rewrite.chain = m_state.Chain();
  const int64_t s64PrevEnd = EndOfChain(rewrite.chain).first;
  rewrite.s64Delta = ShiftOf(s64PrevEnd - old.own.front().s64StartOffset);
  if (old.own.front().s64StartOffset + rewrite.s64Delta < 0) return ExchFail(Kind::InvalidData);
  for (const _tagImgVolumeIndex& record : old.own) {
    m_state.moved.push_back({record.s64StartOffset, record.End(), rewrite.s64Delta});
  }
  QX_TRY(PlanRewrite(reader, m_state, rewrite));

  CImgInfoTempFile status;
  QX_TRY(CreateRecoveryTempFiles(reader, old, rewrite.bChanged, files.last.nImgNo, status,
                                 m_state.Prompts()));
  Ignore(reader.Close());
  std::vector<_tagImgVolumeIndex> own;
  size_t nAppended = 0;
  QX_TRY(WriteRewrite(reader, m_state, rewrite, own, nAppended));
  if (!status.WriteState(kStatusDone)) return ExchFail(Kind::NotWritable);

  QX_TRY(CDBFenwockUpdateHelper::RecordRenumberedImg(old, m_state.nImgNoShift));
  FollowOn(m_state, old, own, nAppended);
  return kOk;
}

}  // namespace fenwock
