// The new image of a database merge. Its volumes take the merged range's place in the logical
// address space and go into new files, named by the naming service and listed as new image files
// before they are made; its tail lists them together with the volumes that it takes over from the
// old chain, by file number.
#pragma once

#include <vector>

#include "ExchangeBackup/ImageProc/ImageVolume.h"
#include "Fenwock/Database/DBMergeState.h"
#include "Fenwock/Database/YmExchImgVolMgrMerge.h"

namespace fenwock {

class CYmStore;
class CDataFactory;

class CDBFenwockWriterBase {
 public:
  CDBFenwockWriterBase(const DBMergeState& state, const _tagExchTaskBlock& taskBlock);

  // The heads of the new volumes follow the given one, with the version, the backup mode of the
  // type (full whenever bFull) and the parent. Kind::InvalidData for a type that is neither full,
  // incremental nor differential when bFull is clear.
  Result SetImgType(bool bFull, uint32_t nImgType, int32_t nParentVolumeNo, uint32_t nVersion,
                    const _tagExchImgHead& head);

  // Appends a stored chunk; gives the logical offset it went to.
  Result WriteData(ConstBytes chunk, int64_t& s64Offset);
  Result PrepareData(size_t nLength, std::optional<Bytes>& place) {
    return m_writer.PrepareData(nLength, place);
  }

  // The dictionary's chunks, then those of the node information.
  Result WriteNodeAndAttDic(CDataFactory& codec, CYmStore* pDictionary, CYmStore* pNode);

  // Lists the volumes of the source outside the versions a to b. Kind::InvalidData for an empty
  // source.
  Result TakeVolumes(const std::vector<VolumeRef>& source, uint32_t nFirstVersion,
                     uint32_t nLastVersion);

  // Drops all listed volumes, or those of incremental and differential versions, keeping the order
  // of the others. Kind::InvalidData for an empty list.
  Result RemoveIncVolumes(bool bAll);

  // Makes room for the tail (a tail that needs one more file gets it here), then writes it with
  // the listed volumes and the new ones.
  Result WriteVolumeIndex();

  // The records of the new volumes of the version, sealed, once the tail is written.
  void GetNewBlocks(uint32_t nVersion, CDBFenwockNewBlocksMap::Map& map) const;
  int64_t GetNewSize() const;

  const std::vector<_tagImgVolumeIndex>& Volumes() const { return m_volumes; }

 private:
  Result NextSlot(const VolumeSlot* pPrevious, VolumeSlot& slot) const;

  _tagExchImgHead m_model{};
  std::vector<_tagImgVolumeIndex> m_volumes;  // taken over from the old chain
  _tagExchTailBlock m_tail{};
  CYmExchImgVolMgrMerge m_writer;
};

}  // namespace fenwock
