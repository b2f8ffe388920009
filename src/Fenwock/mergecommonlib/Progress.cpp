#include "Fenwock/mergecommonlib/Progress.h"

#include "Platform/System.h"

namespace fenwock {
namespace {

constexpr uint32_t kFirstPercent = 2;
constexpr uint32_t kLastPercentBeforeEnd = 98;

// A merge that ends at once is shown as having taken a moment.
constexpr uint32_t kBriefMs = 1000;
constexpr uint32_t kShownForBriefMs = 3000;

}  // namespace

void CMergeProgress::Begin() {
  const CAutoLock lock(m_lock);
  m_info = {.nPercent = kFirstPercent};
  m_counters = {.nStartTick = std::max(platform::TickCount(), 1U)};
}

void CMergeProgress::Clear() {
  const CAutoLock lock(m_lock);
  m_counters = {};
}

void CMergeProgress::SetRunning() {
  const CAutoLock lock(m_lock);
  m_info.nState = ProgressState::Running;
}

void CMergeProgress::SetTotal(uint64_t u64Total) {
  const CAutoLock lock(m_lock);
  m_counters.u64Total = u64Total;
}

void CMergeProgress::SetParts(uint64_t u64Data, uint64_t u64Same, uint64_t u64Diffrent) {
  const CAutoLock lock(m_lock);
  m_counters.u64Data = u64Data;
  m_counters.u64Same = u64Same;
  m_counters.u64Diffrent = u64Diffrent;
}

void CMergeProgress::SetDone(uint64_t u64Done) {
  const CAutoLock lock(m_lock);
  if (u64Done >= m_counters.u64Total) return;
  m_counters.u64Done = u64Done;
  RaiseToDone();
}

void CMergeProgress::Step() {
  const CAutoLock lock(m_lock);
  RaiseTo(m_info.nPercent + 1);
}

void CMergeProgress::Add(uint64_t u64Units, ProgressPart part) {
  const CAutoLock lock(m_lock);
  Counters& counters = m_counters;
  if (counters.u64Total == 0) return RaiseTo(m_info.nPercent + 1);

  const auto addWithin = [&](uint64_t u64From, uint64_t u64To) {
    counters.u64Done = std::min(std::max(counters.u64Done, u64From) + u64Units, u64To);
  };
  const uint64_t u64SameEnd = counters.u64Data + counters.u64Same;
  switch (part) {
    case ProgressPart::Data: addWithin(0, counters.u64Data); break;
    case ProgressPart::SameList: addWithin(counters.u64Data, u64SameEnd); break;
    case ProgressPart::DiffrentList: addWithin(u64SameEnd, counters.u64Total); break;
    default: addWithin(0, UINT64_MAX);
  }
  RaiseToDone();
}

void CMergeProgress::Finish(Result result) {
  const CAutoLock lock(m_lock);
  m_info.nResult = result;
  m_info.nState = ProgressState::Finished;
  m_info.nPercent = 100;
}

_tagProgressInfo CMergeProgress::Get() {
  const CAutoLock lock(m_lock);
  m_info.nElapsedMs = platform::TickCount() - m_counters.nStartTick;
  if (m_info.nState == ProgressState::Finished && m_info.nElapsedMs < kBriefMs) {
    m_info.nElapsedMs = kShownForBriefMs;
  }
  return m_info;
}

void CMergeProgress::RaiseTo(uint64_t u64Percent) {
  const auto nPercent =
      static_cast<uint32_t>(std::min<uint64_t>(u64Percent, kLastPercentBeforeEnd));
  m_info.nPercent = std::max(m_info.nPercent, nPercent);
}

void CMergeProgress::RaiseToDone() { RaiseTo(m_counters.u64Done * 100 / m_counters.u64Total); }

void RestartMergeProgress() {
  OrZero<CMergeProgress>([](auto& progress) { progress.Begin(); });
}

void SetMergeProgressDone(uint64_t u64Done) {
  OrZero<CMergeProgress>([&](auto& progress) { progress.SetDone(u64Done); });
}

void AddMergeProgress(uint64_t u64Units, ProgressPart part) {
  OrZero<CMergeProgress>([&](auto& progress) { progress.Add(u64Units, part); });
}

void StepMergeProgress() {
  OrZero<CMergeProgress>([](auto& progress) { progress.Step(); });
}

void FinishMergeProgress(Result result) {
  OrZero<CMergeProgress>([&](auto& progress) { progress.Finish(result); });
}

bool GetMergeProgress(_tagProgressInfo& info) {
  return OrZero<CMergeProgress>([&](auto& progress) {
    info = progress.Get();
    return true;
  });
}

void SetStop(bool bStop) {
  OrZero<CStopFlag>([&](auto& flag) { flag.bStop = bStop; });
}

bool IsStop() {
  return OrZero<CStopFlag>([](auto& flag) { return flag.bStop.load(); });
}

}  // namespace fenwock
