// The check before a database merge changes anything: every head and tail of the chain.
#pragma once

#include "Interfaces/Result.h"

namespace fenwock {

// Kind::InvalidData, logged with the file and the field, when the chain's records disagree.
Result CheckDBChain();

}  // namespace fenwock
