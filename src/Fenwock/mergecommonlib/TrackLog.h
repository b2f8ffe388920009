// QX.Track: one byte that says which phase a merge has entered. docs/phases-and-journals.md tells
// what recovery makes of each.
#pragma once

#include <mutex>
#include <optional>

#include "Fenwock/mergecommonlib/Singleton.h"
#include "Include/NetPathAccess.h"

namespace fenwock {

enum class Phase : uint8_t {
  None = 0,  // the file is empty, or holds no phase
  MergeData = 1,
  UpdateSameList = 2,
  UpdateDiffrentList = 3,
  RenameOld = 4,
  RenameNew = 5,  // from here on a merge is finished rather than rolled back
  DeleteOld = 6,
  CleanWorkDir = 7,
  DeleteBefore = 8,
};

struct CEmptyLock {
  void lock() {}
  void unlock() {}
};

template <class Lock>
class CTrackLogT {
 public:
  // Makes this folder's file the one that the other calls mean. False when its path is too long.
  bool Locate(WStringView folder);
  void Forget();
  void Close();

  Presence Exists();
  bool Create();
  bool WriteStep(Phase phase);
  std::optional<Phase> ReadStep();
  bool Delete();

 private:
  Lock m_lock;
  WString m_path;
  platform::File m_file;
};

using CTrackLog = CTrackLogT<CEmptyLock>;
extern template class CTrackLogT<CEmptyLock>;

// These three also choose the file that the calls below mean.
[[nodiscard]] bool CreateTrackLog(WStringView folder);
Presence ProbeTrackLog(WStringView folder);
Presence ProbeRecoveryTrackLog(WStringView folder);  // the disk-image merger's, in the work folder

// The phase file of a folder, without making it the one that the calls above mean.
WString TrackLogPathIn(WStringView folder);

inline bool IsTrackLogExist(WStringView folder) {
  return ProbeTrackLog(folder) == Presence::Present;
}
inline bool IsRecoveryTrackLogExist(WStringView folder) {
  return ProbeRecoveryTrackLog(folder) == Presence::Present;
}

// On success the phase is on the disk, and so are all creates, moves and deletes before it. After
// a failure the file may hold either phase.
[[nodiscard]] inline bool WriteTrackStep(Phase phase) {
  return Instance<CTrackLog>().WriteStep(phase);
}

// WriteTrackStep as the first step of a phase.
inline Result EnterPhase(Phase phase, Where where = Where::Here()) {
  return WriteTrackStep(phase) ? kOk : MakeResult(Kind::WriteFailed, Module::Merge, where);
}

// Nothing when the file cannot be read.
inline std::optional<Phase> ReadMergeStep() { return Instance<CTrackLog>().ReadStep(); }
inline bool HasValidTrackStep() { return ReadMergeStep().value_or(Phase::None) != Phase::None; }

inline bool DeleteTrackLog() { return Instance<CTrackLog>().Delete(); }

}  // namespace fenwock
