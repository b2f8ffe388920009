/*
 * Gives each stored record its checksum handling and translates between backup modes, image types,
 * heads and volume records. The sealing functions differ only in which field holds the checksum. A
 * record has to be sealed after its last change, since any later edit makes the matching check
 * fail.
 */
#include "ExchangeBackup/ImageProc/ExchFormat.h"

#include "crypto/Crc.h"

namespace fenwock {

std::optional<uint32_t> ExchMagicOf(uint32_t nKindIndex) {
  static constexpr uint32_t kMagics[kExchKindCount] = {0x474D4945, 0x474D494D, 0x474D4950,
                                                       0x474D4960};
  // The empty result compares unequal to every magic, so a caller can compare directly without
  // testing the index first.
  if (nKindIndex >= kExchKindCount) return std::nullopt;
  return kMagics[nKindIndex];
}

uint32_t ImgTypeOfMode(uint8_t nBackupMode) {
  return nBackupMode == 1 ? 0x4000u : nBackupMode == 2 ? 0x8000u : 0u;
}

// The reverse of ImgTypeOfMode: mode 1 gives 0x4000 and comes back as 1. Types other than 0x4000
// and 0x8000 count as mode 0.
uint8_t ModeOfImgType(uint32_t nImgType) {
  return nImgType == 0x4000 ? 1 : nImgType == 0x8000 ? 2 : 0;
}

void SealHead(_tagExchImgHead& head) { Seal(head, &_tagExchImgHead::nCrc); }
bool IsHeadSealed(const _tagExchImgHead& head) { return IsSealed(head, &_tagExchImgHead::nCrc); }
void SealEntry(_tagExchTailEntry& entry) { Seal(entry, &_tagExchTailEntry::nCrc); }
bool IsEntrySealed(const _tagExchTailEntry& entry) {
  return IsSealed(entry, &_tagExchTailEntry::nCrc);
}
void SealRecord(_tagImgVolumeIndex& record) { Seal(record, &_tagImgVolumeIndex::u64Crc); }
bool IsRecordSealed(const _tagImgVolumeIndex& record) {
  return IsSealed(record, &_tagImgVolumeIndex::u64Crc);
}
void SealChunkHead(_tagExchChunkHead& head) { Seal(head, &_tagExchChunkHead::nCrc); }
bool IsChunkHeadSealed(const _tagExchChunkHead& head) {
  return IsSealed(head, &_tagExchChunkHead::nCrc);
}
void SealTaskBlock(_tagExchTaskBlock& block) { Seal(block, &_tagExchTaskBlock::u64Crc); }

bool HeadsMatch(const _tagExchImgHead& first, const _tagExchImgHead& second) {
  return SameButChecksum(first, second, &_tagExchImgHead::nCrc);
}

// The record comes back unsealed, with zero checksums; SealRecord must follow once the remaining
// fields are set.
_tagImgVolumeIndex RecordOfHead(const _tagExchImgHead& head, int64_t s64Used) {
  _tagImgVolumeIndex record{};
  record.s64Used = s64Used;
  record.s64StartOffset = head.s64StartOffset;
  record.s64Stamp = head.s64Stamp;
  record.nImgType = head.nImgType;
  record.nVolumeNo = head.nVolumeNo;
  record.nFileNo = head.nFileNo;
  record.nVersion = head.nVersion;
  record.nChainId = head.nChainId;
  record.nParentVolumeNo = head.nParentVolumeNo;
  return record;
}

}  // namespace fenwock
