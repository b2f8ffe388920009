// What a merge that did not end leaves is finished or undone by what it recorded before each
// change (TorvelRecord.h). Once the older versions go, the merge is finished: each of them goes,
// from whatever point of its deletion it stands at. Before that it is undone: the newest version
// gets back its header copies and names, every version that stands under its moved names gets its
// own back, and every target that the consolidation listed in "file.r" is deleted again, which
// leaves the newest data folder as it was, since only files that it lacked were listed. The work
// folder then goes, so an undo is never repeated; but while a name, a header copy or a file could
// not be put back or deleted it stays, and the recovery fails, so that another try can finish the
// work. Only a list that cannot be believed goes with it: no other try would believe it either.

#include <cstring>

#include "Fenwock/TorvelFenwockLib/TorvelHeader.h"
#include "Fenwock/TorvelFenwockLib/TorvelMerge.h"
#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Include/NetPathAccess.h"
#include "Platform/Text.h"
#include "Utility/Log.h"

namespace fenwock {

Result CTorvelFenwock::RecoverMerge() {
  ReportRecoveryBeginStep();
  // Without a work folder nothing can be known about what the merge brought in.
  Result result = MakeResult(Kind::General);
  if (!m_strWorkDir.empty()) {
    bool bKeepWorkDir = false;
    result = RecoverByRecord(bKeepWorkDir);
    Ignore(m_ListFile.Close());
    if (!bKeepWorkDir) Ignore(DeleteWorkDir());
  }
  ReportRecoveryEnd(result);
  return result;
}

namespace {

Result Untrue(const char16_t* szWhat) {
  LogFailure(u"[Merge Recovery]The record of the Torvel merge names %s.\n", szWhat);
  return Fail(Kind::InvalidData);
}

// A ".tvd" file directly in the folder, by whichever name the path gives that folder.
bool IsVersionFileIn(const platform::FileIdentity& folder, const WString& path) {
  const size_t nSeparator = path.find_last_of(u"\\/");
  if (nSeparator == WString::npos) return false;
  const WStringView name = WStringView(path).substr(nSeparator + 1);
  if (name.size() <= kExtensionLength ||
      !platform::EqualsNoCase(name.substr(name.size() - kExtensionLength), u".tvd")) {
    return false;
  }
  return NETPATHACCESS::GetIdentity(WStringView(path).substr(0, nSeparator + 1)) == folder;
}

// Sealed both, and alike but where the patch writes: the kind, the two values of the oldest
// version, and the checksum.
bool IsPatchOf(const _tagTorvelImageHeader& patched, const _tagTorvelImageHeader& original) {
  if (!original.HasMagic() || !IsTorvelHeaderSealed(original) || !IsTorvelHeaderSealed(patched)) {
    return false;
  }
  _tagTorvelImageHeader expected = original;
  expected.nFlags = (original.nFlags & ~_tagTorvelImageHeader::kKindMask) |
                    (patched.nFlags & _tagTorvelImageHeader::kKindMask);
  expected.u64ChainOrigin1 = patched.u64ChainOrigin1;
  expected.u64ChainOrigin2 = patched.u64ChainOrigin2;
  SealTorvelHeader(expected);
  return std::memcmp(&expected, &patched, sizeof expected) == 0;
}

}  // namespace

// A record is our own file, and its seal shows that it is whole; but whole and sealed, it may
// still name what no merge of this folder wrote, and a recovery would act on it: so each path must
// be a version's file in the image folder, and the header copies must be what the patch makes of
// copies of a version.
Result CTorvelFenwock::CheckRecord(const TorvelMergeRecord& record) const {
  const WString imageDir = m_strWorkDir.substr(0, m_strWorkDir.size() - kWorkDirName.size());
  const std::optional<platform::FileIdentity> identity = NETPATHACCESS::GetIdentity(imageDir);
  if (!identity) return FailWithLastError(Kind::OpenFailed);
  const platform::FileIdentity& folder = *identity;
  for (const TorvelMovedVersion& version : record.versions) {
    if (!IsVersionFileIn(folder, version.file)) return Untrue(u"a version outside the folder");
  }
  if (!record.bRename) return kOk;
  const TorvelNewestRename& rename = record.rename;
  if (!IsVersionFileIn(folder, rename.oldFile) || !IsVersionFileIn(folder, rename.newFile)) {
    return Untrue(u"a name of the newest version outside the folder");
  }
  if (!IsPatchOf(rename.patched.header, rename.original.header) ||
      !IsPatchOf(rename.patched.trailer, rename.original.trailer)) {
    return Untrue(u"header copies that the patch does not make");
  }
  return kOk;
}

Result CTorvelFenwock::RecoverByRecord(bool& bKeepWorkDir) {
  bKeepWorkDir = true;
  TorvelMergeRecord record;
  QX_TRY(LoggedWithLastError(Record().Read(record)));
  QX_TRY(CheckRecord(record));
  if (record.bOlderGo) {
    for (const TorvelMovedVersion& version : record.versions) {
      if (!version.bGoes) continue;
      // A version that cannot be moved is left whole, and those after it too, as by the merge.
      if (Failed(LoggedWithLastError(DeleteVersion(version.file)))) break;
      // What stays under the moved names is for another try to delete.
      const MovedImage image = MovedAside(version.file);
      if (Probe(image.newFile) != Presence::Absent || Probe(image.newFolder) != Presence::Absent) {
        return FailWithLastError(Kind::DeleteFailed);
      }
    }
    bKeepWorkDir = false;
    return kOk;
  }

  if (record.bRename) QX_TRY(LoggedWithLastError(RestoreNewest(record.rename)));
  for (const TorvelMovedVersion& version : record.versions) {
    const MovedImage image = MovedAside(version.file);
    if (Probe(image.newFile) == Presence::Absent && Probe(image.newFolder) == Presence::Absent) {
      continue;
    }
    QX_TRY(LoggedWithLastError(PutBackImage(image)));
  }
  // A list that cannot be believed is not believed by another try either.
  const Result undone = UndoConsolidation();
  bKeepWorkDir = Failed(undone) && KindOf(undone) != Kind::InvalidData;
  return undone;
}

// A count file that is not there, or shorter than its count, was never written: the count is 0
// then, since it is written before anything is brought in, and later only in place.
Result CTorvelFenwock::ReadLinkedCount() {
  m_u64LinkedCount = 0;
  const WString path = WorkFile(kCountFileName);
  platform::File file = NETPATHACCESS::CreateFile(path, {});
  if (!file) {
    return Probe(path) == Presence::Absent ? kOk : FailWithLastError(Kind::OpenFailed);
  }
  const std::optional<int64_t> size = file.Size();
  if (!size) return FailWithLastError(Kind::ReadFailed);
  if (*size < static_cast<int64_t>(sizeof(m_u64LinkedCount))) return kOk;
  const std::optional<size_t> nRead = file.Read(WritableBytesOf(m_u64LinkedCount));
  if (nRead != sizeof(m_u64LinkedCount)) return FailWithLastError(Kind::ReadFailed);
  return kOk;
}

// The shown percentage goes on from where the failed merge left it. A count file that cannot be
// read, a list that cannot be read, or a listed file that stays, fails the undo so that another
// try can finish it.
Result CTorvelFenwock::UndoConsolidation() {
  QX_TRY(ReadLinkedCount());
  if (m_u64LinkedCount == 0) return kOk;

  _tagProgressInfo progress{};
  if (!GetMergeProgress(progress)) return FailWithLastError(Kind::BadState);
  m_u64ItemWeight = kCopyItemWeight;
  uint64_t u64Percent = std::min<uint64_t>(progress.nPercent, 100);
  if (u64Percent < 3) u64Percent = 2;
  const uint64_t u64Total = m_u64LinkedCount * 100 * kCopyItemWeight / u64Percent;
  SetMergeProgressTotal(u64Total);
  SetMergeProgressDone(u64Percent * u64Total / 100);

  QX_TRY(m_ListFile.Open(WorkFile(kListFileName)));
  std::vector<char16_t> block(CCompressedFile::kMaxBlockData / sizeof(char16_t));
  bool bAllDeleted = true;
  for (;;) {
    auto nLength = static_cast<uint32_t>(block.size() * sizeof(char16_t));
    QX_TRY(m_ListFile.Read(block.data(), nLength));
    if (nLength == 0) return bAllDeleted ? kOk : FailWithLastError(Kind::DeleteFailed);
    const size_t nChars = nLength / sizeof(char16_t);
    if (nLength % sizeof(char16_t) != 0 || block[nChars - 1] != u'\0') {
      return FailWithLastError(Kind::InvalidData);
    }
    bAllDeleted = UndoListedFiles(std::span(block).first(nChars)) && bAllDeleted;
  }
}

// A run of zero-terminated paths; a file that is not there counts as deleted. One that cannot be
// deleted does not stop the others.
bool CTorvelFenwock::UndoListedFiles(std::span<const char16_t> paths) {
  bool bAllDeleted = true;
  for (size_t nStart = 0; nStart < paths.size();) {
    const WStringView path(&paths[nStart]);
    bAllDeleted = !Failed(DirHelper::DeleteFileEx(path)) && bAllDeleted;
    AddMergeProgress(kCopyItemWeight, ProgressPart::Unbounded);
    nStart += path.size() + 1;
  }
  return bAllDeleted;
}

}  // namespace fenwock
