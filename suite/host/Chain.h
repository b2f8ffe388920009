// The files of a chain as the suite's image-file service lists them, for the host's own words
// about a merge that could not run.
#pragma once

#include <optional>
#include <vector>

#include "Interfaces/Brondel.h"

namespace fenwock::host {

// Newest file first; nothing when the service is missing or does not know the file.
std::optional<std::vector<_tagImgListItem>> ListChain(const WString& anyFile);

// How many versions the list holds.
size_t CountVersions(const std::vector<_tagImgListItem>& list);

// The bytes of the files of the versions from the oldest to the given one, both included.
uint64_t BytesUpTo(const std::vector<_tagImgListItem>& list, uint32_t nNewestVersion,
                   uint32_t nOldestVersion = 0);

}  // namespace fenwock::host
