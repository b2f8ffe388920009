// QX.INIT in the image folder: the task record, saved before any image changes.
#pragma once

#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Include/NetPathAccess.h"

namespace fenwock {

Presence ProbeMergeInfo();
inline bool IsMergeInfoExist() { return ProbeMergeInfo() == Presence::Present; }

// On success the file is on the disk, and sealed as a journal is; its seal names a new merge, which
// the merge's other work files are sealed for (JournalSeal.h), so it comes before them. It holds
// neither the password nor the user token: the scrambling is no protection, and no recovery needs
// them.
[[nodiscard]] bool DumpMergeInfo(const QX_FENWOCK_INFO_SAVE& task);

// A recovery acts on the record's ranges and numbers, so one bad byte of it would restore the
// wrong images or delete the wrong files: the record must agree with its seal, or the recovery
// refuses with Kind::InvalidData. The merge that the seal names is then the one whose files the
// recovery believes.
[[nodiscard]] Result RequireMergeInfoSeal();

// Keeps the record's password and user token. On failure the record is unchanged.
[[nodiscard]] bool LoadMergeInfo(QX_FENWOCK_INFO_SAVE& task);

// Deletes QX.INIT with its seal and, unless it stays, QX.IMG.
void DeleteMergeInfoFiles();

}  // namespace fenwock
