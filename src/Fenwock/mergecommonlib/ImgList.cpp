// Loading the list and finding things in it. The plan is in MergePlan.cpp.
#include "Fenwock/mergecommonlib/ImgList.h"

#include <algorithm>
#include <utility>

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Include/NetPathAccess.h"
#include "Utility/SiblingLoader.h"

namespace fenwock {

bool CImgListHelper::Load(const WString& imgPath) {
  const auto spBrondel = LoadSibling<IBrondel>();
  uint32_t nCount = 0;
  if (!spBrondel || spBrondel->GetImgList(imgPath.c_str(), nullptr, &nCount, 0) != kOk ||
      nCount == 0) {
    return false;
  }

  SetList({});
  std::vector<_tagImgListItem> list(nCount);
  if (spBrondel->GetImgList(imgPath.c_str(), list.data(), &nCount, 0) != kOk ||
      nCount != list.size()) {
    return false;
  }
  // Every range of the plan relies on this order.
  if (!std::ranges::is_sorted(list, std::greater(),
                              [](const auto& item) { return item.nVersion; })) {
    return false;
  }
  // A Torvel version is one file. Two files of the chain that give one version cannot both be
  // what they say, and any range would take the one for the other.
  const bool bTorvel = (list.front().nFlags & _tagImgListItem::kTorvel) != 0;
  if (bTorvel && std::ranges::adjacent_find(
                     list, {}, [](const auto& item) { return item.nVersion; }) != list.end()) {
    return false;
  }
  SetList(std::move(list));
  return true;
}

void CImgListHelper::SetList(std::vector<_tagImgListItem> list) {
  m_list = std::move(list);
  ClearPlan();
}

bool CImgListHelper::NameFilesInImageDir() {
  return std::ranges::all_of(m_list, [](_tagImgListItem& item) {
    const std::optional<WString> path = InImageDir(item.szPath.View());
    return path && item.szPath.Assign(*path);
  });
}

void CImgListHelper::ClearPlan() {
  m_plan = {};
  m_deleteBefore.reset();
}

std::span<const _tagImgListItem> CImgListHelper::Items(IndexRange range) const {
  if (range.nFirst > range.nLast || range.nLast >= m_list.size()) return {};
  return List().subspan(range.nFirst, range.Count());
}

WString CImgListHelper::GetImgPath(uint32_t nIndex) const {
  return nIndex < m_list.size() ? m_list[nIndex].szPath.Str() : WString();
}

bool CImgListHelper::Holds(WStringView path) const {
  return std::ranges::any_of(
      m_list, [&](const _tagImgListItem& item) { return IsSameImgFile(item.szPath.View(), path); });
}

bool CImgListHelper::HasImgNo(uint32_t nImgNo) const {
  return std::ranges::any_of(m_list, [&](const auto& item) { return item.nImgNo == nImgNo; });
}

std::optional<_tagImgListRange> CImgListHelper::GetSetRange(uint32_t nVersion,
                                                            uint32_t nStartIndex) const {
  std::optional<_tagImgListRange> set;
  for (uint32_t i = nStartIndex; i < m_list.size() && m_list[i].nVersion >= nVersion; ++i) {
    const _tagImgListItem& item = m_list[i];
    if (item.nVersion != nVersion) continue;
    if (!set) set = {.nFirstIndex = i, .nFirstImgNo = item.nImgNo, .nFirstFileNo = item.nFileNo};
    set->nLastIndex = i;
    set->nLastImgNo = item.nImgNo;
    set->nImgType = item.nImgType;
  }
  return set;
}

std::optional<_tagImgListRange> CImgListHelper::FindNewerSet(uint32_t nVersion) const {
  const auto newer = std::find_if(m_list.rbegin(), m_list.rend(),
                                  [&](const auto& item) { return item.nVersion > nVersion; });
  return newer == m_list.rend() ? std::nullopt : GetSetRange(newer->nVersion);
}

std::optional<_tagImgListRange> CImgListHelper::FindFirstFullImg(IndexRange range) const {
  for (const _tagImgListItem& item : Items(range)) {
    if (IsFull(item.nImgType)) return GetSetRange(item.nVersion);
  }
  return std::nullopt;
}

std::vector<VersionFiles> CImgListHelper::GroupByVersion(IndexRange range) const {
  std::vector<VersionFiles> versions;
  std::vector<_tagImgListItem> earlier;
  const std::span<const _tagImgListItem> items = Items(range);
  for (size_t i = items.size(); i-- > 0;) {  // oldest first
    const _tagImgListItem& file = items[i];
    if (file.IsLastOfVersion()) {
      // An earlier file of another version belongs to none; its head is left as it is.
      std::erase_if(earlier,
                    [&](const _tagImgListItem& item) { return item.nVersion != file.nVersion; });
      versions.push_back({std::exchange(earlier, {}), file});
    } else {
      earlier.push_back(file);
    }
  }
  return versions;
}

Result CImgListHelper::DeleteImgFiles(IndexRange range) const {
  if (Items(range).empty()) return MakeResult(Kind::General);
  for (const _tagImgListItem& item : Items(range)) QX_TRY(DeleteFileForce(item.szPath.View()));
  return kOk;
}

}  // namespace fenwock
