// Which two files an automatic merge folds together. The window of merged versions ends one
// version above the one the host named, and starts at the oldest version, unless the versions to
// merge are small beside the full version below them: then the full version stays as it is and the
// window moves one version newer.
#include <numeric>

#include "Fenwock/Fenwock/CFenwock.h"
#include "Platform/Text.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

// Below this share of the full version, in percent, merging into the full version is not worth it.
constexpr int64_t kWorthMergingIntoFull = 60;

int64_t SumImgFileSize(std::span<const _tagImgListItem> list, IndexRange range) {
  return std::accumulate(
      list.begin() + range.nFirst, list.begin() + range.nLast + 1, int64_t{0},
      [](int64_t s64Sum, const _tagImgListItem& item) { return s64Sum + item.s64FileSize; });
}

std::optional<uint32_t> FindImgIndexByPath(std::span<const _tagImgListItem> list,
                                           WStringView path) {
  for (uint32_t n = 0; n < list.size(); ++n) {
    if (platform::EqualsNoCase(list[n].szPath.View(), path)) return n;
  }
  return std::nullopt;
}

// The first file of the version just newer than that of the file at this index.
std::optional<uint32_t> NewerSetFirstIndex(std::span<const _tagImgListItem> list, uint32_t nIndex) {
  const auto newer = GetImgListHelper().FindNewerSet(list[nIndex].nVersion);
  if (!newer || newer->nFirstIndex >= list.size()) return std::nullopt;
  return newer->nFirstIndex;
}

}  // namespace

bool IsInLastImgGroup(const WString& path) {
  const std::span<const _tagImgListItem> list = GetImgList();
  const std::optional<uint32_t> index = FindImgIndexByPath(list, path);
  return index && list[*index].nVersion == list.back().nVersion;
}

Result SelectMergeImgPair(const WString& endPath, bool bPreserveFirstFull, MergePair& pair) {
  const std::span<const _tagImgListItem> list = GetImgList();
  if (list.empty()) return Fail(Kind::BadImgList);

  const std::optional<uint32_t> named = FindImgIndexByPath(list, endPath);
  if (!named) return Fail(Kind::BadImgList);
  const std::optional<_tagImgListRange> endSet =
      GetImgListHelper().GetSetRange(list[*named].nVersion);
  if (!endSet) return Fail(Kind::BadImgList);
  uint32_t nEndFirst = endSet->nFirstIndex;
  const uint32_t nEndLast = endSet->nLastIndex;

  uint32_t nBegin = static_cast<uint32_t>(list.size() - 1);
  if (bPreserveFirstFull) {
    const auto second = GetImgListHelper().FindNewerSet(list[nBegin].nVersion);
    if (!second || second->nLastIndex >= list.size()) return Fail(Kind::BadImgList);
    nBegin = second->nLastIndex;
  }

  if (nEndFirst > 0) {
    const auto newer = NewerSetFirstIndex(list, nEndFirst);
    if (!newer) return Fail(Kind::BadImgList);
    nEndFirst = *newer;
  }
  // Begin and end must be two versions. An end that cannot move away from the begin fails.
  if (list[nBegin].nVersion == list[nEndFirst].nVersion) {
    const auto newer = nEndFirst > 0 ? NewerSetFirstIndex(list, nEndFirst) : std::nullopt;
    if (!newer) return Fail(Kind::BadImgList);
    nEndFirst = *newer;
  }

  if (!IsFull(list[nEndFirst].nImgType) && nEndFirst > 0) {
    const auto full = GetImgListHelper().FindFirstFullImg({nEndFirst, nBegin});
    if (full && full->nLastIndex == nBegin) {
      const int64_t s64FullSize = SumImgFileSize(list, full->Indexes());
      int64_t s64Ratio = 0;
      if (s64FullSize > 0) {
        s64Ratio = SumImgFileSize(list, {nEndFirst, nEndLast}) * 100 / s64FullSize;
      } else {
        LogNote(u"[Merge]QXImg[%d].nFileSize = 0.\n", full->nLastIndex);
      }
      const uint32_t nFullFirst = full->nFirstIndex;
      if (s64Ratio < kWorthMergingIntoFull && nFullFirst > 0) {
        const auto justNewer = GetImgListHelper().GetSetRange(list[nEndFirst - 1].nVersion);
        if (justNewer && justNewer->nFirstIndex > 0 &&
            list[nFullFirst - 1].nVersion != list[justNewer->nFirstIndex].nVersion) {
          pair = {list[nFullFirst - 1].szPath.Str(), list[justNewer->nFirstIndex].szPath.Str()};
          return kOk;
        }
      }
    }
  }
  pair = {list[nBegin].szPath.Str(), list[nEndFirst].szPath.Str()};
  return kOk;
}

}  // namespace fenwock
