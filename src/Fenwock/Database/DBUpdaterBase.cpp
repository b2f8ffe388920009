#include "Fenwock/Database/DBUpdaterBase.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBReaderBase.h"
#include "Fenwock/Database/DBUpdateHelper.h"
#include "Fenwock/Database/DBUpdateJournals.h"
#include "Fenwock/Database/DBWriteArea.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"

namespace fenwock {

Result CDBFenwockUpdaterBase::UpdateImg(const VersionFiles& files) {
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
  const int64_t s64Delta = ShiftOf(s64Shift);
  if (old.own.front().s64StartOffset + s64Delta < 0) return ExchFail(Kind::InvalidData);
  for (const _tagImgVolumeIndex& record : old.own) {
    m_state.moved.push_back({record.s64StartOffset, record.End(), s64Delta});
  }

  StoreRef dictionary;
  QX_TRY(reader.LoadAttDIC(old.tail.dictionary, dictionary));
  bool bChanged = false;
  int64_t s64OwnDataEnd = 0;
  if (dictionary) {
    QX_TRY(CDBFenwockUpdateHelper::RemapAttDicOffsets(m_state, *dictionary, reader.Codec(),
                                                      old.own.front().s64StartOffset, bChanged,
                                                      s64OwnDataEnd));
  }
  RewriteStart start{old.own.size() - 1, old.s64TailAt, {}};
  if (bChanged) QX_TRY(FindRewriteStart(reader, old, s64OwnDataEnd, start));
  const std::vector<VolumeSlot> renewed = RenumberVolumes(old, m_state, nNextVolumeNo, s64Delta);

  const uint32_t nImgNo = files.last.nImgNo;
  CImgInfoTempFile status;
  QX_TRY(CreateRecoveryTempFiles(reader, old, bChanged, nImgNo, status));
  Ignore(reader.Close());

  size_t nAppended = 0;
  CYmExchImgVolMgrMerge writer(m_state.s64SizeLimit, reader.TaskBlock(), AppendedVolumes(nAppended),
                               m_state.Prompts());
  writer.SetTailLimit(m_state.s64StorageLimit);
  for (size_t i = start.nSlot; i < renewed.size(); ++i) writer.AddExisting(renewed[i]);
  QX_TRY(writer.BeginAt(start.s64Position));
  _tagExchTailBlock tail = old.tail;
  if (bChanged) {
    QX_TRY(WriteArea(writer, reader.Codec(), dictionary.Get(), tail.dictionary));
    QX_TRY(WriteNodeInfo(writer, reader.Codec(), *start.nodeChunks, old.tail.node.s64Length,
                         tail.node));
  } else {
    for (_tagExchTailEntry* pEntry : {&tail.dictionary, &tail.node}) {
      if (!pEntry->IsEmpty()) pEntry->s64Offset += s64Delta;
      SealEntry(*pEntry);
    }
  }
  QX_TRY(writer.MakeRoomForTail(chain.size() + start.nSlot));

  std::vector<_tagImgVolumeIndex> ownRecords;
  for (size_t i = 0; i < start.nSlot; ++i) ownRecords.push_back(renewed[i].record);
  for (const VolumeSlot& slot : writer.Slots()) ownRecords.push_back(slot.record);
  const std::vector<_tagImgVolumeIndex> records = ChainWith(chain, ownRecords);
  QX_TRY(writer.WriteImgTail(tail, records));
  for (size_t i = 0; i < start.nSlot; ++i)
    QX_TRY(WriteHeadAt(renewed[i].path, renewed[i].head, m_state.Prompts()));
  if (!status.WriteState(kStatusDone)) return ExchFail(Kind::NotWritable);

  QX_TRY(CDBFenwockUpdateHelper::RecordRenumberedImg(old, m_state.nImgNoShift));
  for (const _tagImgVolumeIndex& record : ownRecords) {
    CDBFenwockNewBlocksMap::Store(m_state.blocks.renumbered, record);
  }
  const auto nLastVolumeNo = static_cast<int32_t>(ownRecords.back().nVolumeNo);
  m_state.nIncrParent = nLastVolumeNo;
  if (IsFull(static_cast<ImgType>(old.head.nImgType))) m_state.nDiffParent = nLastVolumeNo;
  m_state.nImgNoShift += static_cast<uint32_t>(nAppended);
  SetImgCountDelta(m_state.nImgNoShift);
  ++m_state.nNextVersion;
  return kOk;
}

}  // namespace fenwock
