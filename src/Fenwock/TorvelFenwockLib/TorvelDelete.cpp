// The older versions of the range go once the newest one stands on its own. Each is first moved to
// its names with ".t" appended, whole or not at all, and only then deleted, so that a version is
// either all there under its own names or out of the chain.

#include "Fenwock/TorvelFenwockLib/TorvelMerge.h"
#include "Fenwock/TorvelFenwockLib/TorvelMoves.h"
#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Fenwock/mergecommonlib/ImgList.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {
Result CTorvelFenwock::DeleteMergedImages() {
  ReportDeleteStep();
  if (GetImgList().empty()) return FailWithLastError(Kind::InvalidData);
  const auto list = GetImgList();
  for (size_t i = 0; i < list.size(); ++i) {
    const _tagImgListItem& record = list[i];
    if (record.nVersion >= Run().nEndVersion) continue;
    if (record.nVersion < Run().nOrgBeginVersion || i >= m_vecItemCounts.size()) break;

    const _tagTorvelItemCounts& counts = m_vecItemCounts[i];
    m_u64FilesLeft = counts.u64Files;
    m_u64DirsLeft = counts.u64Folders;
    m_u64BytesLeft = counts.u64Bytes;
    m_nProgressPart =
        static_cast<int32_t>(record.nVersion < Run().nBeginVersion ? ProgressPart::DiffrentList
                                                                   : ProgressPart::SameList);
    QX_TRY(LoggedWithLastError(DeleteImage(record)));
    // The version's share is complete, whatever the walk reported.
    AddProgress((m_u64FilesLeft + m_u64DirsLeft) * m_u64ItemWeight);
  }
  return kOk;
}

Result CTorvelFenwock::DeleteImage(const _tagImgListItem& record) {
  const WStringView path = record.szPath.View();
  if (path.size() <= kExtensionLength) return FailWithLastError(Kind::NotAnImage);
  return DeleteVersion(DirHelper::AddLongPathPrefix(path));
}

// What cannot be deleted once the version is out of the chain stays under the ".t" names. A
// recovery that finishes the merge meets the version at any point of its deletion: still under its
// own names, with its file moved, with both moved, or with its file deleted and its folder partly.
Result CTorvelFenwock::DeleteVersion(const WString& file) {
  LogNote(u"Delete image file: %s", file);
  const MovedImage image = MovedAside(file);
  const Presence fileAtHome = Probe(image.oldFile);
  if (fileAtHome == Presence::Unknown) return FailWithLastError(Kind::OpenFailed);
  if (fileAtHome == Presence::Absent && Probe(image.newFile) == Presence::Absent) {
    // Its file went: what is left under the folder's moved name is on its way out.
    if (Probe(image.newFolder) == Presence::Present) {
      Ignore(DirHelper::DeleteDirWithFallback(image.newFolder, this));
    }
    return kOk;
  }

  const auto refused = [&image] {
    const Result result = FailWithLastError(Kind::RenameDenied);
    Ignore(PutBackImage(image));
    return result;
  };
  // The file first, then the folder; a file that stands aside already had its folder follow, or
  // is about to.
  if (fileAtHome == Presence::Present &&
      !NETPATHACCESS::MoveFileEx(image.oldFile, image.newFile, platform::Replace::Yes)) {
    return refused();
  }
  const bool bFolderAside =
      fileAtHome == Presence::Absent && Probe(image.oldFolder) == Presence::Absent;
  if (!bFolderAside && Failed(DirHelper::MoveFileWithFallback(image.oldFolder, image.newFolder))) {
    return refused();
  }
  Ignore(DirHelper::DeleteFileEx(image.newFile));
  Ignore(DirHelper::DeleteDirWithFallback(image.newFolder, this));
  return kOk;
}

Result CTorvelFenwock::OnDeleteProgress(const WString& /*path*/, bool bFolder, Result /*result*/) {
  AddProgress(m_u64ItemWeight);
  uint64_t& u64Left = bFolder ? m_u64DirsLeft : m_u64FilesLeft;
  if (u64Left > 0) --u64Left;
  return kOk;
}

}  // namespace fenwock
