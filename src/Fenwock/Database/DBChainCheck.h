// The check before a database merge, for callers that need none of the format.
#pragma once

#include "Interfaces/Result.h"

namespace fenwock {

// Kind::InvalidData, logged with the file and the field, when the chain's records disagree.
Result CheckDBChain();

}  // namespace fenwock
