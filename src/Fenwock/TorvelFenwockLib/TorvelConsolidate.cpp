// Makes the newest version self-contained: every file that its catalog lists and its data folder
// lacks is brought in from the newest older data folder that holds it, as a hard link where the
// work folder showed that links work, otherwise as a copy. Invariants:
//   - a target is listed in "file.r", and the list is on the disk with a count in "file.c" that
//     is not 0, before the target is made, so the undo finds every file brought in, also after a
//     crash; targets are listed a block of the list at a time, and then made;
//   - a copy is complete, with its times and attributes, and on the disk under "file.t" before it
//     is moved to its name, so a target is never half-written;
//   - "file.c" holds 0 until the first block of targets is on the disk, then the number of targets
//     listed on the disk, and the number brought in once the walk has ended.

#include <algorithm>
#include <array>
#include <iterator>

#include "Fenwock/TorvelFenwockLib/TorvelMerge.h"
#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Fenwock/mergecommonlib/ImgList.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

constexpr size_t kCopyChunk = 0x200000;

// A name in a catalog must name an entry inside its folder, also once its ':' are gone.
bool IsSafeCatalogName(WStringView name) {
  if (name.find_first_of(u"\\/") != WStringView::npos) return false;
  WString plain(name);
  std::erase(plain, u':');
  return !plain.empty() && plain != u"." && plain != u"..";
}

// Whether one of the data folders holds the file; unknown as soon as one of them cannot tell.
Presence FoundIn(std::span<const WString> dataDirs, const WString& relative) {
  for (const WString& dataDir : dataDirs) {
    const Presence presence = Probe(dataDir + relative);
    if (presence != Presence::Absent) return presence;
  }
  return Presence::Absent;
}

}  // namespace

Result CTorvelFenwock::ConsolidateNewest() {
  Result result = kOk;
  if (!m_bNewestSelfContained) {
    if (!m_spStorage) {
      result = FailWithLastError(Kind::General);
    } else if (m_vecChainImages.size() >= 2) {
      result = ConsolidateCatalog();
    }
  }
  CloseImage();
  Ignore(m_ListFile.Close());
  Ignore(WriteLinkedCount());
  return result;
}

Result CTorvelFenwock::ConsolidateCatalog() {
  if (IsStop()) return FailWithLastError(Kind::Stopped);
  ReportMergeStep();
  QX_TRY(OpenCatalog(m_vecChainImages[0], nullptr));
  QX_TRY(m_ListFile.Create(WorkFile(kListFileName), true));
  QX_TRY(WriteLinkedCount());

  m_nProgressPart = static_cast<int32_t>(ProgressPart::Data);
  QX_TRY(ConsolidateWalk(m_vecChainDataDirs));
  CloseImage();
  QX_TRY(FillDependentDifferentials());
  QX_TRY(CheckLaterVersionsKeepTheirFiles());
  // A recovery in another process that undoes the rename must find every file brought in.
  QX_TRY(CloseListAndCount());
  // Even an empty catalog: a later version that rests on this one must find it under its new name
  // and with its new kind once the older versions are gone.
  return RenameNewestImage();
}

// The targets listed since the last commit: the list goes to the disk, with a count that makes an
// undo read it, before the first of them is made.
Result CTorvelFenwock::BringInListed() {
  if (m_listedTargets.empty()) return kOk;
  QX_TRY(m_ListFile.Commit());
  QX_TRY(WriteCountFile(m_u64LinkedCount + m_listedTargets.size()));
  for (const ListedTarget& listed : m_listedTargets) {
    if (IsStop()) return FailWithLastError(Kind::Stopped);
    QX_TRY(LinkOrCopyFile(listed.source, listed.target));
    ++m_u64LinkedCount;
  }
  m_listedTargets.clear();
  m_nListedBytes = 0;
  return kOk;
}

// The list of what was brought in, whole, and its count, both on the disk.
Result CTorvelFenwock::CloseListAndCount() {
  QX_TRY(m_ListFile.Commit());
  QX_TRY(m_ListFile.Close());
  return WriteLinkedCount();
}

