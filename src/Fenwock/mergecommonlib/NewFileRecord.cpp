#include "Fenwock/mergecommonlib/NewFileRecord.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "Fenwock/mergecommonlib/ImgFileSwap.h"
#include "Fenwock/mergecommonlib/ImgNameFile.h"
#include "Fenwock/mergecommonlib/ItemsFile.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Platform/Text.h"
#include "Utility/Log.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

using platform::FileIdentity;

inline constexpr uint32_t kRecordMagic = 0x4E465851;  // "QXFN"

#pragma pack(push, 1)
struct NewFileRecordHead {
  uint32_t nMagic;
  uint32_t nHeadSize;
  uint64_t u64Generation;  // one more with each write; the file with the larger one is newer
  uint32_t nEntrySize;
  uint32_t nCount;
  uint64_t u64WitnessVolume;  // the identity of the witness, which the record's first write made
  uint64_t u64WitnessIndex;
  uint64_t u64WitnessChange;  // and its change time
};

struct NewFileEntry {
  _tagImgNameInfo name;
  uint32_t nIdentityKnown;  // 0 from when the name is listed until the file's identity is written
  uint32_t nKind;           // EntryKind
  uint64_t u64Volume;
  uint64_t u64Index;
};
#pragma pack(pop)
static_assert(sizeof(NewFileRecordHead) == 48);
static_assert(sizeof(NewFileEntry) == 576);

// A new file that the merge made, or an old file of the merged range under the name where it stands
// aside; a rename keeps a file's identity, so the old file's is recorded before it moves.
enum EntryKind : uint32_t { kNewFile = 0, kSetAside = 1 };

// A merge of thousands of files is far beyond any chain; more is damage.
inline constexpr uint32_t kMostEntries = 1U << 16;

// What tells the witness from a copy of it.
struct Witness {
  FileIdentity identity;
  uint64_t u64Change;

  friend bool operator==(const Witness&, const Witness&) = default;
};

struct NewFileRecord {
  uint64_t u64Generation = 0;  // 0: nothing written or read in this process
  Witness witness{};
  std::vector<NewFileEntry> entries;
  bool bWrittenHere = false;  // by this process, which has not seen the folder copied
};

NewFileRecord& TheRecord() { return Instance<NewFileRecord>(); }

WString RecordPath(uint64_t u64Generation) {
  return WorkFilePath(kNewFileRecordNames[u64Generation % std::size(kNewFileRecordNames)]);
}

// Writes the entries as the next generation, over the file that holds the one before the last.
Result Save(const std::vector<NewFileEntry>& entries) {
  NewFileRecord& record = TheRecord();
  const uint64_t u64Generation = record.u64Generation + 1;
  const WString path = RecordPath(u64Generation);
  QX_TRY(UnsealJournal(path));
  const NewFileRecordHead head{kRecordMagic,
                               sizeof(NewFileRecordHead),
                               u64Generation,
                               sizeof(NewFileEntry),
                               static_cast<uint32_t>(entries.size()),
                               record.witness.identity.u64Volume,
                               record.witness.identity.u64Index,
                               record.witness.u64Change};
  std::vector<uint8_t> bytes(sizeof head + entries.size() * sizeof(NewFileEntry));
  std::memcpy(bytes.data(), &head, sizeof head);
  if (!entries.empty()) {
    std::memcpy(bytes.data() + sizeof head, entries.data(), entries.size() * sizeof(NewFileEntry));
  }
  QX_TRY(SaveWholeFile(path, bytes));
  QX_TRY(SealJournal(path));
  record.u64Generation = u64Generation;
  record.entries = entries;
  record.bWrittenHere = true;
  return kOk;
}

Result Unbelievable(WStringView path, const char16_t* szField) {
  LogFailure(u"[Merge Recovery]%s cannot be believed: %s.\n", path, szField);
  return Fail(Kind::InvalidData);
}

