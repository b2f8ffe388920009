// The two things that another thread of the host may touch during a merge.
#pragma once

#include <atomic>

#include "Fenwock/mergecommonlib/Singleton.h"
#include "Interfaces/HostCallBack.h"
#include "Utility/Locks.h"

namespace fenwock {

// Units of a part fill that part's share of the total and no more.
enum class ProgressPart : int32_t { Unbounded = -1, Data = 0, SameList = 1, DiffrentList = 2 };

// The percentage only rises, and only Finish takes it past 98.
class CMergeProgress {
 public:
  void Begin();
  void Clear();  // the counters; the record stays

  void SetRunning();
  void SetTotal(uint64_t u64Total);
  void SetParts(uint64_t u64Data, uint64_t u64Same, uint64_t u64Diffrent);
  void SetDone(uint64_t u64Done);
  void Step();  // one point
  void Add(uint64_t u64Units, ProgressPart part);
  void Finish(Result result);

  _tagProgressInfo Get();

 private:
  struct Counters {
    uint32_t nStartTick = 0;
    uint64_t u64Total = 0;
    uint64_t u64Done = 0;
    uint64_t u64Data = 0;
    uint64_t u64Same = 0;
    uint64_t u64Diffrent = 0;
  };

  void RaiseTo(uint64_t u64Percent);
  void RaiseToDone();

  CCriticalSection m_lock;
  _tagProgressInfo m_info;
  Counters m_counters;
};

struct CStopFlag {
  std::atomic<bool> bStop{false};
};

inline void SetMergeProgressRunning() { Instance<CMergeProgress>().SetRunning(); }
inline void SetMergeProgressTotal(uint64_t u64Total) {
  Instance<CMergeProgress>().SetTotal(u64Total);
}
inline void SetMergeProgressParts(uint64_t u64Data, uint64_t u64Same, uint64_t u64Diffrent) {
  Instance<CMergeProgress>().SetParts(u64Data, u64Same, u64Diffrent);
}

// None of these throws.
// For each merge or recovery call: the record starts again, as Init leaves it.
void RestartMergeProgress();
void SetMergeProgressDone(uint64_t u64Done);
void AddMergeProgress(uint64_t u64Units, ProgressPart part);
inline void AddMergeDataProgress(uint64_t u64Units) {
  AddMergeProgress(u64Units, ProgressPart::Data);
}
void StepMergeProgress();
void FinishMergeProgress(Result result);
[[nodiscard]] bool GetMergeProgress(_tagProgressInfo& info);

void SetStop(bool bStop);
bool IsStop();

inline Result CheckStop(Where where = Where::Here()) {
  return IsStop() ? MakeResult(Kind::Stopped, Module::Merge, where) : kOk;
}

}  // namespace fenwock
