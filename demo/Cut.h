// A program killed at a known point of its merge.
#pragma once

#include <filesystem>
#include <vector>

namespace fenwock::demo {

// Runs the program and kills it with SIGKILL the moment the phase file in the folder holds nPhase
// or a later phase. 0 when it was killed so, 1 when it ended before, 2 when it could not be run;
// also 2 when the folder holds a phase file already, which would be taken for the program's.
int CutAtPhase(const std::filesystem::path& folder, int nPhase, std::vector<char*> command);

}  // namespace fenwock::demo
