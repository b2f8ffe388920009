// The merge of a Torvel chain and its undo, as the merge front and the recovery front call them.
// Each call builds one merger, runs it and destroys it; nothing of it outlives the call.
#pragma once

#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "Include/NetPathAccess.h"

namespace fenwock {

// Makes the newest version of the task's range self-contained, gives it its new name and header,
// and deletes the older versions of the range. After a failure the newest version's data folder
// may hold files brought in from older versions; the work folder then lists them for the undo.
Result RunTorvelMerge(QX_FENWOCK_INFO_SAVE* pTask);

// Removes the files that a failed merge of this process brought in, and the work folder. The task
// is not read: all that the undo needs lies in the work folder of the image folder.
Result RunTorvelMergeRecovery(QX_FENWOCK_INFO_SAVE* pTask);

// Whether the work folder of the image folder holds what a Torvel merge records before it changes
// anything: then that merge has not ended, in this process or one that died, and the undo, or the
// finish, of RunTorvelMergeRecovery waits.
Presence ProbeTorvelMergeRecord();

}  // namespace fenwock
