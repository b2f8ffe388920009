/*
 * Classifies an image by its magic and format version, and seals and checks the stored records.
 * Each wrapper only names the checksum field of its record for the shared templates. Sealing has
 * to be the last change to a record, because the checksum covers its other fields.
 */
#include "FileBackup/mod.Glemtor/BlockFormat.h"

#include "crypto/Crc.h"

namespace fenwock {

// The limits are upper ones only. kMagicIimg with 0x20145 is Nonstop, but kMagicHimg with it is
// Unknown, as it exceeds 0x20003.
FbImageKind KindOfMagic(uint32_t nMagic, uint32_t nFormatVersion) {
  if ((nMagic == kMagicHimg || nMagic == kMagicFimg) && nFormatVersion <= kNormalFormat) {
    return FbImageKind::Normal;
  }
  if ((nMagic == kMagicIimg || nMagic == kMagicGimg) && nFormatVersion <= kNonstopFormat) {
    return FbImageKind::Nonstop;
  }
  return FbImageKind::Unknown;
}

void SealHeader(FbImageHeader& header) { Seal(header, &FbImageHeader::nHeaderCrc); }
void SealDescriptor(FbStreamDescriptor& descriptor) {
  Seal(descriptor, &FbStreamDescriptor::u64Crc);
}
void SealBlockIndex(_tagImgBlockIndex& record) { Seal(record, &_tagImgBlockIndex::u64Crc); }
void SealChunkHeader(FbStreamChunkHeader& header) {
  Seal(header, &FbStreamChunkHeader::u64HeaderCrc);
}

bool IsChunkHeaderSealed(const FbStreamChunkHeader& header) {
  return IsSealed(header, &FbStreamChunkHeader::u64HeaderCrc);
}
bool IsDescriptorSealed(const FbStreamDescriptor& descriptor) {
  return IsSealed(descriptor, &FbStreamDescriptor::u64Crc);
}
bool IsBlockIndexSealed(const _tagImgBlockIndex& record) {
  return IsSealed(record, &_tagImgBlockIndex::u64Crc);
}
bool IsAddiHeaderSealed(const FbAddiRecordHeader& header) {
  return IsSealed(header, &FbAddiRecordHeader::nHeaderCrc);
}

bool SameHeaderBesidesCrc(const FbImageHeader& first, const FbImageHeader& second) {
  return SameButChecksum(first, second, &FbImageHeader::nHeaderCrc);
}

}  // namespace fenwock
