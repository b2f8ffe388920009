#include "Fenwock/mergecommonlib/ImgNameFile.h"

#include <set>

#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Utility/Log.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

Result Remember(const std::vector<_tagImgNameInfo>& names) {
  for (const _tagImgNameInfo& name : names) {
    if (!AddMergeNewImgName(name.nImgNo, name)) return MakeResult(Kind::CreationFailed);
  }
  return kOk;
}

}  // namespace

Result RecordImgNameInfo(uint32_t nBeginVersion) {
  const std::span<const _tagImgListItem> list = GetImgList();
  if (GetImageDir().empty() || list.empty()) return MakeResult(Kind::General);
  if (const auto& before = GetImgListHelper().DeleteBeforeRange()) {
    nBeginVersion = std::min(nBeginVersion, list[before->nLast].nVersion);
  }

  std::vector<_tagImgNameInfo> names;
  for (const _tagImgListItem& item : list) {
    if (item.nVersion >= nBeginVersion) names.push_back({item.nFileNo, item.nImgNo, item.szPath});
  }
  ClearMergeNewImgNames();
  QX_TRY(UnsealJournal(ImgNameFilePath()));
  if (Failed(ImgNameFile().Write(names)) || Failed(SealJournal(ImgNameFilePath()))) {
    return MakeResult(Kind::WriteFailed);
  }
  return Remember(names);
}

Result LoadImgNameInfo() {
  if (!IsMergeNewImgNameEmpty()) return kOk;
  if (GetImageDir().empty()) return MakeResult(Kind::General);

  // The roll-back and the finish rename, restore and delete the files by these names.
  QX_TRY(RequireJournalSeal(ImgNameFilePath()));
  std::vector<_tagImgNameInfo> names;
  if (Failed(ImgNameFile().ReadEx(names)) || names.empty()) return MakeResult(Kind::ReadFailed);
  std::set<uint32_t> numbers;
  std::set<WString> fileNames;
  for (_tagImgNameInfo& name : names) {
    // A name that stands for a folder would send the recovery's renames and deletes out of it.
    const WString fileName(FileNameOf(name.szPath.View()));
    if (fileName.empty() || fileName == u"." || fileName == u".." ||
        !name.szPath.Assign(GetImageDir() + fileName)) {
      return MakeResult(Kind::ReadFailed);
    }
    // The merge saved each file of the chain once, by its own number: a number or a file named
    // twice would have the roll-back restore one image into another's file, or pass one over.
    if (!numbers.insert(name.nImgNo).second || !fileNames.insert(fileName).second) {
      LogFailure(u"[Merge Recovery]QX.IMG names image %d or its file %s twice.\n", name.nImgNo,
                 fileName);
      return Fail(Kind::InvalidData);
    }
  }
  return Remember(names);
}

std::vector<_tagImgNameInfo> GetSavedImgNames() {
  std::vector<_tagImgNameInfo> names;
  for (const auto& [nImgNo, name] : Instance<CMergeCache>().imgNames) names.push_back(name);
  return names;
}

Result GetImgNamesInRange(ImgNoRange range, std::vector<_tagImgNameInfo>& names) {
  const auto& known = Instance<CMergeCache>().imgNames;
  if (range.nOldest > range.nNewest || !known.contains(range.nOldest) ||
      !known.contains(range.nNewest)) {
    return MakeResult(Kind::InvalidData);
  }
  names.clear();
  for (auto it = known.find(range.nOldest); it != known.upper_bound(range.nNewest); ++it) {
    names.push_back(it->second);
  }
  return kOk;
}

}  // namespace fenwock