// The entries as the merge writes them: the new files first, each named before it is made and then
// given its identity, so that only the last can lack one; then the old files that step aside,
// each with its identity. No file is named twice.
Result CheckEntries(WStringView path, const std::vector<NewFileEntry>& entries) {
  bool bAside = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const NewFileEntry& entry = entries[i];
    // An old file steps aside under its own name with the extension ".T", which no new file has.
    const WStringView name = entry.name.szPath.View();
    const bool bAsideName =
        name.size() >= kSetAsideExt.size() &&
        platform::EqualsNoCase(name.substr(name.size() - kSetAsideExt.size()), kSetAsideExt);
    if (entry.nKind != (bAsideName ? kSetAside : kNewFile)) {
      return Unbelievable(path, u"the kind of an entry");
    }
    if (entry.nIdentityKnown > 1 ||
        (!entry.nIdentityKnown && (i + 1 != entries.size() || entry.nKind != kNewFile ||
                                   entry.u64Volume != 0 || entry.u64Index != 0))) {
      return Unbelievable(path, u"whether an entry's identity is known");
    }
    if (bAside && entry.nKind == kNewFile) return Unbelievable(path, u"the order of its entries");
    bAside = entry.nKind == kSetAside;
    for (size_t j = 0; j < i; ++j) {
      if (platform::EqualsNoCase(entries[j].name.szPath.View(), entry.name.szPath.View())) {
        return Unbelievable(path, u"a file named twice");
      }
    }
  }
  return kOk;
}

// One file of the record, read whole; none when it has no seal, since its write never ended.
Result ReadRecordFile(const WString& path, std::optional<NewFileRecord>& found) {
  found.reset();
  switch (Probe(path)) {
    case Presence::Absent: return kOk;
    case Presence::Unknown: return Fail(Kind::OpenFailed);
    case Presence::Present: break;
  }
  SealState state = SealState::Unsealed;
  QX_TRY(CheckJournalSeal(path, state));
  if (state == SealState::Unsealed) return kOk;

  platform::File file =
      NETPATHACCESS::CreateFile(path, {platform::Access::Read, platform::Share::ReadWrite});
  NewFileRecordHead head{};
  if (!file || file.ReadAt(0, WritableBytesOf(head)) != sizeof head) {
    return Fail(Kind::ReadFailed);
  }
  if (head.nMagic != kRecordMagic || head.nHeadSize != sizeof head ||
      head.nEntrySize != sizeof(NewFileEntry) || head.nCount > kMostEntries) {
    return Unbelievable(path, u"its head");
  }
  NewFileRecord record{head.u64Generation,
                       {{head.u64WitnessVolume, head.u64WitnessIndex}, head.u64WitnessChange},
                       std::vector<NewFileEntry>(head.nCount)};
  const Bytes entries(reinterpret_cast<uint8_t*>(record.entries.data()),
                      record.entries.size() * sizeof(NewFileEntry));
  if (file.ReadAt(sizeof head, entries) != entries.size() ||
      file.Size() != static_cast<int64_t>(sizeof head + entries.size())) {
    return Unbelievable(path, u"its length");
  }
  QX_TRY(CheckEntries(path, record.entries));
  found = std::move(record);
  return kOk;
}

// The two files hold the record one write apart. Each write adds a name, the identity of the file
// last named, or the old files that step aside, or takes back the name last added: what the older
// one holds of a file, the newer one holds the same, once its identity is known.
Result CheckOneWriteApart(const NewFileRecord& older, const NewFileRecord& newer,
                          WStringView newerPath) {
  if (newer.u64Generation != older.u64Generation + 1) {
    return Unbelievable(newerPath, u"its generation");
  }
  if (older.witness != newer.witness) return Unbelievable(newerPath, u"its witness");
  const size_t nCommon = std::min(older.entries.size(), newer.entries.size());
  for (size_t i = 0; i < nCommon; ++i) {
    const NewFileEntry& was = older.entries[i];
    const NewFileEntry& now = newer.entries[i];
    const bool bSameFile =
        was.name.nImgNo == now.name.nImgNo && was.name.nFileNo == now.name.nFileNo &&
        was.name.szPath.View() == now.name.szPath.View() && was.nKind == now.nKind;
    const bool bSameIdentity =
        !was.nIdentityKnown ||
        (now.nIdentityKnown && was.u64Volume == now.u64Volume && was.u64Index == now.u64Index);
    if (!bSameFile || !bSameIdentity) return Unbelievable(newerPath, u"an entry of the record");
  }
  return kOk;
}

