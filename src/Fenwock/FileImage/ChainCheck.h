// The check before a file-image merge, for callers that need none of the format.
#pragma once

#include "Interfaces/Result.h"

namespace fenwock {

// Kind::InvalidData, logged with the file and the field, when the chain's records disagree.
Result CheckFileChain();

}  // namespace fenwock
