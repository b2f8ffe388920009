/*
 * Sums a block's bytes on a worker thread: StartBlock names the descriptor, Feed hands over the
 * bytes, and EndBlock with the same descriptor stores the CRC-64 in it.
 */
#include "FileBackup/mod.Glemtor/Checksum.h"

#include "crypto/ChecksumThread.h"
#include "crypto/Crc.h"

namespace fenwock {
namespace {

CChecksumThread& Worker() {
  static CChecksumThread worker;
  return worker;
}

bool g_bSumming = false;  // so that a write path without a block never starts the thread

}  // namespace

void CCrc64Worker::StartBlock(_tagImgBlockIndex& descriptor) {
  Worker().Begin(&descriptor);
  g_bSumming = true;
}

void CCrc64Worker::Feed(ConstBytes data) {
  if (g_bSumming && !data.empty()) Worker().Feed(data);
}

void CCrc64Worker::EndBlock(_tagImgBlockIndex& descriptor) {
  if (!g_bSumming) return;
  // A descriptor that is not being summed gets no value: it stays unchanged, and the flag stays
  // set for the block still open.
  if (const std::optional<uint64_t> crc = Worker().End(&descriptor)) {
    descriptor.u64DataCrc = *crc;
    g_bSumming = false;
  }
}

Result CalcCrc64(const void* pData, uint32_t nLength, uint64_t* pu64Result) {
  if (!pData || nLength == 0 || !pu64Result) return MakeResult(Kind::InvalidArgument);
  return Crc64(pData, nLength, pu64Result);
}

Result CalcCrc16(const void* pData, uint32_t nLength, uint32_t* pnResult) {
  if (!pData || nLength == 0 || !pnResult) return MakeResult(Kind::InvalidArgument);
  return Crc16(pData, static_cast<int32_t>(nLength), pnResult);
}

}  // namespace fenwock
