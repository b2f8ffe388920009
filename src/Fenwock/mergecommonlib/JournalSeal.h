// Seals of the work files that a recovery writes back into images. A journal is our own file, but
// a recovery that wrote back a journal cut short, changed or of another merge would destroy what it
// is meant to restore. So once a journal is whole and on the disk, and before the change that it
// protects, its length and checksum go into a seal beside it ("<journal>.SL"); a recovery checks
// the seal before it writes anything back, and refuses on any disagreement.
//
// The seal is written after its journal, so a journal without one was never followed by its
// change: where the format lets a recovery skip such a journal, it does; where the change may have
// begun (the image's status file exists), a missing seal is damage.
//
// A seal also names the merge that wrote its file. Each merge takes a new identity as its task
// file is sealed, and a recovery takes it from that seal: so a file that is whole and sealed, but
// of another merge (an earlier one of the folder, or one of a twin of the folder merged apart),
// disagrees with its seal here. The task file is the one work file that every recovery reads
// first.
#pragma once

#include <set>

#include "Include/NetPathAccess.h"
#include "Interfaces/Result.h"

namespace fenwock {

inline constexpr WStringView kSealExt = u".SL";

// A merge begins, whose task file is about to be sealed: every seal that this process writes from
// now on names it.
void BeginMergeSeals();

// Reads the journal, which must be flushed, and writes its seal, which names the merge that this
// process writes or recovers; on success the seal is on the disk. Kind::ReadFailed,
// Kind::CreateFailed or Kind::WriteFailed.
Result SealJournal(WStringView journal);

enum class SealState { Sealed, Unsealed };

// Sealed when the seal is there and agrees with the journal and names the merge of this process;
// Unsealed when there is no seal. A seal that disagrees with its journal, that names another merge,
// or that cannot be read, is Kind::InvalidData with a log line that names the file and the field.
Result CheckJournalSeal(WStringView journal, SealState& state);

// The same for a journal that has to be sealed: Unsealed is Kind::InvalidData too.
Result RequireJournalSeal(WStringView journal);

// The same for a task file, whose seal names the merge: from here on this process recovers that
// merge, and the seals of its other files must name it too.
Result RequireTaskSeal(WStringView taskFile);

// CheckJournalSeal for the first work file of a merge that keeps no task file of its own: a seal
// that agrees with it names the merge, as a task file's does.
Result AdoptJournalSeal(WStringView journal, SealState& state);

// Deletes the seal of a journal that goes; a missing seal counts as deleted.
void DeleteJournalSeal(WStringView journal);

// Before a journal is written again: a seal left over it would disagree with it after a crash, so
// it must be gone. Kind::DeleteFailed when it is still there, or may be.
[[nodiscard]] Result UnsealJournal(WStringView journal);

// The journals of an image, n.TIL, n.IEX and n.DIR, that exist: sealed before its status file.
Result SealImgJournals(uint32_t nImgNo);

// Which of an image's journals must be there once its status file exists.
enum class NeededJournals {
  All,               // the tail, the table's and the index's
  TailAndBothOrNone  // the tail; the other two together or not at all
};

// The numbers of the images whose status file or journals are in the work folder, whatever image
// the task names. Kind::ListingFailed when that cannot be told.
Result ListJournalledImgs(std::set<uint32_t>& numbers);

// Deletes the image's status file, then each journal's seal and the journal, once a roll-back has
// put the image back. Whatever a cut leaves of them is a journal that protects no change.
Result DeleteImgJournals(uint32_t nImgNo);

// Before a roll-back writes anything back: each journal of the image that exists agrees with its
// seal; once its status file exists, each has one, and those that the format needs are there.
Result CheckImgJournals(uint32_t nImgNo, NeededJournals needed);

}  // namespace fenwock
