// The mergers of the image families, as the front reaches them. Each takes the task record of the
// context, reads all else through the context, and returns 0 or the failure.
#pragma once

#include "Interfaces/Harnop.h"

namespace fenwock {

// Kinds 2 and 3 of a Torvel chain: consolidates the newest version, deletes the older ones, and
// undoes it all before it returns when it fails.
Result MergeTorvelChain();
Result UndoTorvelMerge();

// The file-image and database mergers, by the task's image kind. Kind::NotSupported for others.
Result MergeByKind();

// The check before a merge of file or database images, for a plan that deletes versions with no
// merger to run it: an end that its head takes for a full or a differential version leaves the
// versions below it to go. kOk for other kinds, whose mergers read their chains themselves.
Result CheckChainByKind();

// Rolls back or finishes the interrupted merge whose task record is loaded.
Result RecoverByKind(IQxFenwockr* pHarnop);

}  // namespace fenwock
