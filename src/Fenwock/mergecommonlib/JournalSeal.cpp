#include "Fenwock/mergecommonlib/JournalSeal.h"

#include <utility>
#include <vector>

#include "Fenwock/mergecommonlib/ItemsFile.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Utility/Log.h"
#include "crypto/Crc.h"

namespace fenwock {
namespace {

inline constexpr uint32_t kSealMagic = 0x4C535851;  // "QXSL"

#pragma pack(push, 1)
struct JournalSealRecord {
  uint32_t nMagic;
  uint32_t nSize;
  int64_t s64Length;    // of the journal
  uint64_t u64Crc;      // CRC-64 of the journal's bytes
  uint64_t u64SealCrc;  // CRC-64 of this record with this field zero
};
#pragma pack(pop)
static_assert(sizeof(JournalSealRecord) == 32);

WString SealPathOf(WStringView journal) { return WString(journal).append(kSealExt); }

// The journal's length and checksum, read in pieces.
Result Measure(WStringView journal, int64_t& s64Length, uint64_t& u64Crc) {
  platform::File file =
      NETPATHACCESS::CreateFile(journal, {platform::Access::Read, platform::Share::ReadWrite});
  if (!file) return MakeResult(Kind::OpenFailed);
  std::vector<uint8_t> buffer(size_t{1} << 20);
  s64Length = 0;
  u64Crc = kCrc64Start;
  for (;;) {
    const std::optional<size_t> nRead = file.ReadAt(s64Length, buffer);
    if (!nRead) return MakeResult(Kind::ReadFailed);
    if (*nRead == 0) return kOk;
    u64Crc = Crc64Of({buffer.data(), *nRead}, u64Crc);
    s64Length += static_cast<int64_t>(*nRead);
  }
}

constexpr WStringView kImgJournalExts[] = {kTailExt, kIndexJournalExt, kDirJournalExt};

Result Disagrees(WStringView journal, const char16_t* szField) {
  LogFailure(u"[Merge Recovery]%s disagrees with its seal in %s.\n", journal, szField);
  return Fail(Kind::InvalidData);
}

// The status file comes after every journal that the image's update wrote.
Result Missing(WStringView journal) {
  LogFailure(u"[Merge Recovery]%s is missing, though its image's status file is there.\n", journal);
  return Fail(Kind::InvalidData);
}

}  // namespace

Result SealJournal(WStringView journal) {
  JournalSealRecord seal{kSealMagic, sizeof(JournalSealRecord), 0, 0, 0};
  QX_TRY(Logged(Measure(journal, seal.s64Length, seal.u64Crc)));
  seal.u64SealCrc = Crc64Of(BytesOf(seal));
  return Logged(SaveWholeFile(SealPathOf(journal), BytesOf(seal)));
}

Result CheckJournalSeal(WStringView journal, SealState& state) {
  state = SealState::Unsealed;
  const WString sealPath = SealPathOf(journal);
  switch (Probe(sealPath)) {
    case Presence::Absent: return kOk;
    case Presence::Unknown: return Disagrees(journal, u"whether it is sealed");
    case Presence::Present: break;
  }
  JournalSealRecord seal{};
  platform::File file =
      NETPATHACCESS::CreateFile(sealPath, {platform::Access::Read, platform::Share::ReadWrite});
  const std::optional<int64_t> size = file ? file.Size() : std::nullopt;
  if (!size) return Disagrees(journal, u"whether it is sealed");
  // A seal that was cut short was never followed by the change that it would have allowed.
  if (*size != static_cast<int64_t>(sizeof seal)) return kOk;
  if (file.ReadAt(0, WritableBytesOf(seal)) != sizeof seal) {
    return Disagrees(journal, u"whether it is sealed");
  }
  const uint64_t u64SealCrc = std::exchange(seal.u64SealCrc, 0);
  if (seal.nMagic != kSealMagic || seal.nSize != sizeof seal ||
      Crc64Of(BytesOf(seal)) != u64SealCrc) {
    return Disagrees(journal, u"the seal's own checksum");
  }
  int64_t s64Length = 0;
  uint64_t u64Crc = 0;
  if (Failed(Measure(journal, s64Length, u64Crc))) return Disagrees(journal, u"its presence");
  if (s64Length != seal.s64Length) return Disagrees(journal, u"its length");
  if (u64Crc != seal.u64Crc) return Disagrees(journal, u"its checksum");
  state = SealState::Sealed;
  return kOk;
}

Result RequireJournalSeal(WStringView journal) {
  SealState state = SealState::Unsealed;
  QX_TRY(CheckJournalSeal(journal, state));
  return state == SealState::Sealed ? kOk : Disagrees(journal, u"the seal's presence");
}

void DeleteJournalSeal(WStringView journal) { Ignore(DeleteFileForce(SealPathOf(journal))); }

Result SealImgJournals(uint32_t nImgNo) {
  for (const WStringView extension : kImgJournalExts) {
    const WString journal = WorkFilePath(nImgNo, extension);
    if (Probe(journal) == Presence::Absent) continue;
    QX_TRY(SealJournal(journal));
  }
  return kOk;
}

Presence ProbeImgJournals(uint32_t nImgNo) {
  Presence found = Probe(WorkFilePath(nImgNo, kStatusExt));
  for (const WStringView extension : kImgJournalExts) {
    if (found == Presence::Present) break;
    const Presence presence = Probe(WorkFilePath(nImgNo, extension));
    if (presence != Presence::Absent) found = presence;
  }
  return found;
}

Result DeleteImgJournals(uint32_t nImgNo) {
  QX_TRY(DeleteFileForce(WorkFilePath(nImgNo, kStatusExt)));
  for (const WStringView extension : kImgJournalExts) {
    const WString journal = WorkFilePath(nImgNo, extension);
    QX_TRY(DeleteFileForce(SealPathOf(journal)));
    QX_TRY(DeleteFileForce(journal));
  }
  return kOk;
}

Result CheckImgJournals(uint32_t nImgNo, NeededJournals needed) {
  const Presence status = Probe(WorkFilePath(nImgNo, kStatusExt));
  if (status == Presence::Unknown) return Fail(Kind::OpenFailed);
  size_t nPresent = 0;
  for (const WStringView extension : kImgJournalExts) {
    const WString journal = WorkFilePath(nImgNo, extension);
    const Presence presence = Probe(journal);
    if (presence == Presence::Unknown) return Disagrees(journal, u"whether it is there");
    if (presence == Presence::Absent) {
      const bool bNeeded = needed == NeededJournals::All || extension == kTailExt;
      if (status == Presence::Present && bNeeded) return Missing(journal);
      continue;
    }
    ++nPresent;
    if (status == Presence::Present) {
      QX_TRY(RequireJournalSeal(journal));
    } else {
      SealState state = SealState::Unsealed;
      QX_TRY(CheckJournalSeal(journal, state));
    }
  }
  // Without the table's and the index's journals the update kept every byte of the chunks; with
  // one of them it wrote both.
  if (status == Presence::Present && needed == NeededJournals::TailAndBothOrNone && nPresent == 2) {
    const bool bDirMissing = Probe(WorkFilePath(nImgNo, kDirJournalExt)) == Presence::Absent;
    return Missing(WorkFilePath(nImgNo, bDirMissing ? kDirJournalExt : kIndexJournalExt));
  }
  return kOk;
}

}  // namespace fenwock
