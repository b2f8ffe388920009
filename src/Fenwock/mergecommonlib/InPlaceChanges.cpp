/*
 * Examines files without changing them and stops at the first that a merge must not write to. One
 * check of a single file serves both the merge's own files and those of the plan.
 */
#include "Fenwock/mergecommonlib/InPlaceChanges.h"

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgList.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"

namespace fenwock {

Result CheckChangeableInPlace(WStringView path) {
  const std::optional<platform::Attributes> attributes = NETPATHACCESS::GetFileAttributes(path);
  if (!attributes) {
    // Failing to get attributes does not prove absence: only a file that Probe finds Absent
    // passes, and one that is present or unknown gives Kind::OpenFailed.
    return Probe(path) == Presence::Absent ? kOk : FailWithLastError(Kind::OpenFailed);
  }
  if (*attributes & platform::kAttributeLink) {
    LogFailure(u"%s is a link; the merge does not write through it", path);
    return Fail(Kind::NotSupported);
  }
  const std::optional<uint32_t> nLinks = NETPATHACCESS::GetLinkCount(path);
  if (!nLinks) return FailWithLastError(Kind::OpenFailed);
  // A count of 1 is this path alone; 2 means one more name for the same data.
  if (*nLinks > 1) {
    LogFailure(u"%s has %d names; the merge would change them all", path, *nLinks);
    return Fail(Kind::NotSupported);
  }
  return kOk;
}

Result CheckMergeFilesInPlace() {
  for (const char16_t* szName : {u"QX.INIT", u"QX.IMG", u"QX.Track"}) {
    QX_TRY(CheckChangeableInPlace(GetImageDir() + szName));
  }
  return kOk;
}

Result CheckPlanChangesInPlace() {
  QX_TRY(CheckMergeFilesInPlace());
  const MergePlan& plan = GetMergePlan();
  for (const std::optional<IndexRange>& range : {plan.sameList, plan.diffrentList}) {
    if (!range) continue;
    for (const _tagImgListItem& item : GetImgListHelper().Items(*range)) {
      QX_TRY(CheckChangeableInPlace(item.szPath.View()));
    }
  }
  return kOk;
}

}  // namespace fenwock
