// Reading the records after a block's header and the two streams, each stream into a file.
#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Utility/Log.h"
#include "crypto/Crc.h"

namespace fenwock {
namespace {

// Older tables lack the method and key bits of their entries; they take the header's.
bool NeedsTableUpgrade(const FbImageHeader& header) {
  const bool bNormal = header.nMagic == kMagicHimg || header.nMagic == kMagicFimg;
  const bool bNonstop = header.nMagic == kMagicIimg || header.nMagic == kMagicGimg;
  return (bNormal && header.nFormatVersion < kNormalFormat) ||
         (bNonstop && header.nFormatVersion < kNonstopFormat);
}

void UpgradeTable(CQxFileEx& file, const FbImageHeader& header) {
  constexpr size_t kBatch = 10000;
  std::vector<_tagFBDataIndexCheck> entries(kBatch);
  const Bytes bytes(reinterpret_cast<uint8_t*>(entries.data()), kBatch * sizeof(entries[0]));
  for (int64_t s64At = 0;; s64At += static_cast<int64_t>(bytes.size())) {
    size_t nRead = 0;
    if (Failed(file.ReadAt(s64At, bytes, nRead)) || nRead == 0) return;
    const size_t nCount = nRead / sizeof(entries[0]);
    for (size_t i = 0; i < nCount; ++i) {
      entries[i].nWord = (entries[i].nWord & _tagFBDataIndexCheck::kLengthMask) |
                         uint32_t{header.nMethod & 31u} << 24 | uint32_t{header.nKeyCode} << 29;
    }
    if (Failed(file.SeekTo(s64At)) || Failed(file.WriteAll(bytes.first(nRead)))) return;
    if (nRead < bytes.size()) return;
  }
}

}  // namespace

Result CFbImageBlockManager::ReadAddiRecord(Bytes buffer, int32_t nId) {
  if (buffer.empty()) return MakeResult(Kind::InvalidArgument);
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  return m_current->ReadAddiRecord(buffer, nId);
}

Result CFbImageBlockManager::ReadAddiList(FbAddiList& list) {
  if (!m_current) return FbFail(Kind::NoCurrentFile);
  return m_current->ReadAddiList(list);
}

Result CFbImageBlockManager::ReadStreamInto(FbStream stream, CQxFileEx& target,
                                            int64_t* pConsumed) {
  CFbBufferPool::Lease plain = GetPoolBuffer();
  CFbBufferPool::Lease packed = GetPoolBuffer();
  if (!plain || !packed) return FbFail(Kind::CreationFailed);
  const FbStreamDescriptor& descriptor = Descriptor(stream);
  for (int64_t s64At = descriptor.s64Start; s64At < descriptor.s64End;) {
    FbStreamChunkHeader header{};
    size_t nRead = 0;
    QX_TRY(Read(s64At, WritableBytesOf(header), nRead));
    if (!IsChunkHeaderSealed(header) || header.PayloadLength() > kFbMaxChunk ||
        header.nPlainLength > kFbMaxChunk) {
      return ReportFoundError(MakeResult(Kind::InvalidData));
    }
    s64At += static_cast<int64_t>(sizeof(header));
    const Bytes data(plain->data(), header.nPlainLength);
    if (header.IsCompressed()) {
      const Bytes stored(packed->data(), header.nStoredLength);
      if (!stored.empty()) QX_TRY(Read(s64At, stored, nRead));
      size_t nLength = header.nPlainLength;
      // Whatever the image's method, stream chunks are inflated with zlib.
      QX_TRY(FbLogged(FbDecompress(static_cast<uint32_t>(Method::Zlib3), stored, *plain, nLength)));
      if (nLength != header.nPlainLength) return ReportFoundError(MakeResult(Kind::InvalidData));
    } else if (!data.empty()) {
      QX_TRY(Read(s64At, data, nRead));
    }
    s64At += header.PayloadLength();
    if (Crc64Of(data) != header.u64DataCrc) return ReportFoundError(MakeResult(Kind::InvalidData));
    if (!data.empty()) QX_TRY(FbLogged(target.WriteAll(data)));
    if (pConsumed) *pConsumed += static_cast<int64_t>(sizeof(header) + header.PayloadLength());
  }
  QX_TRY(FbLogged(target.Flush()));
  if (stream == FbStream::DataIndexCheck && NeedsTableUpgrade(GetHeader())) {
    UpgradeTable(target, GetHeader());
  }
  return kOk;
}

Result CFbImageBlockManager::ReadStream(FbStream stream, CQxFileEx& target) {
  return ReadStreamInto(stream, target, nullptr);
}

Result CFbImageBlockManager::ReadStreamMerge(FbStream stream, CQxFileEx& target,
                                             int64_t& s64Consumed) {
  return ReadStreamInto(stream, target, &s64Consumed);
}

}  // namespace fenwock
