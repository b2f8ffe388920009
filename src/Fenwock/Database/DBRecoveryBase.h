// What a roll-back puts back of one image from its n.TIL: the tail where it began in the version's
// last file, with the chain's records as they were up to that file, and the heads of the
// version's files.
#pragma once

#include <vector>

#include "Fenwock/Database/DBJournal.h"

namespace fenwock {

class CDBFenwockRecoveryBase {
 public:
  // Kind::InvalidData unless the file holds exactly one journal, with offsets that a chain reaches.
  Result ReadTilFileByNo(uint32_t nImgNo);
  const DBTailJournal& Journal() const { return m_journal; }

  // Writes the tail into the last file, cuts the file after it, and puts the head back at its
  // start. Kind::InvalidData for a tail that would begin inside the head or task block.
  Result RestoreImgTail(const _tagImgVolumeIndex& last,
                        const std::vector<_tagImgVolumeIndex>& listed) const;

  // Another file of the version gets the last file's head, but for where the file lies.
  Result WriteImgHead(const _tagImgVolumeIndex& record) const;

 private:
  DBTailJournal m_journal{};
};

}  // namespace fenwock