// A differential version after the range rests on the newest full version before it. When that
// is the chain's full version, which goes with the range, the merged version becomes its base,
// and that need not hold the files as the full version had them (the range may have changed or
// deleted them since). So each such differential is given, like the newest version, every
// catalogued file that it lacks, from the full version, while that still exists.
Result CTorvelFenwock::FillDependentDifferentials() {
  const std::span<const _tagImgListItem> list = GetImgList();
  const auto base = std::ranges::find_if(list, [this](const _tagImgListItem& record) {
    return DirHelper::AddLongPathPrefix(record.szPath.View()) == m_vecChainImages.back();
  });
  if (base == list.end() || !IsFullWord(TypeWord(*base))) return kOk;

  // From the oldest version after the range towards the newest, up to the next full version.
  for (auto it = std::make_reverse_iterator(base); it != list.rend(); ++it) {
    if (it->nVersion <= Run().nEndVersion) continue;
    const uint32_t nKind = TypeWord(*it) & kKindBits;
    if (nKind == 0) break;
    if (nKind == kDifferentialBit) QX_TRY(FillFromBase(*it, m_vecChainDataDirs.back()));
  }
  return kOk;
}

Result CTorvelFenwock::FillFromBase(const _tagImgListItem& record, const WString& baseDataDir) {
  const WStringView path = record.szPath.View();
  if (path.size() <= kExtensionLength) return FailWithLastError(Kind::NotAnImage);
  const WString prefixed = DirHelper::AddLongPathPrefix(path);
  const std::array<WString, 2> dataDirs = {
      DirHelper::AddLongPathPrefix(path.substr(0, path.size() - kExtensionLength)), baseDataDir};
  LogNote(u"Fill image file from its base: %s", prefixed);
  QX_TRY(OpenCatalog(prefixed, nullptr));
  QX_TRY(ConsolidateWalk(dataDirs));
  CloseImage();
  return kOk;
}

// The versions of the range before its end go. A later version, up to the next full one, may still
// need a file that only they hold: its header's kind, by which the filling above picks the
// versions that rest on a going base, is nothing that the merge can hold against another record.
// So a catalogued file of such a version that a going version holds has to be found as well in
// the version's own data folder or in that of a version before it that stays; otherwise the merge
// fails. (A newest version that needs nothing of the range is no base that a later version could
// miss: none of them rests on a version between it and the full one below.)
Result CTorvelFenwock::CheckLaterVersionsKeepTheirFiles() {
  const std::span<const _tagImgListItem> list = GetImgList();
  const auto dataDirOf = [](const _tagImgListItem& record) {
    return DataDirOf(DirHelper::AddLongPathPrefix(record.szPath.View()));
  };
  // The newest version of the range holds all that it lists now, so it is looked at first.
  std::vector<WString> kept{m_vecChainDataDirs.front()}, going;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {  // oldest first
    if (it->szPath.View().size() <= kExtensionLength) return FailWithLastError(Kind::NotAnImage);
    if (it->nVersion == Run().nEndVersion) continue;
    if (it->nVersion < Run().nEndVersion) {
      const bool bGoes = it->nVersion >= Run().nOrgBeginVersion;
      (bGoes ? going : kept).push_back(dataDirOf(*it));
      continue;
    }
    if (IsFullWord(TypeWord(*it))) break;
    const WString own = dataDirOf(*it);
    QX_TRY(OpenCatalog(DirHelper::AddLongPathPrefix(it->szPath.View()), nullptr));
    const Result result =
        WalkCatalog([&](const WString& catalogPath, WStringView, const _tagTorvelItemInfo& info) {
          return info.IsFolder() ? kOk : CheckFileKept(catalogPath, own, kept, going);
        });
    CloseImage();
    QX_TRY(result);
    kept.push_back(own);
  }
  return kOk;
}

// The version's own copy, or one that no going version holds, does not go with the range.
Result CTorvelFenwock::CheckFileKept(const WString& catalogPath, const WString& own,
                                     std::span<const WString> kept,
                                     std::span<const WString> going) {
  if (IsStop()) return FailWithLastError(Kind::Stopped);
  const WString relative = u'\\' + MakeDataRelativePath(catalogPath);
  switch (FoundIn(std::span(&own, 1), relative)) {
    case Presence::Present: return kOk;
    case Presence::Unknown: return FailWithLastError(Kind::OpenFailed);
    case Presence::Absent: break;
  }
  switch (FoundIn(going, relative)) {
    case Presence::Absent: return kOk;
    case Presence::Unknown: return FailWithLastError(Kind::OpenFailed);
    case Presence::Present: break;
  }
  switch (FoundIn(kept, relative)) {
    case Presence::Present: return kOk;
    case Presence::Unknown: return FailWithLastError(Kind::OpenFailed);
    case Presence::Absent: break;
  }
  LogFailure(u"A later version lists %s, which only the versions that go hold", catalogPath);
  return FailWithLastError(Kind::InvalidData);
}

