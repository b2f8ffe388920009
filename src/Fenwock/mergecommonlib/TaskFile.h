// QX.INIT in the image folder: the task record, saved before any image changes.
#pragma once

#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Include/NetPathAccess.h"

namespace fenwock {

Presence ProbeMergeInfo();
inline bool IsMergeInfoExist() { return ProbeMergeInfo() == Presence::Present; }

// On success the file is on the disk. It holds neither the password nor the user token: the
// scrambling is no protection, and no recovery needs them.
[[nodiscard]] bool DumpMergeInfo(const QX_FENWOCK_INFO_SAVE& task);

// Keeps the record's password and user token. On failure the record is unchanged.
[[nodiscard]] bool LoadMergeInfo(QX_FENWOCK_INFO_SAVE& task);

// Deletes QX.INIT and, unless it stays, QX.IMG.
void DeleteMergeInfoFiles();

}  // namespace fenwock
