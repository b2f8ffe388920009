// The check before a file-image merge changes anything: every header and trailer of the chain.
#pragma once

#include "Interfaces/Result.h"

namespace fenwock {

// Kind::InvalidData, logged with the file and the field, when the chain's records disagree.
Result CheckFileChain();

}  // namespace fenwock
