// The files of a chain, newest first, and the plan of what a merge does with each.
//
//   index 0                                                                        last index
//   | different list | same list | last range ... first range | next range | ... first full ...
//     from the next    depends on   the versions to merge        the version
//     full version on  the range                                 just older
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Interfaces/Brondel.h"

namespace fenwock {

// List indexes, both included.
struct IndexRange {
  uint32_t nFirst;  // the newest file
  uint32_t nLast;   // the oldest file

  uint32_t Count() const { return nLast - nFirst + 1; }
};

// The files of one version.
struct _tagImgListRange {
  uint32_t nFirstIndex;
  uint32_t nLastIndex;
  ImgType nImgType;
  uint32_t nLastImgNo;
  uint32_t nFirstImgNo;
  uint32_t nFirstFileNo;

  IndexRange Indexes() const { return {nFirstIndex, nLastIndex}; }
};

// A later version as an updater takes it.
struct VersionFiles {
  std::vector<_tagImgListItem> earlier;  // oldest first; only their heads change
  _tagImgListItem last;                  // ends with the version's file list
};

struct MergePlan {
  std::vector<_tagImgListRange> ranges;  // the requested versions, oldest first
  _tagImgListRange lastRange{};
  _tagImgListRange nextRange{};  // not for MergeType::Full
  _tagImgListRange firstFullRange{};
  std::optional<IndexRange> sameList;
  std::optional<IndexRange> diffrentList;

  bool UpdatesLaterImgs() const { return sameList || diffrentList; }
};

struct ListCheck {
  uint32_t
      nBeginVersion;  // moved up to the newest full version of the range, unless that is the end
  MergeType type;
  bool bEndIsFull;  // nothing has to be merged; the older files just go
};

struct WorkUnits {
  uint64_t u64Data = 0;
  uint64_t u64Same = 0;
  uint64_t u64Diffrent = 0;
  uint64_t u64Space = 0;  // bytes that should be free

  uint64_t Total() const { return u64Data + u64Same + u64Diffrent; }
};

class CImgListHelper {
 public:
  // When the service knows no such chain the previous list stays; a later failure leaves none.
  [[nodiscard]] bool Load(const WString& imgPath);
  void SetList(std::vector<_tagImgListItem> list);
  // Whether every file of the list lies in the image folder itself (InImageDir); each path then
  // names the folder as the task does.
  [[nodiscard]] bool NameFilesInImageDir();

  // Forgets the plan and the delete-before range.
  void ClearPlan();

  // The list.
  std::span<const _tagImgListItem> List() const { return m_list; }
  std::span<const _tagImgListItem> Items(IndexRange range) const;
  WString GetImgPath(uint32_t nIndex) const;  // empty when there is no such index
  // Whether the path of the image folder names a file of the list (IsSameImgFile).
  bool Holds(WStringView path) const;
  bool HasImgNo(uint32_t nImgNo) const;
  std::optional<_tagImgListRange> GetSetRange(uint32_t nVersion, uint32_t nStartIndex = 0) const;

  // The version just newer than the given one.
  std::optional<_tagImgListRange> FindNewerSet(uint32_t nVersion) const;

  // The version of the first full file among these, going towards older files.
  std::optional<_tagImgListRange> FindFirstFullImg(IndexRange range) const;

  // Oldest version first. Newest files that complete no version are left out.
  std::vector<VersionFiles> GroupByVersion(IndexRange range) const;

  // Stops at the first failure; Kind::General for indexes outside the list.
  Result DeleteImgFiles(IndexRange range) const;

  // The plan, in the order in which it comes about.
  std::optional<ListCheck> CheckImgList(uint32_t nBeginVersion, uint32_t nEndVersion);
  [[nodiscard]] bool BuildMergePlan(bool bFull, uint32_t nBeginVersion, uint32_t nEndVersion,
                                    bool& bNeed);
  Result FillMergeTask(uint32_t nBeginVersion, QX_FENWOCK_INFO_SAVE& task) const;
  WorkUnits GetWorkUnits(MergeType type, uint64_t u64Divisor, uint64_t u64Unit) const;
  const MergePlan& Plan() const { return m_plan; }

  // The differential versions of the same list, oldest first.
  std::vector<_tagImgListRange> GetDependentRanges() const;

  // Files that go without being merged.
  const std::optional<IndexRange>& DeleteBeforeRange() const { return m_deleteBefore; }
  std::optional<ImgNoRange> GetBeginEndImgNo() const;
  Result DeleteBeforeImgFiles() const;

  // Makes every version of the plan but its last the delete-before range, and drops the plan.
  [[nodiscard]] bool DeleteBetweenRanges();

 private:
  ImgNoRange ImgNumbers(IndexRange range) const;
  void PlanLaterImgs();

  std::vector<_tagImgListItem> m_list;
  std::optional<IndexRange> m_deleteBefore;
  MergePlan m_plan;
};

inline CImgListHelper& GetImgListHelper() { return Instance<CImgListHelper>(); }
inline const MergePlan& GetMergePlan() { return GetImgListHelper().Plan(); }

inline std::span<const _tagImgListItem> GetImgList() { return GetImgListHelper().List(); }
inline uint32_t GetImgListCount() { return static_cast<uint32_t>(GetImgList().size()); }
[[nodiscard]] inline bool LoadImgList(const WString& path) { return GetImgListHelper().Load(path); }

inline bool IsTorvelImgList() {
  return !GetImgList().empty() && (GetImgList()[0].nFlags & _tagImgListItem::kTorvel) != 0;
}

inline std::optional<uint32_t> FindNewerSetFirstIndex(uint32_t nVersion) {
  const auto set = GetImgListHelper().FindNewerSet(nVersion);
  return set ? std::optional(set->nFirstIndex) : std::nullopt;
}

inline std::optional<uint32_t> FindNewerSetLastIndex(uint32_t nVersion) {
  const auto set = GetImgListHelper().FindNewerSet(nVersion);
  return set ? std::optional(set->nLastIndex) : std::nullopt;
}

inline uint32_t GetFullRangeLastImgNo() { return GetMergePlan().firstFullRange.nLastImgNo; }
inline const _tagImgListRange& GetLastRangeRecord() { return GetMergePlan().lastRange; }
inline bool IsLastRangeDiff() { return GetLastRangeRecord().nImgType == ImgType::Differential; }

}  // namespace fenwock
