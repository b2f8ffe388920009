// The time of a Torvel merge by hard link, against the plain file work that it amounts to: `cp -al`
// of the full version's data folder, then `rm -r` of the original, on the same file system. The
// chain is a full version of 100,000 small files in 100 folders and an incremental version that
// changes one file in a hundred. Prints "case, our seconds, reference seconds, bar" as one line of
// tab-separated fields, each time the median of three runs; fails when the ratio is over the bar.
//
// Usage: torvel_bench SCRATCH_FOLDER (made if missing; emptied before and after each run)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Child.h"
#include "support/Torvel/TorvelChain.h"

namespace {

namespace fs = std::filesystem;
using fenwock::test::FileSet;
using fenwock::test::TorvelChainWriter;
using fenwock::test::TorvelKind;

bool Run(const std::vector<std::string>& arguments) {
  return fenwock::bench::Run(arguments).has_value();
}

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kRuns = 3;
constexpr double kBar = 2.0;

std::string CatalogPath(int nFolder, int nFile) {
  return "C:\\Data\\Folder" + std::to_string(nFolder) + "\\file" + std::to_string(nFile) + ".txt";
}

// Every `nStep`th file of each folder, with contents that name the version.
FileSet Files(int nStep, const std::string& version) {
  FileSet files;
  for (int nFolder = 0; nFolder < kFolders; ++nFolder) {
    for (int nFile = 0; nFile < kFilesPerFolder; nFile += nStep) {
      files.emplace(CatalogPath(nFolder, nFile), version + " of " + CatalogPath(nFolder, nFile));
    }
  }
  return files;
}

size_t FileCount(const fs::path& folder) {
  return static_cast<size_t>(
      std::count_if(fs::recursive_directory_iterator(folder), {},
                    [](const auto& entry) { return entry.is_regular_file(); }));
}

// The median time of the timed step over fresh scratch contents that `prepare` writes; the check
// sees the result of each run. Returns a negative time when a step or a check fails.
double Median(const fs::path& scratch, const std::function<void()>& prepare,
              const std::function<bool()>& timed, const std::function<bool()>& check) {
  std::vector<double> seconds;
  for (int nRun = 0; nRun < kRuns; ++nRun) {
    fs::remove_all(scratch);
    prepare();
    sync();
    const auto start = std::chrono::steady_clock::now();
    const bool bDone = timed();
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!bDone || !check()) return -1;
  }
  fs::remove_all(scratch);
  std::sort(seconds.begin(), seconds.end());
  return seconds[kRuns / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: torvel_bench SCRATCH_FOLDER\n");
    return 2;
  }
  const fs::path scratch = fs::absolute(argv[1]) / "torvel";
  const std::string host =
      (fs::canonical("/proc/self/exe").parent_path() / "fenwock-host").string();
  const FileSet full = Files(1, "full");
  const size_t nFiles = full.size();
  fs::path begin, end;

  const double dOurs = Median(
      scratch,
      [&] {
        TorvelChainWriter chain(scratch, "Bench");
        begin = chain.AddVersion(TorvelKind::Full, full);
        end = chain.AddVersion(TorvelKind::Incremental, Files(100, "incremental"));
      },
      [&] {
        return Run({host, "merge", "--kind", "file", "--begin", begin, "--end", end, "--quiet"});
      },
      [&] {
        // One version is left, and its data folder holds every file of the chain.
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(scratch)) left.push_back(entry.path());
        std::sort(left.begin(), left.end());
        return left.size() == 2 && left[1] == fs::path(left[0]).replace_extension(".tvd") &&
               FileCount(left[0]) == nFiles;
      });

  const fs::path copy = scratch / "copy";
  fs::path data;
  const double dReference = Median(
      scratch,
      [&] {
        TorvelChainWriter chain(scratch, "Bench");
        data = chain.AddVersion(TorvelKind::Full, full).replace_extension();
      },
      [&] {
        return Run({"cp", "-al", data, copy}) && Run({"rm", "-r", data});
      },
      [&] { return !fs::exists(data) && FileCount(copy) == nFiles; });

  if (dOurs < 0 || dReference < 0) {
    std::fprintf(stderr, "torvel_bench: a run failed (%s)\n", dOurs < 0 ? "merge" : "reference");
    return 1;
  }
  std::printf("torvel merge, %zu files\t%.3f\t%.3f\t%.1f\n", nFiles, dOurs, dReference, kBar);
  return dOurs <= kBar * dReference ? 0 : 1;
}
