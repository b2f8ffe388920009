// The exchange library's one checksum worker: the CRC-64 of every byte written to the volume that
// the library's own writer has open. The merge never names a target, so it sums nothing.
#pragma once

#include "crypto/ChecksumThread.h"

namespace fenwock {

CChecksumThread& ExchCheckSumWorker();

}  // namespace fenwock
