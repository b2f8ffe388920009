// Volume records that one step of a database merge hands to the next, each kept by its file
// number, a later record of a number replacing the earlier one: the new image's volumes from the
// data merge, the volumes of the later images as the updates rebuild them, and, for a roll-back,
// the chain as it was saved before the merge.
#pragma once

#include <map>
#include <vector>

#include "ExchangeBackup/ImageProc/ExchFormat.h"

namespace fenwock {

class CDBFenwockNewBlocksMap {
 public:
  using Map = std::map<uint32_t, _tagImgVolumeIndex>;

  static void Store(Map& map, const _tagImgVolumeIndex& record) { map[record.nFileNo] = record; }
  static std::vector<_tagImgVolumeIndex> Records(const Map& map);

  // The saved record with the smallest file number above the given one; Kind::InvalidData when
  // there is none.
  Result FindNext(uint32_t nFileNo, _tagImgVolumeIndex& record) const;

  Map newBlocks;
  Map renumbered;
  Map saved;
};

}  // namespace fenwock
