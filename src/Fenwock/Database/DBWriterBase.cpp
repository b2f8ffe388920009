/*
 * Builds the new image of a merge on top of a volume writer, which calls back into NextSlot
 * whenever it needs another file. SetImgType has to come before the first write, because each new
 * head is copied from m_model. Chunks go in first, then the dictionary and node areas, whose
 * entries wait in m_tail. WriteVolumeIndex comes last and joins those entries with the volumes
 * taken over from the old chain.
 */
#include "Fenwock/Database/DBWriterBase.h"

#include <algorithm>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Fenwock/Database/DBWriteArea.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgNewName.h"

namespace fenwock {

// The callback holds this, so the object has to stay at its address as long as m_writer can ask
// for volumes.
CDBFenwockWriterBase::CDBFenwockWriterBase(const DBMergeState& state,
                                           const _tagExchTaskBlock& taskBlock)
    : m_writer(
          state.s64SizeLimit, taskBlock,
          [this](const VolumeSlot* pPrevious, VolumeSlot& slot) {
            return NextSlot(pPrevious, slot);
          },
          state.Prompts()) {
  m_writer.SetTailLimit(state.s64StorageLimit);
}

Result CDBFenwockWriterBase::SetImgType(bool bFull, uint32_t nImgType, int32_t nParentVolumeNo,
                                        uint32_t nVersion, const _tagExchImgHead& head) {
  // Mode 0 stands for a full image, so with bFull clear a type that maps to 0 is refused before
  // m_model changes.
  const uint8_t nMode = bFull ? 0 : ModeOfImgType(nImgType);
  if (!bFull && nMode == 0) return ExchFail(Kind::InvalidData);
  m_model = head;
  m_model.nHeadSize = kExchHeadSize;
  m_model.nFormat = kExchFormatCurrent;
  m_model.nVersion = nVersion;
  m_model.nBackupMode = nMode;
  m_model.nImgType = ImgTypeOfMode(nMode);
  m_model.nParentVolumeNo = nParentVolumeNo;
  return kOk;
}

// The next new volume: the model renumbered into the range's place, listed before it is made.
Result CDBFenwockWriterBase::NextSlot(const VolumeSlot* pPrevious, VolumeSlot& slot) const {
  // The files listed so far give the place of this one, and listing it at the end moves the next
  // one on: with a first volume number of 5 and two files listed, this volume gets 7.
  const auto nCount = static_cast<uint32_t>(GetNewImgNameList().size());
  slot.head = m_model;
  slot.head.nVolumeNo = GetBeginFileNo() + nCount;
  slot.head.nFileNo = GetBeginImgNameNo() + nCount;
  slot.head.s64StartOffset = pPrevious ? pPrevious->record.End() : GetBeginDataOffset();
  slot.record = RecordOfHead(slot.head, 0);
  QX_TRY(ExchLogged(NextImgFileName(slot.path)));
  _tagImgNameInfo name{slot.head.nVolumeNo, slot.head.nFileNo, {}};
  if (!name.szPath.Assign(slot.path)) return ExchFail(Kind::InvalidArgument);
  return ExchLogged(ListNewImgFile(name));
}

Result CDBFenwockWriterBase::WriteData(ConstBytes chunk, int64_t& s64Offset) {
  return m_writer.WriteData(chunk, &s64Offset);
}

Result CDBFenwockWriterBase::WriteNodeAndAttDic(CDataFactory& codec, CYmStore* pDictionary,
                                                CYmStore* pNode) {
  m_tail = {};
  QX_TRY(WriteArea(m_writer, codec, pDictionary, m_tail.dictionary));
  return WriteArea(m_writer, codec, pNode, m_tail.node);
}

// The range is inclusive: leaving out versions 2 to 4 of 1 to 5 lists 1 and 5. Volumes are added
// to those already listed.
Result CDBFenwockWriterBase::TakeVolumes(const std::vector<VolumeRef>& source,
                                         uint32_t nFirstVersion, uint32_t nLastVersion) {
  if (source.empty()) return ExchFail(Kind::InvalidData);
  for (const VolumeRef& volume : source) {
    const _tagImgVolumeIndex& record = volume->record;
    if (record.nVersion < nFirstVersion || record.nVersion > nLastVersion) {
      m_volumes.push_back(record);
    }
  }
  return kOk;
}

// Only an empty list on entry is an error; removing every record is not, but a further call then
// fails.
Result CDBFenwockWriterBase::RemoveIncVolumes(bool bAll) {
  if (m_volumes.empty()) return ExchFail(Kind::InvalidData);
  std::erase_if(m_volumes, [bAll](const _tagImgVolumeIndex& record) {
    return bAll || ModeOfImgType(record.nImgType) != 0;
  });
  return kOk;
}

Result CDBFenwockWriterBase::WriteVolumeIndex() {
  // This may append a volume or close the current one, so the slots' records are read only
  // afterwards.
  QX_TRY(m_writer.MakeRoomForTail(m_volumes.size()));
  std::vector<_tagImgVolumeIndex> records = m_volumes;
  for (const VolumeSlot& slot : m_writer.Slots()) records.push_back(slot.record);
  // Taken-over files may be numbered on both sides of the new ones: 1, 2, 6 and new 3, 4 become 1,
  // 2, 3, 4, 6. The sort works on a copy, so m_volumes keeps its order.
  std::ranges::stable_sort(records, {}, &_tagImgVolumeIndex::nFileNo);
  for (_tagImgVolumeIndex& record : records) SealRecord(record);
  return m_writer.WriteImgTail(m_tail, records);
}

void CDBFenwockWriterBase::GetNewBlocks(uint32_t nVersion, CDBFenwockNewBlocksMap::Map& map) const {
  for (const VolumeSlot& slot : m_writer.Slots()) {
    if (slot.record.nVersion != nVersion) continue;
    _tagImgVolumeIndex record = slot.record;
    SealRecord(record);
    CDBFenwockNewBlocksMap::Store(map, record);
  }
}

// Used lengths include each volume's head and task block, but not the padding added when the run
// leaves it.
int64_t CDBFenwockWriterBase::GetNewSize() const {
  int64_t s64Size = 0;
  for (const VolumeSlot& slot : m_writer.Slots()) s64Size += slot.record.s64Used;
  return s64Size;
}

}  // namespace fenwock
