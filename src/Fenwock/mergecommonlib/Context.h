// The life of the context singletons as a whole.
#pragma once

namespace fenwock {

void CreateAllSingletons();

// A temporary folder that cannot be made only shows when a file in it is asked for.
void InitAllSingletons();

// Keeps the task, the folder, the progress record and the stop flag until the next Init.
void UninitAllSingletons();

// Forgets what one run of a merger or a recovery has worked out; the list and the plan stay.
void ResetMergerState();

// Forgets all of the previous merge or recovery call, so that nothing of it reaches the next.
void ResetCallState();

}  // namespace fenwock
