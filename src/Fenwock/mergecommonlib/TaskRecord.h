// All that a merger has to know about the merge it runs, and a recovery about the one it mends.
#pragma once

#include <optional>

#include "Fenwock/mergecommonlib/Singleton.h"
#include "Interfaces/HostCallBack.h"
#include "Interfaces/MergeParam.h"

namespace fenwock {

// The image numbers of the oldest and the newest of some files; numbers between may be unused.
struct ImgNoRange {
  uint32_t nOldest;
  uint32_t nNewest;
};

struct QX_FENWOCK_RUN_STATE {
  uint32_t bDeleteBefore;  // files older than the merged range go in the last phase
  uint32_t nDeleteNewestImgNo;
  uint32_t nDeleteOldestImgNo;
  uint32_t bSameList;
  ImgNoRange sameList;
  uint32_t bDiffrentList;
  ImgNoRange diffrentList;
  ImgNoRange beginFiles;
  ImgNoRange endFiles;
  uint32_t nBeginVersion;     // effective: the newest full version of the range, if it has one
  uint32_t nOrgBeginVersion;  // as requested; the merged version takes this number
  uint32_t nEndVersion;
  uint32_t bWorkDirExisted;
  MergeType nMergeType;

  // Only a merge that goes to a merger records its end files, and those never open the chain.
  bool HasMerger() const { return endFiles.nNewest != 0; }
};
static_assert(sizeof(QX_FENWOCK_RUN_STATE) == 72);

struct QX_FENWOCK_INFO_SAVE {
  QX_FENWOCK_PARAM param;
  QX_FENWOCK_RUN_STATE run;

  WStringView BackupName() const {
    const WStringView prefix = param.szImgNamePrefix.View();
    return prefix.empty() ? param.szTaskName.View() : prefix;
  }
};
static_assert(sizeof(QX_FENWOCK_INFO_SAVE) == 7072);

struct CFenwockInitInfo {
  HostCallBack pfnCallBack = nullptr;
  void* pContext = nullptr;
  _tagSenderInfo senderInfo{};
  QX_FENWOCK_INFO_SAVE task{};
};

inline QX_FENWOCK_INFO_SAVE& GetMergeInfo() { return Instance<CFenwockInitInfo>().task; }
inline ImageKind GetImageKind() { return GetMergeInfo().param.nImageKind; }
inline WStringView GetImagePassword() { return GetMergeInfo().param.szImgPassword.View(); }

inline bool SetMergeParam(const QX_FENWOCK_PARAM& param) {
  return OrZero<CFenwockInitInfo>([&](auto& info) {
    info.task.param = param;
    return true;
  });
}

inline bool HasTaskFlag(uint32_t nFlag) {
  return OrZero<CFenwockInitInfo>(
      [&](auto& info) { return (info.task.param.nFlags & nFlag) != 0; });
}
inline bool IsMergeEnabled() { return HasTaskFlag(QX_FENWOCK_PARAM::kAutoMergeAllowed); }
inline bool IsPreserveFirstFullImg() { return HasTaskFlag(QX_FENWOCK_PARAM::kPreserveFirstFull); }

inline bool IsStepReportOn() {
  return OrZero<CFenwockInitInfo>([](auto& info) { return info.task.param.bQuiet == 0; });
}
inline void EnableStepReport() {
  OrZero<CFenwockInitInfo>([](auto& info) { info.task.param.bQuiet = 0; });
}

inline void SetRunStateRequestedBegin(uint32_t nVersion) {
  GetMergeInfo().run.nOrgBeginVersion = nVersion;
}
inline void SetRunStateWorkDirExists(bool bExists) { GetMergeInfo().run.bWorkDirExisted = bExists; }

inline void SetRunStateVersions(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType type) {
  QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
  run.nBeginVersion = nBeginVersion;
  run.nEndVersion = nEndVersion;
  run.nMergeType = type;
}

inline void SetRunStateBeforeDelete(const std::optional<ImgNoRange>& range) {
  QX_FENWOCK_RUN_STATE& run = GetMergeInfo().run;
  run.bDeleteBefore = range.has_value();
  run.nDeleteNewestImgNo = range ? range->nNewest : 0;
  run.nDeleteOldestImgNo = range ? range->nOldest : 0;
}

}  // namespace fenwock
