/*
 * Runs other programs as timed child processes and controls what the system's cache holds between
 * them. Run is the base: it forks, waits, and turns a failed start, a signal or a non-zero exit
 * into an empty result. CopySeconds builds on it with dd.
 */
#include "Child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fenwock::bench {

std::optional<ChildRun> Run(const std::vector<std::string>& arguments,
                            const std::filesystem::path& peakFile) {
  std::vector<std::string> command;
  if (!peakFile.empty()) command = {"/usr/bin/time", "-f", "%M", "-o", peakFile.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // These pointers refer to the strings in `command`, which must stay unchanged until the exec.
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int nStatus = 0;
  if (pid <= 0 || waitpid(pid, &nStatus, 0) != pid) return std::nullopt;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) return std::nullopt;
  ChildRun run{elapsed.count(), 0};
  if (!peakFile.empty()) {
    // The last line holds the peak in KiB.
    std::ifstream stream(peakFile);
    // Each line overwrites the one before, so the last one counts: 2048 gives 2 MiB.
    for (std::string line; std::getline(stream, line);)
      run.dPeakMiB = std::atof(line.c_str()) / 1024;
    std::filesystem::remove(peakFile);
  }
  return run;
}

std::optional<double> CopySeconds(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  const std::optional<ChildRun> run =
      Run({"dd", "if=" + from.string(), "of=" + to.string(), "bs=4M", "conv=fsync", "status=none"});
  std::filesystem::remove(to);
  if (!run) return std::nullopt;
  return run->dSeconds;
}

bool Flush(const std::filesystem::path& path) {
  // Reading rights are enough, as fsync writes out the file's dirty pages whichever descriptor
  // wrote them.
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool bFlushed = fsync(fd) == 0;
  close(fd);
  return bFlushed;
}

namespace {
constexpr const char* kDropCaches = "/proc/sys/vm/drop_caches";
}  // namespace

bool CanDropCaches() { return geteuid() == 0 && access(kDropCaches, W_OK) == 0; }

bool DropCaches() {
  // The kernel drops only clean pages, so dirty ones must be written back first.
  sync();
  std::ofstream drop(kDropCaches);
  drop << "3\n";
  // Forces the write now, so that a refusal shows in the stream's state.
  drop.flush();
  return static_cast<bool>(drop);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // With an even count this is the upper middle: 1, 2, 3, 4 gives 3.
  return values[values.size() / 2];
}

}  // namespace fenwock::bench
