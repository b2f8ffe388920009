// The trailer of a block file that ends its version: the stream descriptors and the records of
// every block of the image, each checked before it is taken.
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "FileBackup/mod.Glemtor/ImageBlock.h"
#include "Utility/Log.h"
#include "crypto/Crc.h"

namespace fenwock {

Result CFbImageBlock::LoadTrailer(FbBlockList& blocks, FbStreamDescriptor (&descriptors)[2]) {
  if (!blocks.empty()) return kOk;
  if (!m_file) return MakeResult(Kind::General);
  if (!m_bComplete) return FbFail(Kind::HeadMismatch);
  const CImpersonation as(m_options.hUserToken);
  const uint64_t u64Count = uint64_t{m_header.nBlockIndex} + 1;
  const int64_t s64Size = m_file->GetSize();
  const int64_t s64Trailer = TrailerSize(u64Count);
  // The count comes from the file: it has to fit in the file before it is believed.
  if (s64Size < 0 || u64Count > static_cast<uint64_t>(s64Size) / sizeof(_tagImgBlockIndex) ||
      s64Trailer + static_cast<int64_t>(kFbHeaderSize) > s64Size) {
    return FbFail(Kind::InvalidData);
  }
  int64_t s64At = s64Size - s64Trailer;
  QX_TRY(FbLogged(m_file->ReadExactAt(
      s64At, {reinterpret_cast<uint8_t*>(descriptors), kFbStreamDescriptorsSize})));
  for (FbStreamDescriptor& descriptor : descriptors) {
    if (!IsDescriptorSealed(descriptor)) return FbFail(Kind::InvalidData);
    descriptor.u64Crc = 0;
  }
  s64At += static_cast<int64_t>(kFbStreamDescriptorsSize);
  FbBlockList loaded;
  for (uint64_t i = 0; i < u64Count; ++i, s64At += sizeof(_tagImgBlockIndex)) {
    _tagImgBlockIndex record{};
    QX_TRY(FbLogged(m_file->ReadExactAt(s64At, WritableBytesOf(record))));
    const bool bInRange = record.s64LogicalStart >= -kFbMaxLogical &&
                          record.s64LogicalStart <= kFbMaxLogical && record.s64DataLength >= 0 &&
                          record.s64DataLength <= kFbMaxLogical;
    if (!IsBlockIndexSealed(record) || !bInRange) return FbFail(Kind::InvalidData);
    record.u64Crc = 0;
    if (i + 1 == u64Count) {
      m_descriptor = record;
      loaded.emplace_back(this);
    } else {
      loaded.push_back(MakeRef<CFbImageBlock>(m_header, record, CRefHolder<CQxFileEx>(), m_options,
                                              0, State::Listed));
    }
  }
  blocks = std::move(loaded);
  return kOk;
}

}  // namespace fenwock
