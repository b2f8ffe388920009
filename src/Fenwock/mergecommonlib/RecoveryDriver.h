// The recovery that the file-image and the database merge share: up to Phase::RenameOld a merge is
// rolled back, after it finished. Every step can be repeated, so a recovery that is itself cut
// short simply starts again from the phase in the file.
#pragma once

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/JournalCheck.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/TaskRecord.h"

namespace fenwock {

// What differs between the formats. When a step succeeds, all that it wrote is on the disk.
class IRollBackSteps {
 public:
  // Reads the chain's saved records. Called once, and only if later images were to be updated.
  virtual Result GetAllBlocksList() = 0;

  // Each gets the files of its range, oldest first, and puts back those that the merge changed.
  virtual Result RecoveryImgFilesInDiffrentList(std::span<const _tagImgNameInfo> files) = 0;
  virtual Result RecoveryImgFilesInSameList(std::span<const _tagImgNameInfo> files) = 0;

  // For the check before the first write: the saved records, read as GetAllBlocksList reads them,
  // and the journals of the images of these files that the roll-back would write back.
  virtual Result ReadJournalFacts(std::span<const _tagImgNameInfo> files, JournalFacts& facts) = 0;
  // How the heads of the format's files read, and which journals an image needs.
  virtual IChainFileFacts& HeadFormat() = 0;
  virtual NeededJournals Needed() const = 0;

 protected:
  ~IRollBackSteps() = default;
};

// Whether a phase file that is missing or names no phase is the end of a merge or a damaged one:
// while a merge's journals or its files set aside are there, it cannot be believed, and nothing is
// to be taken for stale.
bool IsPhaseFileUnbelievable();

// Whether the task file is gone while the work folder still holds a merge's journals. A merge
// writes its task file before its first journal and deletes it after its last, so that is damage,
// not the end of a merge: the chain may be half changed, and nothing is to be taken for stale, nor
// can anything be rolled back or finished.
bool IsTaskFileLost();

// Needs the names of QX.IMG in the merge cache. A failure is noted in the log and leaves every file
// that another attempt needs; `readFailure` is its kind when the phase or rename file is
// unreadable.
Result RunRecovery(const QX_FENWOCK_INFO_SAVE& task, IRollBackSteps& steps, Kind readFailure);

}  // namespace fenwock
