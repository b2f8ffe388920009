#include "Fenwock/mergecommonlib/JournalSeal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

#include "Fenwock/mergecommonlib/ItemsFile.h"
#include "Fenwock/mergecommonlib/Singleton.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Platform/System.h"
#include "Utility/Log.h"
#include "Utility/StringUtil.h"
#include "crypto/Crc.h"
#include "crypto/Md5.h"

namespace fenwock {
namespace {

inline constexpr uint32_t kSealMagic = 0x4C535851;  // "QXSL"

#pragma pack(push, 1)
struct JournalSealRecord {
  uint32_t nMagic;
  uint32_t nSize;       // of the record as written; the earlier form ends before the merge
  int64_t s64Length;    // of the journal
  uint64_t u64Crc;      // CRC-64 of the journal's bytes
  uint64_t u64SealCrc;  // CRC-64 of the record's nSize bytes with this field zero
  Guid merge;           // the merge that wrote the journal; zero in the earlier form
};
#pragma pack(pop)
static_assert(sizeof(JournalSealRecord) == 48);

// Builds before the merge's identity sealed with the record up to it. A merge that one of them cut
// short is mended still: its task file's seal names no merge, and neither do the others.
inline constexpr int64_t kEarlierSealSize = offsetof(JournalSealRecord, merge);
static_assert(kEarlierSealSize == 32);

// The merge whose work files this process writes or recovers.
struct SealingMerge {
  Guid identity{};
};

Guid& CurrentMerge() { return Instance<SealingMerge>().identity; }

// Unlike that of any other merge, in this process or another, on this machine or another that
// holds a twin of the folder; it need not be secret, since a seal guards against mix-ups and
// damage, not against a forger.
Guid NewMergeIdentity() {
  static std::atomic<uint64_t> s_u64Count{0};
  const uint64_t facts[] = {
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()),
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
      platform::ProcessId(),
      platform::ThreadId(),
      platform::TickCount(),
      ++s_u64Count,
      reinterpret_cast<uintptr_t>(&s_u64Count)};
  const Md5Hash digest = Md5Digest({reinterpret_cast<const uint8_t*>(facts), sizeof facts});
  Guid identity{};
  std::ranges::copy(digest, identity.begin());
  identity[0] |= 1;  // never the earlier form's zero
  return identity;
}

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

// Whether the journal agrees with its seal; with bAdopt, the seal's merge becomes the one whose
// files the others must be, and otherwise the seal must name that merge.
Result CheckSeal(WStringView journal, SealState& state, bool bAdopt) {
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
  if (*size != static_cast<int64_t>(sizeof seal) && *size != kEarlierSealSize) return kOk;
  const Bytes read = WritableBytesOf(seal).first(static_cast<size_t>(*size));
  if (file.ReadAt(0, read) != read.size()) return Disagrees(journal, u"whether it is sealed");
  // So is a seal of this form that ends where the earlier form would.
  if (*size == kEarlierSealSize && seal.nSize == sizeof seal) return kOk;
  const uint64_t u64SealCrc = std::exchange(seal.u64SealCrc, 0);
  if (seal.nMagic != kSealMagic || seal.nSize != *size || Crc64Of(read) != u64SealCrc) {
    return Disagrees(journal, u"the seal's own checksum");
  }
  int64_t s64Length = 0;
  uint64_t u64Crc = 0;
  if (Failed(Measure(journal, s64Length, u64Crc))) return Disagrees(journal, u"its presence");
  if (s64Length != seal.s64Length) return Disagrees(journal, u"its length");
  if (u64Crc != seal.u64Crc) return Disagrees(journal, u"its checksum");
  // Whole and sealed, a file of a twin of the folder merged apart, or one that an earlier merge of
  // the folder left, would have the recovery act by another merge's ranges, names or records.
  if (bAdopt) {
    CurrentMerge() = seal.merge;
  } else if (seal.merge != CurrentMerge()) {
    return Disagrees(journal, u"the merge that wrote it");
  }
  state = SealState::Sealed;
  return kOk;
}

Result RequireSeal(WStringView journal, bool bAdopt) {
  SealState state = SealState::Unsealed;
  QX_TRY(CheckSeal(journal, state, bAdopt));
  return state == SealState::Sealed ? kOk : Disagrees(journal, u"the seal's presence");
}

}  // namespace

void BeginMergeSeals() { CurrentMerge() = NewMergeIdentity(); }

Result SealJournal(WStringView journal) {
  JournalSealRecord seal{kSealMagic, sizeof(JournalSealRecord), 0, 0, 0, CurrentMerge()};
  QX_TRY(Logged(Measure(journal, seal.s64Length, seal.u64Crc)));
  seal.u64SealCrc = Crc64Of(BytesOf(seal));
  return Logged(SaveWholeFile(SealPathOf(journal), BytesOf(seal)));
}

Result CheckJournalSeal(WStringView journal, SealState& state) {
  return CheckSeal(journal, state, false);
}

Result RequireJournalSeal(WStringView journal) { return RequireSeal(journal, false); }

Result RequireTaskSeal(WStringView taskFile) { return RequireSeal(taskFile, true); }

Result AdoptJournalSeal(WStringView journal, SealState& state) {
  return CheckSeal(journal, state, true);
}

void DeleteJournalSeal(WStringView journal) { Ignore(DeleteFileForce(SealPathOf(journal))); }

Result UnsealJournal(WStringView journal) {
  DeleteJournalSeal(journal);
  return Probe(SealPathOf(journal)) == Presence::Absent ? kOk : MakeResult(Kind::DeleteFailed);
}

Result SealImgJournals(uint32_t nImgNo) {
  for (const WStringView extension : kImgJournalExts) {
    const WString journal = WorkFilePath(nImgNo, extension);
    if (Probe(journal) == Presence::Absent) continue;
    QX_TRY(SealJournal(journal));
  }
  return kOk;
}

Result ListJournalledImgs(std::set<uint32_t>& numbers) {
  const WString workDir = WorkFilePath(u"");
  for (const WStringView extension : {kStatusExt, kTailExt, kIndexJournalExt, kDirJournalExt}) {
    std::vector<WString> paths;
    QX_TRY(ListFiles(workDir, WString(u"*").append(extension), paths));
    for (const WString& path : paths) {
      // A name that is no image's number is none of a merge's journals.
      const WStringView name = FileNameOf(path);
      if (!name.ends_with(extension)) continue;
      const WStringView digits = name.substr(0, name.size() - extension.size());
      if (digits.empty() || digits.size() > 10) continue;
      uint64_t u64Number = 0;
      for (const char16_t c : digits) {
        u64Number =
            c >= u'0' && c <= u'9' ? u64Number * 10 + static_cast<uint64_t>(c - u'0') : UINT64_MAX;
        if (u64Number > UINT32_MAX) break;
      }
      if (u64Number <= UINT32_MAX) numbers.insert(static_cast<uint32_t>(u64Number));
    }
  }
  return kOk;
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
