// The running CRC-64 of all that the new-image write path puts into a block file, summed on the
// library's checksum thread. A manager sums only while its data checksum is enabled, which no merge
// does: then nothing is fed, no thread starts, and the descriptors' data checksums stay 0.
#pragma once

#include "FileBackup/mod.Glemtor/BlockFormat.h"
#include "Interfaces/Result.h"

namespace fenwock {

// The library's one worker, made on first use and stopped when the library is unloaded.
class CCrc64Worker {
 public:
  static void StartBlock(_tagImgBlockIndex& descriptor);
  // Nothing without a block being summed.
  static void Feed(ConstBytes data);
  // Stores the sum into the descriptor if it is the one being summed.
  static void EndBlock(_tagImgBlockIndex& descriptor);
};

// The checked forms: Kind::InvalidArgument for no data, no length or no result.
Result CalcCrc64(const void* pData, uint32_t nLength, uint64_t* pu64Result);
Result CalcCrc16(const void* pData, uint32_t nLength, uint32_t* pnResult);

}  // namespace fenwock
