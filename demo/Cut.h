// A program killed, or held while another runs, at a known point of its merge.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fenwock::demo {

// Runs the program and kills it with SIGKILL the moment the phase file in the folder holds nPhase
// or a later phase. 0 when it was killed so, 1 when it ended before, 2 when it could not be run;
// also 2 when the folder holds a phase file already, which would be taken for the program's.
int CutAtPhase(const std::filesystem::path& folder, int nPhase, std::vector<char*> command);

// Runs the first program and stops it (SIGSTOP) the moment the folder reaches the point: "task"
// when the task file is there, "locked" when the folder's lock is held, or a phase; then runs the
// second program to its end, and lets the first go on to its own. Prints "first N second M" with
// their exit statuses, and "changed" or "unchanged": whether the second changed anything in the
// folder. 0 when all of that ran, 1 when the first ended before the point, 2 when it could not.
int MeetAt(const std::filesystem::path& folder, const std::string& point, std::vector<char*> first,
           std::vector<char*> second);

// Runs the program, stops it (SIGSTOP) the moment the phase file holds nPhase or a later phase,
// runs the shell command meanwhile, then lets the program go on. The program's exit status; 125
// when it ended before the phase or the command failed, 126 when it could not be run.
int HoldAtPhase(const std::filesystem::path& folder, int nPhase, const char* szMeanwhile,
                std::vector<char*> command);

}  // namespace fenwock::demo
