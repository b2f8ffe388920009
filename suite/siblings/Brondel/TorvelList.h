// How the image-file service lists a Torvel chain: one ".tvd" file for each version, found by the
// chain identity in its header like every other chain, and marked as Torvel.
#pragma once

#include <optional>
#include <vector>

#include "Interfaces/Brondel.h"

namespace fenwock::suite {

// Whether the file begins with a Torvel header.
bool IsTorvelImage(const WString& path);

// Newest first. Nothing when a Torvel file of the folder cannot be read, has a wrong header
// checksum or an unknown version kind, or when a version other than the newest does not end with
// its header copy.
std::optional<std::vector<_tagImgListItem>> ListTorvelChain(const WString& path);

}  // namespace fenwock::suite
