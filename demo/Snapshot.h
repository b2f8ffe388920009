// What every version of a chain restores, kept in a text file, and compared with the chain as it is
// later: untouched, or with a range of its versions merged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fenwock::demo {

// The chain's kind: normal file images.
inline constexpr uint32_t kKind = 2;

// Fails, saying why, when a version of the chain does not read back whole.
int SaveSnapshot(const std::filesystem::path& folder, const std::filesystem::path& file);

// Prints what each version restores and whether the chain is as the snapshot expects: untouched
// when nBegin is 0, else with the snapshot's versions nBegin..nEnd (counted from 1) folded into
// one; bOrUntouched accepts an untouched chain, too. 0 when it is, 1 when not, 2 for a bad range.
int CheckSnapshot(const std::filesystem::path& folder, const std::filesystem::path& file,
                  size_t nBegin, size_t nEnd, bool bOrUntouched);

}  // namespace fenwock::demo
