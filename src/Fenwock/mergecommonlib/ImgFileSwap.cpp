#include "Fenwock/mergecommonlib/ImgFileSwap.h"

#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/ImgNewName.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/NewFileRecord.h"
#include "Fenwock/mergecommonlib/TrackLog.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Platform/Text.h"
#include "Utility/Log.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

constexpr WStringView kOldPattern = u"*.T";

using Paths = std::vector<WString>;

Result ReplaceExt(WString& path, WStringView extension) {
  constexpr size_t kLongestExtension = WStringView(u".tvd").size();
  const size_t nDot = WithoutExtension(path).size();
  if (nDot == path.size() || nDot + kLongestExtension >= kMaxImgPath) {
    return MakeResult(Kind::InvalidData);
  }
  path.replace(nDot, WString::npos, extension);
  return kOk;
}

Result MoveImgFile(WStringView from, WStringView to) {
  if (NETPATHACCESS::MoveFile(from, to)) return kOk;
  return Fail(platform::LastError() == platform::Error::SharingViolation ? Kind::FileInUse
                                                                         : Kind::CreateFailed);
}

Result GiveFinalNames(const Paths& paths) {
  for (const WString& path : paths) {
    WString finalPath = path;
    QX_TRY(ReplaceExtWithTvd(finalPath));
    QX_TRY(MoveImgFile(path, finalPath));
  }
  return kOk;
}

Paths OldImgPaths() {
  Paths paths;
  for (const _tagImgListRange& range : GetMergePlan().ranges) {
    for (const auto& item : GetImgListHelper().Items(range.Indexes()))
      paths.push_back(item.szPath.Str());
  }
  return paths;
}

Paths NewImgPaths() {
  Paths paths;
  for (const _tagImgNameInfo& name : GetNewImgNameList()) paths.push_back(name.szPath.Str());
  return paths;
}

Result RequireFree(const WString& path) {
  return Probe(path) == Presence::Absent ? kOk : Fail(Kind::CreateFailed);
}

// Older files need not carry the backup's present name. A file that such an image grows by is named
// like it, with another number.
bool BelongsToChain(WStringView path, WStringView prefix) {
  const WStringView name = FileNameOf(path);
  if (platform::StartsWithNoCase(name, prefix)) return true;
  return std::ranges::any_of(Instance<CMergeCache>().imgNames, [&](const auto& known) {
    const WStringView stem = WithoutExtension(FileNameOf(known.second.szPath.View()));
    const WStringView unnumbered = stem.substr(0, stem.find_last_not_of(u"0123456789") + 1);
    return platform::StartsWithNoCase(name, unnumbered.empty() ? stem : unnumbered);
  });
}

Result FindChainFiles(WStringView prefix, WStringView folder, WStringView pattern, Paths& paths) {
  if (folder.empty()) return MakeResult(Kind::InvalidArgument);
  QX_TRY(ListFiles(folder, pattern, paths));
  std::erase_if(paths, [&](const WString& path) { return !BelongsToChain(path, prefix); });
  return kOk;
}

Result RenameRenumberedImg(const _tagRenameInfo& record) {
  _tagImgNameInfo name{};
  if (!GetMergeNewImgName(record.nOldImgNo, name)) return MakeResult(Kind::InvalidData);
  if (Probe(name.szPath.View()) == Presence::Absent) return kOk;  // an earlier recovery moved it

  WString newPath;
  QX_TRY(GetRenamedImgFileName(name.szPath.Str(), newPath));
  return MoveImgFile(name.szPath.View(), newPath);
}

}  // namespace

Result ReplaceExtWithT(WString& path) { return ReplaceExt(path, kSetAsideExt); }
Result ReplaceExtWithTvd(WString& path) { return ReplaceExt(path, u".tvd"); }

Result DeleteFilesForce(const Paths& paths) {
  for (const WString& path : paths) {
    const Result result = DeleteFileForce(path);
    if (!Failed(result)) continue;
    Instance<CErrorInfo>().SetLastError(static_cast<uint32_t>(platform::LastError()));
    return Logged(result);
  }
  return kOk;
}

Result CheckSwapNames() {
  const Paths oldPaths = OldImgPaths();
  for (WString path : oldPaths) {
    QX_TRY(ReplaceExtWithT(path));
    QX_TRY(RequireFree(path));
  }
  for (WString path : NewImgPaths()) {
    QX_TRY(ReplaceExtWithTvd(path));
    const auto isIt = [&](const WString& oldPath) { return platform::EqualsNoCase(oldPath, path); };
    if (std::ranges::none_of(oldPaths, isIt)) QX_TRY(RequireFree(path));
  }
  return kOk;
}

Result RenameOldImgFilesStep(Paths& movedAside) {
  QX_TRY(EnterPhase(Phase::RenameOld));
  const Paths paths = OldImgPaths();
  if (paths.empty()) return MakeResult(Kind::General);
  Paths asides = paths;
  for (WString& aside : asides) QX_TRY(ReplaceExtWithT(aside));
  // A recovery in another process has no plan: the record tells it which files stand aside.
  QX_TRY(RecordSetAsideFiles(paths, asides));
  for (size_t i = 0; i < paths.size(); ++i) {
    QX_TRY(MoveImgFile(paths[i], asides[i]));
    movedAside.push_back(asides[i]);
  }
  return kOk;
}

Result RenameNewImgFilesStep() {
  QX_TRY(EnterPhase(Phase::RenameNew));
  return GiveFinalNames(NewImgPaths());
}

bool DeleteNewImgFilesOnFailure() {
  if (!Failed(DeleteCreatedNewFiles())) return true;
  Instance<CErrorInfo>().SetStage(CErrorInfo::kStageDeleteNewImgFiles);
  return false;
}

Result CFenwockDeleteHelper::DeleteFiles(const Paths& movedAside) {
  QX_TRY(EnterPhase(Phase::DeleteOld));
  return DeleteFilesForce(movedAside);
}

Result CFenwockDeleteHelper::DeleteOldTempImgFiles() {
  Paths paths;
  QX_TRY(ListSetAsideFiles(paths));
  return DeleteFilesForce(paths);
}

Presence ProbeOldTempImgFiles(WStringView prefix, WStringView folder) {
  Paths paths;
  if (Failed(FindChainFiles(prefix, folder, kOldPattern, paths))) return Presence::Unknown;
  return paths.empty() ? Presence::Absent : Presence::Present;
}

Result RenameOldImgFileName() {
  Paths paths;
  QX_TRY(ListSetAsideFiles(paths));
  return GiveFinalNames(paths);
}

Result RenameNewImgFileName() {
  Paths paths;
  QX_TRY(ListCreatedNewFiles(paths));
  QX_TRY(GiveFinalNames(paths));
  std::vector<_tagRenameInfo>& records = GetRenameRecordList();
  std::ranges::stable_sort(records, {}, &_tagRenameInfo::nNewImgNo);
  for (const _tagRenameInfo& record : records) QX_TRY(RenameRenumberedImg(record));
  return kOk;
}

}  // namespace fenwock
