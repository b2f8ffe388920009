// The merge object, as a host sees it.
//
// Load the library, get the creator from its export "QXCreateObject" and make an object with its
// CreateInstance, or with CreateThrough<IFenwock> of "Objects/Objects.h". Then: Init, SetCallBack,
// any merge or recovery calls, Uninit, Release.
//
// All objects of a process share one context, so one call runs at a time per process, on the
// caller's thread. Only GetProgress and Stop may come from another thread meanwhile.
#pragma once

#include "Interfaces/Component.h"
#include "Interfaces/HostCallBack.h"
#include "Interfaces/MergeParam.h"

namespace fenwock {

enum class MergeMode : uint32_t {
  Pair = 0,       // the host names a file of the oldest and of the newest version to merge
  Automatic = 1,  // the host names one file, as the end path, and the library chooses the pair
};

class IFenwock : public IQXCommon {
 public:
  static constexpr uint32_t kClassId = 0xF2000;

  // May be repeated; each call starts afresh and withdraws an earlier Stop.
  virtual Result Init(const QX_FENWOCK_PARAM* pParam) = 0;

  // All three must be given.
  virtual Result SetCallBack(HostCallBack pfnCallBack, void* pContext,
                             const _tagSenderInfo* pSenderInfo) = 0;

  virtual Result GetProgress(_tagProgressInfo* pProgress) = 0;

  // Folds a range of versions into one. A merge that fails is rolled back or finished before the
  // call returns; if that fails too, IsNeedRecovery answers 1 afterwards.
  virtual Result MergeImgList(const char16_t* szBeginPath, const char16_t* szEndPath,
                              MergeMode nMode) = 0;

  // Merges by the list and the plan that an earlier MergeImgList has left, which it does only when
  // it was rolled back. Without a plan for these versions: Kind::General, and nothing changes.
  // Otherwise it runs as that merge did: under a task file, and rolled back or finished before the
  // call returns when it fails.
  virtual Result MergeByVersion(uint32_t nBeginVersion, uint32_t nEndVersion, MergeType nType) = 0;

  // 1 when a merge was interrupted in the folder of this path; a folder's own path has to end with
  // a backslash. Otherwise 0, and what is left of an earlier merge's task files is deleted.
  virtual int32_t IsNeedRecovery(const char16_t* szPath) = 0;

  // Rolls the interrupted merge back or finishes it, with the task that the merge saved in the
  // folder. May itself be interrupted and repeated. The task that Init gave, and its folder, stay
  // the ones that the next merge takes.
  virtual Result Recovery(const char16_t* szPath) = 0;

  // Asks the running merge to end with Kind::Stopped. The value is for the disk-image merger.
  virtual Result Stop(uint32_t nValue) = 0;

  virtual Result Uninit() = 0;
};

}  // namespace fenwock