// The newest record that was written whole.
Result LoadRecord(bool bRequired) {
  std::optional<NewFileRecord> newest;
  std::optional<NewFileRecord> older;
  for (uint64_t u64Slot = 0; u64Slot < std::size(kNewFileRecordNames); ++u64Slot) {
    std::optional<NewFileRecord> found;
    QX_TRY(ReadRecordFile(RecordPath(u64Slot), found));
    if (!found) continue;
    if (found->u64Generation % std::size(kNewFileRecordNames) != u64Slot ||
        (newest && newest->u64Generation == found->u64Generation)) {
      return Unbelievable(RecordPath(u64Slot), u"its generation");
    }
    if (newest && found->u64Generation < newest->u64Generation) {
      older = std::move(found);
    } else {
      older = std::move(newest);
      newest = std::move(found);
    }
  }
  if (older) {
    QX_TRY(CheckOneWriteApart(*older, *newest, RecordPath(newest->u64Generation)));
  }
  if (!newest && bRequired) return Unbelievable(RecordPath(0), u"it is missing");
  TheRecord() = newest.value_or(NewFileRecord{});
  return kOk;
}

std::optional<Witness> WitnessOf(const platform::File& file) {
  const std::optional<FileIdentity> identity = file.Identity();
  const std::optional<uint64_t> change = identity ? file.ChangeTime() : std::nullopt;
  return change ? std::optional<Witness>({*identity, *change}) : std::nullopt;
}

// Whether the files of the work folder still have the identities that they had when the record
// was written. A copy of the folder, as when it moved to another disk, gives every file another;
// then the recorded identities of the new files say nothing. The witness's change time tells its
// copy also where the system gave the copy the number of the deleted original. Without its
// witness, the folder counts as the same, which keeps every file whose identity differs.
Result IsSameFolder(bool& bSame) {
  bSame = true;
  if (TheRecord().bWrittenHere) return kOk;
  const platform::File file = NETPATHACCESS::CreateFile(
      WorkFilePath(kNewFileWitnessName), {platform::Access::Read, platform::Share::ReadWrite});
  if (!file) return platform::IsMissing(platform::LastError()) ? kOk : Fail(Kind::OpenFailed);
  const std::optional<Witness> witness = WitnessOf(file);
  if (!witness) return Fail(Kind::ReadFailed);
  bSame = *witness == TheRecord().witness;
  return kOk;
}

// Where the entry's file is in the image folder as it is now: a folder that moved took its files
// along, and a copy must not reach back into the folder that it was copied from.
WString PathInImageDir(const NewFileEntry& entry) {
  return GetImageDir() + WString(FileNameOf(entry.name.szPath.View()));
}

// Whether the file under this path is the entry's. Absent counts as no. A name that held the
// merge's file once it was made, by the recorded identity, holds it still unless some other hand
// took that file away: where identities say nothing, the name is enough.
Result HoldsEntryFile(const WString& path, const NewFileEntry& entry, bool bSameFolder,
                      bool& bHolds) {
  bHolds = false;
  platform::File file =
      NETPATHACCESS::CreateFile(path, {platform::Access::Read, platform::Share::ReadWrite});
  if (!file) {
    return platform::IsMissing(platform::LastError()) ? kOk : Fail(Kind::OpenFailed);
  }
  if (entry.nIdentityKnown) {
    const std::optional<FileIdentity> identity = file.Identity();
    if (!identity) return Fail(Kind::ReadFailed);
    bHolds = !bSameFolder || *identity == FileIdentity{entry.u64Volume, entry.u64Index};
  } else {
    const std::optional<int64_t> size = file.Size();
    if (!size) return Fail(Kind::ReadFailed);
    bHolds = *size == 0;
  }
  return kOk;
}

// Whether the file under the entry's name is the one that the merge made.
Result IsMadeByMerge(const WString& path, const NewFileEntry& entry, bool bSameFolder,
                     bool& bMade) {
  QX_TRY(HoldsEntryFile(path, entry, bSameFolder, bMade));
  if (!bMade && Probe(path) != Presence::Absent) {
    LogNote(u"[Merge]%s is not the file that the merge made, and stays.\n", path);
  }
  return kOk;
}

}  // namespace

