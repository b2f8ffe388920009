// The built-in LZ codec of compression method 1. The block format is in docs/lz-format.md.
#pragma once

#include <optional>

#include "Interfaces/Types.h"

namespace fenwock {

// The block's length; nothing when the input is empty or the block does not fit.
std::optional<size_t> LzCompress(ConstBytes plain, Bytes block);

// The plain length; nothing for a damaged block, or one that does not fit. Safe on any bytes.
std::optional<size_t> LzDecompress(ConstBytes block, Bytes plain);

}  // namespace fenwock
