// What the benchmarks share: starting a program and timing it, and copying a file the way that the
// benchmarks compare against.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fenwock::bench {

struct ChildRun {
  double dSeconds = 0;
  double dPeakMiB = 0;  // the largest resident size that the program reached; 0 when not asked
};

// Runs the program with its output dropped and waits for it; nothing when it does not exit with 0.
// With a file for it, the peak is GNU time's: a child of this process starts out with its pages.
std::optional<ChildRun> Run(const std::vector<std::string>& arguments,
                            const std::filesystem::path& peakFile = {});

// The time of `dd bs=4M conv=fsync` from one file into a new one; nothing when it fails.
std::optional<double> CopySeconds(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// Puts what was written to the file on the disk; false when it cannot. Unlike sync(), it does not
// wait for what other programs wrote.
bool Flush(const std::filesystem::path& path);

// Whether the system's caches can be dropped: only root may.
bool CanDropCaches();

// Writes back what is dirty and drops the system's clean pages, so that what comes next reads from
// the disk; false when it cannot.
bool DropCaches();

// The middle one; the list may not be empty.
double Median(std::vector<double> values);

}  // namespace fenwock::bench