Result StartNewFileRecord() {
  ForgetNewFileRecord();
  const WString witnessPath = WorkFilePath(kNewFileWitnessName);
  platform::File witness = NETPATHACCESS::CreateFile(
      witnessPath,
      {platform::Access::ReadWrite, platform::Share::Read, platform::Disposition::CreateAlways});
  if (!witness || !witness.Flush()) return FailWithLastError(Kind::CreateFailed);
  const std::optional<Witness> identity = WitnessOf(witness);
  if (!identity || !witness.Close()) return FailWithLastError(Kind::CreateFailed);
  TheRecord().witness = *identity;
  return Logged(Save({}));
}

Result ListNewImgFile(const _tagImgNameInfo& name) {
  std::vector<NewFileEntry> entries = TheRecord().entries;
  entries.push_back({name, 0, 0, 0, 0});
  QX_TRY(Logged(Save(entries)));

  platform::File file = NETPATHACCESS::CreateFile(
      name.szPath.View(),
      {platform::Access::ReadWrite, platform::Share::Read, platform::Disposition::CreateNew});
  if (!file) {
    const Result failure = FailWithLastError(Kind::CreateFailed);
    // The name is someone else's, or nobody's: it leaves the record again.
    entries.pop_back();
    Ignore(Save(entries));
    return failure;
  }
  // From here on this process knows the file for the merge's, whatever the disk holds.
  const std::optional<FileIdentity> identity = file.Identity();
  if (identity) entries.back() = {name, 1, 0, identity->u64Volume, identity->u64Index};
  TheRecord().entries = entries;
  if (!file.Close() || !AddNewImgName(name)) return MakeResult(Kind::CreationFailed);
  if (!identity) return Fail(Kind::ReadFailed);
  return Logged(Save(entries));
}

Result CheckNewFileRecord(bool bRequired) {
  return TheRecord().u64Generation == 0 ? LoadRecord(bRequired) : kOk;
}

Result DeleteCreatedNewFiles() {
  QX_TRY(CheckNewFileRecord(false));
  if (TheRecord().entries.empty()) return kOk;
  bool bSameFolder = true;
  QX_TRY(Logged(IsSameFolder(bSameFolder)));
  for (const NewFileEntry& entry : TheRecord().entries) {
    if (entry.nKind != kNewFile) continue;  // an old version of the user's
    const WString path = PathInImageDir(entry);
    bool bMade = false;
    QX_TRY(Logged(IsMadeByMerge(path, entry, bSameFolder, bMade)));
    if (bMade) QX_TRY(Logged(DeleteFileForce(path)));
  }
  return kOk;
}

namespace {

// The recorded files of one kind that are under their names, each the one recorded.
Result ListRecorded(EntryKind kind, std::vector<WString>& paths) {
  QX_TRY(CheckNewFileRecord(true));
  bool bSameFolder = true;
  QX_TRY(Logged(IsSameFolder(bSameFolder)));
  paths.clear();
  for (const NewFileEntry& entry : TheRecord().entries) {
    if (entry.nKind != kind) continue;
    const WString path = PathInImageDir(entry);
    if (Probe(path) == Presence::Absent) continue;  // named already by an earlier attempt
    bool bMade = false;
    QX_TRY(Logged(IsMadeByMerge(path, entry, bSameFolder, bMade)));
    if (!bMade) return Unbelievable(path, u"it is not the file that the merge recorded");
    paths.push_back(path);
  }
  return kOk;
}

}  // namespace

// Once the new files are to take their names, the old ones go next: a record that is not there
// would leave the new ones unnamed and the chain without them.
Result ListCreatedNewFiles(std::vector<WString>& paths) { return ListRecorded(kNewFile, paths); }

Result ListSetAsideFiles(std::vector<WString>& paths) { return ListRecorded(kSetAside, paths); }

Result RecordSetAsideFiles(std::span<const WString> oldPaths, std::span<const WString> asides) {
  if (oldPaths.size() != asides.size()) return Fail(Kind::InvalidArgument);
  std::vector<NewFileEntry> entries = TheRecord().entries;
  for (size_t i = 0; i < oldPaths.size(); ++i) {
    const platform::File file = NETPATHACCESS::CreateFile(
        oldPaths[i], {platform::Access::Read, platform::Share::ReadWrite});
    const std::optional<FileIdentity> identity = file ? file.Identity() : std::nullopt;
    if (!identity) return FailWithLastError(Kind::OpenFailed);
    NewFileEntry entry{{}, 1, kSetAside, identity->u64Volume, identity->u64Index};
    if (!entry.name.szPath.Assign(asides[i])) return Fail(Kind::InvalidArgument);
    entries.push_back(entry);
  }
  return Logged(Save(entries));
}

