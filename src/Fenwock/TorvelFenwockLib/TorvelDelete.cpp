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

// What cannot be deleted once the version is out of the chain stays under the ".t" names.
Result CTorvelFenwock::DeleteImage(const _tagImgListItem& record) {
  const WStringView path = record.szPath.View();
  if (path.size() <= kExtensionLength) return FailWithLastError(Kind::NotAnImage);
  const WString file = DirHelper::AddLongPathPrefix(path);
  const WString folder = DataDirOf(file);
  LogNote(u"Delete image file: %s", file);

  const MovedImage image{file, file + u".t", folder, folder + u".t"};
  if (!NETPATHACCESS::MoveFileEx(image.oldFile, image.newFile, platform::Replace::Yes) ||
      Failed(DirHelper::MoveFileWithFallback(image.oldFolder, image.newFolder))) {
    const Result result = FailWithLastError(Kind::RenameDenied);
    PutBackImage(image);
    return result;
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
