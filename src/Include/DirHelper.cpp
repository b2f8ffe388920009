#include "Include/DirHelper.h"

#include "Include/NetPathAccess.h"
#include "Include/SessionUser.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

using platform::Error;

bool IsStopped(Result result) { return KindOf(result) == Kind::Stopped; }

bool RemoveWhateverItsAttributes(bool (*pfnRemove)(WStringView), WStringView path) {
  if (pfnRemove(path) || platform::IsMissing(platform::LastError())) return true;
  return platform::LastError() == Error::AccessDenied &&
         NETPATHACCESS::SetFileAttributes(path, platform::kAttributeNormal) && pfnRemove(path);
}

// Calls visit(path, isFolder) for each entry until one call fails. A link has no entries of its
// own, and neither has a folder that cannot be listed; removing it will tell.
template <class Visit>
Result ForEachEntry(const WString& folder, const Visit& visit) {
  const auto attributes = NETPATHACCESS::GetFileAttributes(folder);
  if (!attributes || (*attributes & platform::kAttributeLink)) return kOk;

  platform::FindData found;
  platform::Search search = NETPATHACCESS::FindFirstFile(folder + u"\\*", found);
  if (!search) return kOk;
  do {
    if (found.name == u"." || found.name == u"..") continue;
    const bool bFolder = (found.attributes & platform::kAttributeFolder) != 0;
    QX_TRY(LoggedWithLastError(visit(folder + u'\\' + found.name, bFolder)));
  } while (search.Next(found));

  if (platform::LastError() != Error::NoMoreFiles) Ignore(FailWithLastError(Kind::ListingFailed));
  return kOk;
}

}  // namespace

Result DeleteDirIgnoreFailed(const WString& folder, IDeleteProgress* pProgress) {
  const auto report = [&](const WString& path, bool bFolder, Result result) {
    return pProgress ? pProgress->OnDeleteProgress(path, bFolder, result) : result;
  };
  QX_TRY(LoggedWithLastError(ForEachEntry(folder, [&](const WString& path, bool bFolder) {
    const Result result = bFolder ? DeleteDirIgnoreFailed(path, pProgress)
                                  : report(path, false, DirHelper::DeleteFileEx(path));
    return IsStopped(result) ? result : kOk;
  })));
  return report(folder, true, DirHelper::RemoveDirEx(folder));
}

namespace DirHelper {

WString AddLongPathPrefix(WStringView path) {
  if (path.size() <= 2) return WString(path);
  if (path[1] == u':') return WString(kLongPrefix).append(path);
  const bool bServer = path.starts_with(uR"(\\)") && path[2] != u'.' && path[2] != u'?';
  return bServer ? WString(kLongUncPrefix).append(path.substr(2)) : WString(path);
}

WString StripLongPathPrefix(WStringView path) {
  if (path.starts_with(kLongUncPrefix)) {
    return WString(uR"(\\)").append(path.substr(kLongUncPrefix.size()));
  }
  return WString(path.substr(path.starts_with(kLongPrefix) ? kLongPrefix.size() : 0));
}

Result DeleteFileEx(WStringView path) {
  if (RemoveWhateverItsAttributes(NETPATHACCESS::DeleteFile, path)) return kOk;
  const Result result = FailWithLastError(Kind::DeleteFailed);
  LogFailure(u"Delete File %s failed!", path);
  return result;
}

Result RemoveDirEx(WStringView folder) {
  if (RemoveWhateverItsAttributes(NETPATHACCESS::RemoveDirectory, folder)) return kOk;
  const Result result = FailWithLastError(Kind::RemoveFolderFailed);
  LogFailure(u"Remove directory %s failed!", folder);
  return result;
}

Result DeleteTree(const WString& folder) {
  QX_TRY(ForEachEntry(folder, [](const WString& path, bool bFolder) {
    return bFolder ? DeleteTree(path) : DeleteFileEx(path);
  }));
  return LoggedWithLastError(RemoveDirEx(folder));
}

Result MoveFileWithFallback(const WString& from, const WString& to) {
  if (NETPATHACCESS::MoveFile(from, to)) return kOk;
  LogFailure(u"NETPATHACCESS::MoveFile(%s, %s) failed! err: %d", from, to, platform::LastError());
  return RunExportAsSessionUser(GetOwnModulePath(), kRenameExport, {from, to});
}

Result DeleteDirWithFallback(const WString& folder, IDeleteProgress* pProgress) {
  const Result result = DeleteDirIgnoreFailed(folder, pProgress);
  if (!Failed(result) || IsStopped(result)) return result;
  LogFailure(u"DeleteDirIgnoreFailed(%s) failed! err: %d", folder, platform::LastError());
  return RunExportAsSessionUser(GetOwnModulePath(), kDeleteExport, {folder});
}

}  // namespace DirHelper
}  // namespace fenwock