// The folders found free of links are kept for one walk only, so that each walk looks at the
// folders as they are then.
Result CTorvelFenwock::ConsolidateWalk(std::span<const WString> dataDirs) {
  m_linkFreeFolders.clear();
  QX_TRY(WalkCatalog(
      [&](const WString& catalogPath, WStringView name, const _tagTorvelItemInfo& info) {
        return ConsolidateItem(catalogPath, name, info, dataDirs);
      }));
  return BringInListed();
}

Result CTorvelFenwock::ConsolidateItem(const WString& catalogPath, WStringView name,
                                       const _tagTorvelItemInfo& info,
                                       std::span<const WString> dataDirs) {
  if (!IsSafeCatalogName(name)) {
    LogFailure(u"Catalog item %s is no plain name", catalogPath);
    return FailWithLastError(Kind::InvalidData);
  }
  if (!info.IsFolder()) return ConsolidateFile(catalogPath, info, dataDirs);
  AddProgress(m_u64ItemWeight);
  return kOk;
}

// The data folder itself, and each folder of the relative path below it, has to be a folder of
// its own and not a link to one elsewhere; a folder that is not there yet is no link. A walk takes
// the files of a folder one after the other, so the data folder, and the folders of the file
// before in the same data folder, are not looked at again.
Result CTorvelFenwock::CheckNoLinkBelow(const WString& dataDir, WStringView relative) {
  const auto isLink = [](const WString& folder) {
    const std::optional<platform::Attributes> attributes = NETPATHACCESS::GetFileAttributes(folder);
    if (!attributes || !(*attributes & platform::kAttributeLink)) return false;
    LogFailure(u"Data path %s passes through a link", folder);
    return true;
  };
  const WStringView folders = relative.substr(0, relative.rfind(u'\\'));
  const auto [it, bFirstOfWalk] = m_linkFreeFolders.try_emplace(dataDir);
  if (bFirstOfWalk && isLink(dataDir)) return FailWithLastError(Kind::InvalidData);
  WString& checked = it->second;
  if (!bFirstOfWalk && checked == folders) return kOk;
  for (size_t nEnd = relative.find(u'\\', 1); nEnd != WStringView::npos;
       nEnd = relative.find(u'\\', nEnd + 1)) {
    if (isLink(dataDir + WString(relative.substr(0, nEnd)))) {
      return FailWithLastError(Kind::InvalidData);
    }
  }
  checked = folders;
  return kOk;
}

WString CTorvelFenwock::MakeDataRelativePath(WStringView catalogPath) {
  WString path(catalogPath);
  std::erase(path, u':');
  return path;
}

// A file that no data folder holds is passed over; a presence that cannot be told is a failure,
// since taking it for an absence would leave out a file whose only copy is then deleted. A path
// that passes through a link inside a data folder is refused: a link or copy along it would
// reach a file outside the image folder.
Result CTorvelFenwock::ConsolidateFile(const WString& catalogPath, const _tagTorvelItemInfo& info,
                                       std::span<const WString> dataDirs) {
  if (dataDirs.empty()) return kOk;
  const WString relative = u'\\' + MakeDataRelativePath(catalogPath);
  const WString target = dataDirs[0] + relative;
  QX_TRY(CheckNoLinkBelow(dataDirs[0], relative));
  switch (Probe(target)) {
    case Presence::Present: return kOk;
    case Presence::Unknown: return FailWithLastError(Kind::OpenFailed);
    case Presence::Absent: break;
  }

  for (size_t i = 1; i < dataDirs.size(); ++i) {
    if (IsStop()) return FailWithLastError(Kind::Stopped);
    QX_TRY(CheckNoLinkBelow(dataDirs[i], relative));
    const WString source = dataDirs[i] + relative;
    const Presence presence = Probe(source);
    if (presence == Presence::Absent) continue;
    if (presence == Presence::Unknown) return FailWithLastError(Kind::OpenFailed);

    const auto nRecordLength = static_cast<uint32_t>((target.size() + 1) * sizeof(char16_t));
    if (m_nListedBytes + nRecordLength > CCompressedFile::kMaxBlockData) QX_TRY(BringInListed());
    QX_TRY(m_ListFile.Write(target.c_str(), nRecordLength));
    m_listedTargets.push_back({source, target});
    m_nListedBytes += nRecordLength;
    return kOk;
  }
  AddProgress(m_bHardLink ? m_u64ItemWeight : info.u64Size);
  return kOk;
}

