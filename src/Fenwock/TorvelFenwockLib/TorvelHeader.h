// The checksum that seals each copy of a Torvel header.
#pragma once

#include "Interfaces/Torvel.h"

namespace fenwock {

// CRC-32 of the record with its checksum field 0.
uint32_t TorvelHeaderCrc(const _tagTorvelImageHeader& header);

inline void SealTorvelHeader(_tagTorvelImageHeader& header) {
  header.nCrc = TorvelHeaderCrc(header);
}

inline bool IsTorvelHeaderSealed(const _tagTorvelImageHeader& header) {
  return header.nCrc == TorvelHeaderCrc(header);
}

}  // namespace fenwock
