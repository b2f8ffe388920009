// The merge object that the host holds. It owns nothing of a merge but the disk-image merger: the
// state of a merge lives in the process-wide context, so that the mergers reach it too, and so
// that a plan which one object made and rolled back can be retried through another.
#pragma once

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgList.h"
#include "Interfaces/Fenwock.h"
#include "Interfaces/Harnop.h"
#include "Interfaces/ImgReaders.h"
#include "Objects/Objects.h"

namespace fenwock {

class CFenwock final : public CInterfaceImpl<IFenwock> {
 public:
  CFenwock();

  Result Init(const QX_FENWOCK_PARAM* pParam) override;
  Result SetCallBack(HostCallBack pfnCallBack, void* pContext,
                     const _tagSenderInfo* pSenderInfo) override;
  Result GetProgress(_tagProgressInfo* pProgress) override;
  Result MergeImgList(const char16_t* szBeginPath, const char16_t* szEndPath,
                      MergeMode nMode) override;
  Result MergeByVersion(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType nType) override;
  int32_t IsNeedRecovery(const char16_t* szPath) override;
  Result Recovery(const char16_t* szPath) override;
  Result Stop(uint32_t nValue) override;
  Result Uninit() override;

 private:
  // What the host's pair of paths becomes on its way to the merger.
  // Nothing when there was nothing to merge, which is reported apart.
  std::optional<Result> MergeImgListByMode(const char16_t* szBeginPath, const char16_t* szEndPath,
                                           MergeMode nMode);
  std::optional<Result> MergeAutomatically(const WString& endPath);
  Result MergeImgListEx(const WString& beginPath, const WString& endPath);
  Result GetVersionNo(const WString& beginPath, const WString& endPath, uint32_t& nBeginVersion,
                      uint32_t& nEndVersion);
  Result HandleMergeImgList(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType type,
                            bool& bMergerRan);
  Result CheckNeedMerge(MergeType type, bool& bNeed);
  Result RunMerger(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType type);
  Result MergeVersionRange(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType type);
  void RecordBeginImgNameNo(MergeType type) const;
  Result MergeBySibling(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType type);
  Result DeleteBeforeMergeImgFile(bool bNoMergerRan);
  void WriteUserLogOf(uint32_t nEventId, const WString& beginPath, const WString& endPath,
                      Result result) const;

  // Interrupted merges.
  Result MergeRecovery(const char16_t* szPath);
  // What is left of a merge that needs no recovery is stale, and goes when bClean is set.
  bool CheckRecoveryFiles(bool bClean = true);
  // Under the folder's lock, before a merge reads or writes any work file; it deletes nothing.
  Result RefuseWhileARecoveryWaits();

  CQxInterfaceHolder<IQxFenwockr> m_spHarnop;
};

// Whether the image folder can be merged at all: optical discs and tapes are left alone.
bool IsMergeableMedia(const WString& imageDir);

// The pair of files that an automatic merge folds together, from the file that the host named.
struct MergePair {
  WString beginPath;
  WString endPath;
};
Result SelectMergeImgPair(const WString& endPath, bool bPreserveFirstFull, MergePair& pair);

// Whether the file of this path belongs to the oldest version of the chain.
bool IsInLastImgGroup(const WString& path);

}  // namespace fenwock
