/*
 * Creates the shared worker on the first call and returns that same object afterwards.
 */
#include "ExchangeBackup/ImageProc/ExchCheckSum.h"

namespace fenwock {

CChecksumThread& ExchCheckSumWorker() {
  static CChecksumThread worker;
  return worker;
}

}  // namespace fenwock
