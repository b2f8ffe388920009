/*
 * Checksums a Torvel header through a copy, leaving the caller's intact.
 */
#include "Fenwock/TorvelFenwockLib/TorvelHeader.h"

#include "crypto/Crc.h"

namespace fenwock {

uint32_t TorvelHeaderCrc(const _tagTorvelImageHeader& header) {
  _tagTorvelImageHeader unsealed = header;
  // Sealing and checking must hash identical bytes, whatever nCrc held.
  unsealed.nCrc = 0;
  return Crc32Update(0, BytesOf(unsealed));
}

}  // namespace fenwock