// A link that fails falls back to a copy for this file only.
Result CTorvelFenwock::LinkOrCopyFile(const WString& source, const WString& target) {
  if (!m_bHardLink) return CopyFile(source, target);
  if (NETPATHACCESS::CreateHardLink(target, source)) {
    AddProgress(m_u64ItemWeight);
    return kOk;
  }
  LogFailure(u"CreateHardLink(%s, %s) failed! err: %d", target, source, platform::LastError());
  const Result result = CopyFile(source, target);
  AddProgress(m_u64ItemWeight);
  return result;
}

Result CTorvelFenwock::CopyFile(const WString& source, const WString& target) {
  if (IsStop()) return FailWithLastError(Kind::Stopped);
  platform::File from = NETPATHACCESS::CreateFile(
      source, {.access = platform::Access::Read, .share = platform::Share::ReadWrite});
  if (!from) return FailWithLastError(Kind::CreateFailed);
  const WString temp = WorkFile(kTempFileName);
  platform::File copy = NETPATHACCESS::CreateFile(
      temp,
      {.access = platform::Access::Write, .disposition = platform::Disposition::CreateAlways});
  if (!copy) return FailWithLastError(Kind::CreateFailed);

  QX_TRY(CopyFileData(from, copy));
  const std::optional<platform::FileTimes> times = from.GetTimes();
  if (!times || !copy.SetTimes(*times)) return FailWithLastError(Kind::FileTimeFailed);
  if (!copy.Flush()) return FailWithLastError(Kind::WriteFailed);
  if (!copy.Close() || !from.Close()) return FailWithLastError(Kind::FileTimeFailed);

  const std::optional<platform::Attributes> attributes = NETPATHACCESS::GetFileAttributes(source);
  if (!attributes || !NETPATHACCESS::SetFileAttributes(temp, *attributes)) {
    return FailWithLastError(Kind::FileTimeFailed);
  }
  if (!NETPATHACCESS::MoveFileEx(temp, target, platform::Replace::Yes)) {
    return FailWithLastError(Kind::FileTimeFailed);
  }
  return kOk;
}

Result CTorvelFenwock::CopyFileData(platform::File& source, platform::File& copy) {
  if (m_copyBuffer.empty()) m_copyBuffer.resize(kCopyChunk);
  for (;;) {
    const std::optional<size_t> nRead = source.Read(m_copyBuffer);
    if (!nRead) return FailWithLastError(Kind::ReadFailed);
    if (IsStop()) return FailWithLastError(Kind::Stopped);
    if (*nRead == 0) return kOk;
    if (!copy.Write(ConstBytes(m_copyBuffer).first(*nRead))) {
      return FailWithLastError(Kind::WriteFailed);
    }
    if (!m_bHardLink) AddProgress(*nRead);
  }
}

Result CTorvelFenwock::WriteCountFile(uint64_t u64Count) const {
  const WString path = WorkFile(kCountFileName);
  platform::OpenOptions options{.access = platform::Access::Write};
  platform::File file = NETPATHACCESS::CreateFile(path, options);
  if (!file) {
    options.disposition = platform::Disposition::CreateAlways;
    file = NETPATHACCESS::CreateFile(path, options);
  }
  if (!file) return FailWithLastError(Kind::CreateFailed);
  if (!file.Write(BytesOf(u64Count)) || !file.Flush()) {
    return FailWithLastError(Kind::WriteFailed);
  }
  static_cast<void>(file.Close());
  return kOk;
}

}  // namespace fenwock