namespace {

// Whether a file of the saved names stands aside, in place of its own name, where no entry of the
// record lists an old file. Sealed records are one write apart, and the older one is believed when
// the newer cannot be: that is a write cut short, whose move never followed, unless the newer
// record went by another hand after its files had moved.
bool IsUnlistedFileAside(const NewFileRecord& record) {
  for (const _tagImgNameInfo& name : GetSavedImgNames()) {
    const WString path(name.szPath.View());
    WString aside = path;
    if (Failed(ReplaceExtWithT(aside)) || Probe(aside) != Presence::Present ||
        Probe(path) != Presence::Absent) {
      continue;
    }
    const bool bListed = std::ranges::any_of(record.entries, [&](const NewFileEntry& entry) {
      return entry.nKind == kSetAside && platform::EqualsNoCase(PathInImageDir(entry), aside);
    });
    if (!bListed) return true;
  }
  return false;
}

}  // namespace

Result SurveyRecordedFiles(RecordedProgress& progress) {
  progress = {};
  QX_TRY(CheckNewFileRecord(false));
  const NewFileRecord& record = TheRecord();
  progress.bRecorded = record.u64Generation != 0;
  progress.bUnlistedAside = IsUnlistedFileAside(record);
  if (!progress.bRecorded) return kOk;
  bool bSameFolder = true;
  QX_TRY(Logged(IsSameFolder(bSameFolder)));
  // Both kinds of file end under the final name of an image. By that name alone, a file there may
  // be any of the chain's, the new image included; only a recorded identity tells.
  const auto finalPathOf = [](const NewFileEntry& entry, WString& path) {
    path = PathInImageDir(entry);
    return ReplaceExtWithTvd(path);
  };
  std::vector<WString> homes;
  for (const NewFileEntry& entry : record.entries) {
    WString finalPath;
    QX_TRY(finalPathOf(entry, finalPath));
    bool bUnderItsName = false;
    bool bUnderFinalName = false;
    QX_TRY(HoldsEntryFile(PathInImageDir(entry), entry, bSameFolder, bUnderItsName));
    if (bSameFolder && entry.nIdentityKnown) {
      QX_TRY(HoldsEntryFile(finalPath, entry, bSameFolder, bUnderFinalName));
    }
    // A file whose identity was never recorded may never have been made.
    const bool bGone = entry.nIdentityKnown && !bUnderItsName &&
                       (bSameFolder ? !bUnderFinalName : Probe(finalPath) == Presence::Absent);
    if (entry.nKind == kSetAside) {
      progress.bSetAsideListed = true;
      progress.bOldAside = progress.bOldAside || bUnderItsName;
      progress.bOldNotAside = progress.bOldNotAside || !bUnderItsName;
      progress.bOldAtHome = progress.bOldAtHome || bUnderFinalName;
      progress.bOldGone = progress.bOldGone || bGone;
      homes.push_back(finalPath);
    } else {
      progress.bNewUnnamed = progress.bNewUnnamed || bUnderItsName;
      progress.bNewNamed = progress.bNewNamed || bUnderFinalName;
      progress.bNewGone = progress.bNewGone || bGone;
    }
  }
  // A new file whose first name is free while its final one is taken, and by no old file of the
  // merge, took its final name.
  for (const NewFileEntry& entry : record.entries) {
    if (entry.nKind == kSetAside || !entry.nIdentityKnown) continue;
    WString finalPath;
    QX_TRY(finalPathOf(entry, finalPath));
    const bool bOldName = std::ranges::any_of(
        homes, [&](const WString& home) { return platform::EqualsNoCase(home, finalPath); });
    if (!bOldName && Probe(PathInImageDir(entry)) == Presence::Absent &&
        Probe(finalPath) == Presence::Present) {
      progress.bNewNamedByName = true;
    }
  }
  return kOk;
}

void ForgetNewFileRecord() { TheRecord() = {}; }

}  // namespace fenwock
