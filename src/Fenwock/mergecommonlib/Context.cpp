/*
 * Clears the state that merge code shares through singletons, in nested steps: teardown ends with
 * the call reset, which starts with the run reset. Init stands apart and overwrites the task's own
 * data too.
 */
#include "Fenwock/mergecommonlib/Context.h"

#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/NewFileRecord.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/TempFileHelper.h"
#include "Fenwock/mergecommonlib/TrackLog.h"

namespace fenwock {

void CreateAllSingletons() {
  Instance<CTrackLog>();
  Instance<CErrorInfo>();
  Instance<CMergeProgress>();
  Instance<CStopFlag>();
  Instance<CFenwockInitInfo>();
  Instance<CFenwockBasicInfo>();
  Instance<CImgListHelper>();
  Instance<CTempFileHelper>();
  Instance<CMergeCache>();
}

void InitAllSingletons() {
  Instance<CTrackLog>().Forget();
  Instance<CErrorInfo>() = {};
  Instance<CMergeProgress>().Begin();
  SetStop(false);
  // Only the sender data is reset, so a callback set before Init survives it; teardown drops the
  // callback.
  Instance<CFenwockInitInfo>().senderInfo = {};
  GetMergeInfo() = {};
  // Wipes the image folder and backup name too, so both must be set after Init.
  BasicInfo() = {};
  GetImgListHelper().ClearPlan();
  Ignore(Instance<CTempFileHelper>().Init());
}

void UninitAllSingletons() {
  Instance<CErrorInfo>() = {};
  Instance<CMergeProgress>().Clear();
  Instance<CFenwockInitInfo>().pfnCallBack = nullptr;
  Instance<CFenwockInitInfo>().pContext = nullptr;
  Instance<CTempFileHelper>().RemoveDir();
  ResetCallState();
}

void ResetMergerState() {
  BasicInfo().run = {};
  ForgetNewFileRecord();
  Instance<CMergeCache>() = {};
}

void ResetCallState() {
  ResetMergerState();
  Instance<CTrackLog>().Forget();
  // The run part went with ResetMergerState; the image folder and backup name stay for the next
  // call.
  BasicInfo().begin = {};
  GetMergeInfo().run = {};
  GetImgListHelper().SetList({});
}

}  // namespace fenwock
