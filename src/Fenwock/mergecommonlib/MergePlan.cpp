// From a range of versions to what has to be merged, updated and deleted.
#include "Fenwock/mergecommonlib/ImgList.h"

namespace fenwock {
namespace {

template <class Field>
uint64_t Sum(std::span<const _tagImgListItem> items, const Field& field) {
  uint64_t u64Sum = 0;
  for (const _tagImgListItem& item : items) u64Sum += static_cast<uint64_t>(field(item));
  return u64Sum;
}

uint64_t SizeUnits(const _tagImgListItem& item) { return item.u64SizeUnits; }
int64_t FileSize(const _tagImgListItem& item) { return item.s64FileSize; }
bool IsDifferential(const _tagImgListItem& item) { return item.nImgType == ImgType::Differential; }

}  // namespace

// The list runs from the newest file at index 0 to the oldest, so a range's nFirst is its newest
// file. Gives nothing when either version is missing or the begin is not below the end. The reset
// comes first, so that a failed check leaves no earlier range to delete.
std::optional<ListCheck> CImgListHelper::CheckImgList(uint32_t nBeginVersion,
                                                      uint32_t nEndVersion) {
  m_deleteBefore.reset();
  const auto begin = GetSetRange(nBeginVersion);
  const auto end = GetSetRange(nEndVersion);
  if (!begin || !end || nBeginVersion >= nEndVersion) return std::nullopt;

  const IndexRange range{end->nFirstIndex, begin->nLastIndex};
  const auto full = FindFirstFullImg(range);
  if (!full) {
    // The end version decides: differential 3 with incremental 4 gives Differential, while
    // incremental 3 with differential 4 gives Incremental.
    const bool bIncThenDiff = m_list[range.nFirst].nImgType == ImgType::Incremental &&
                              std::ranges::any_of(Items(range), IsDifferential);
    return ListCheck{nBeginVersion,
                     bIncThenDiff ? MergeType::Differential : MergeType::Incremental};
  }

  // Nothing depends on what lies before a full version.
  if (full->nLastIndex != range.nLast) m_deleteBefore = {full->nLastIndex + 1, range.nLast};
  // With versions 6 to 1 in one file each, a merge of 2 to 6 with 4 full marks indexes 3 and 4 for
  // deletion and begins at 4. Were 6 the full one found, indexes 1 to 4 would be marked and the
  // begin stay 2.
  const bool bEndIsFull = full->nFirstIndex == range.nFirst;
  return ListCheck{bEndIsFull ? nBeginVersion : m_list[full->nFirstIndex].nVersion, MergeType::Full,
                   bEndIsFull};
}

// False means that the list does not allow the merge; true with bNeed unset means that there is
// nothing to merge, because fewer than two versions were found or the newest is full.
bool CImgListHelper::BuildMergePlan(bool bFull, uint32_t nBeginVersion, uint32_t nEndVersion,
                                    bool& bNeed) {
  m_plan = {};
  bNeed = false;
  if (m_list.empty()) return false;

  for (uint32_t i = 0; i < m_list.size(); ++i) {
    const uint32_t nVersion = m_list[i].nVersion;
    if (nVersion < nBeginVersion || nVersion > nEndVersion) continue;
    m_plan.ranges.push_back(*GetSetRange(nVersion, i));
    // Skips the other files of the set, which would add it again: for a set at indexes 2 to 4, the
    // loop goes on at 5.
    i = m_plan.ranges.back().nLastIndex;
  }
  // From here the oldest version is at the front and the newest at the back.
  std::ranges::reverse(m_plan.ranges);
  if (m_plan.ranges.size() < 2) return true;

  // Recovery finds files by ranges of image numbers, so those have to follow the versions.
  if (!std::ranges::is_sorted(m_plan.ranges, {}, &_tagImgListRange::nLastImgNo)) return false;
  m_plan.lastRange = m_plan.ranges.back();
  if (IsFull(m_plan.lastRange.nImgType)) return true;

  PlanLaterImgs();
  const auto nOldest = static_cast<uint32_t>(m_list.size() - 1);
  // Searches to the end of the list, so the full version may be older than all those being merged.
  const auto firstFull = FindFirstFullImg({m_plan.lastRange.nLastIndex, nOldest});
  if (!firstFull) return false;
  m_plan.firstFullRange = *firstFull;

  if (!bFull) {
    // The version just older than the merged ones, which an incremental result takes as its
    // parent. If the oldest merged file is at index 5 of 6 files, there is none and the plan
    // fails.
    const uint32_t nNext = m_plan.ranges.front().nLastIndex + 1;
    if (nNext > nOldest) return false;
    m_plan.nextRange = *GetSetRange(m_list[nNext].nVersion, nNext);
  }
  bNeed = true;
  return true;
}

// Splits the files newer than the merged versions at the nearest full image. With nEnd 5 and a
// full image at index 2, sameList is 3 to 4 and diffrentList 0 to 2. The comparisons also keep the
// subtractions from wrapping below zero.
void CImgListHelper::PlanLaterImgs() {
  const uint32_t nEnd = m_plan.lastRange.nFirstIndex;
  uint32_t nSameFirst = nEnd;
  while (nSameFirst > 0 && !IsFull(m_list[nSameFirst - 1].nImgType)) --nSameFirst;
  if (nSameFirst < nEnd) m_plan.sameList = {nSameFirst, nEnd - 1};
  if (nSameFirst > 0) m_plan.diffrentList = {0, nSameFirst - 1};
}

ImgNoRange CImgListHelper::ImgNumbers(IndexRange range) const {
  // Indexes rise towards older files, so the ends are swapped: indexes 3 to 4 with numbers 8 and 7
  // give 7 to 8.
  return {m_list[range.nLast].nImgNo, m_list[range.nFirst].nImgNo};
}

// Needs the plan of BuildMergePlan. A list that the plan lacks is written as an empty range, so
// that nothing earlier stays in the task.
Result CImgListHelper::FillMergeTask(uint32_t nBeginVersion, QX_FENWOCK_INFO_SAVE& task) const {
  const auto begin = GetSetRange(nBeginVersion);
  if (!begin) return MakeResult(Kind::General);

  QX_FENWOCK_RUN_STATE& run = task.run;
  run.bSameList = m_plan.sameList.has_value();
  run.sameList = m_plan.sameList ? ImgNumbers(*m_plan.sameList) : ImgNoRange{};
  run.bDiffrentList = m_plan.diffrentList.has_value();
  run.diffrentList = m_plan.diffrentList ? ImgNumbers(*m_plan.diffrentList) : ImgNoRange{};
  run.beginFiles = ImgNumbers(begin->Indexes());
  run.endFiles = ImgNumbers(m_plan.lastRange.Indexes());
  return kOk;
}

WorkUnits CImgListHelper::GetWorkUnits(MergeType type, uint64_t u64Divisor,
                                       uint64_t u64Unit) const {
  constexpr uint64_t kUnknownWork = 100;
  // A zero divisor must not reach the division below.
  if (m_list.empty() || u64Divisor == 0 || u64Unit == 0) return {kUnknownWork};

  WorkUnits units;
  units.u64Data = Sum(Items(m_plan.lastRange.Indexes()), SizeUnits);
  if (type == MergeType::Full)
    units.u64Data += Sum(Items(m_plan.firstFullRange.Indexes()), SizeUnits);
  if (units.u64Data == 0) units.u64Data = kUnknownWork;
  units.u64Space = Sum(Items(m_plan.lastRange.Indexes()), FileSize);

  if (m_plan.sameList) {
    units.u64Same = Sum(Items(*m_plan.sameList), SizeUnits) / u64Divisor;
    // Each later image counts one unit of space: three images with a unit of 10 add 30.
    units.u64Space += u64Unit * m_plan.sameList->Count();
  }
  if (m_plan.diffrentList) {
    units.u64Diffrent = u64Unit * m_plan.diffrentList->Count();
    units.u64Space += units.u64Diffrent;
  }
  return units;
}

std::vector<_tagImgListRange> CImgListHelper::GetDependentRanges() const {
  std::vector<_tagImgListRange> ranges;
  if (!m_plan.sameList) return ranges;
  for (uint32_t i = m_plan.sameList->nFirst; i <= m_plan.sameList->nLast;) {
    const _tagImgListRange set = *GetSetRange(m_list[i].nVersion, i);
    if (set.nImgType == ImgType::Differential) ranges.push_back(set);
    // Steps over the whole set, so that each is looked up once; the reversal below then puts the
    // oldest first.
    i = set.nLastIndex + 1;
  }
  std::ranges::reverse(ranges);
  return ranges;
}

std::optional<ImgNoRange> CImgListHelper::GetBeginEndImgNo() const {
  return m_deleteBefore ? std::optional(ImgNumbers(*m_deleteBefore)) : std::nullopt;
}

Result CImgListHelper::DeleteBeforeImgFiles() const {
  // The range holds positions in m_list, not image numbers, so the list must be the one it was
  // taken from.
  return m_deleteBefore ? DeleteImgFiles(*m_deleteBefore) : MakeResult(Kind::General);
}

// Deletes nothing itself, but sets the range that DeleteBeforeImgFiles takes, and needs a
// BuildMergePlan that returned true. With the newest version at 0 to 1 and the oldest ending at 5,
// the range is 2 to 5. It is taken before the plan is cleared.
bool CImgListHelper::DeleteBetweenRanges() {
  if (m_plan.ranges.size() < 2) return false;
  m_deleteBefore = {m_plan.lastRange.nLastIndex + 1, m_plan.ranges.front().nLastIndex};
  m_plan = {};
  return true;
}

}  // namespace fenwock
