#include "Cut.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace fenwock::demo {
namespace {

namespace fs = std::filesystem;

// The first byte of the phase file, or 0 while there is none.
int PhaseIn(const fs::path& folder) {
  std::ifstream file(folder / "QX.Track", std::ios::binary);
  const int nByte = file.get();
  return nByte == EOF ? 0 : nByte;
}

// Whether another process holds the lock that the library takes on the folder: the first byte
// of QX.Lock. Asked without taking it.
bool IsLocked(const fs::path& folder) {
  const int fd = open((folder / "QX.Lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = 1;
  const bool bLocked = fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  close(fd);
  return bLocked;
}

// What each file and folder under the folder is: its size and the time of its last change.
using Listing = std::map<fs::path, std::pair<uintmax_t, fs::file_time_type>>;

Listing ListingOf(const fs::path& folder) {
  Listing listing;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    listing[entry.path()] = {entry.is_regular_file() ? entry.file_size() : 0,
                             entry.last_write_time()};
  }
  return listing;
}

// With bQuiet what the program writes goes to standard error, so that standard output holds only
// what this tool says.
pid_t Start(std::vector<char*> command, bool bQuiet) {
  command.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (bQuiet) dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(command[0], command.data());
    _exit(127);
  }
  return pid;
}

int StatusOf(int nStatus) { return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128; }

// A program run while its folder is watched. The watch begins before the program, so that no
// change goes unseen: what follows acts on the change that the watch reports, not on a later look
// at the folder.
class WatchedRun {
 public:
  WatchedRun(const fs::path& folder, const std::vector<char*>& command, bool bQuiet) {
    m_nWatch = inotify_init1(IN_CLOEXEC);
    if (m_nWatch < 0 ||
        inotify_add_watch(m_nWatch, folder.c_str(), IN_MODIFY | IN_CREATE | IN_OPEN) < 0) {
      std::perror("demo_chain: inotify");
      return;
    }
    m_pid = Start(command, bQuiet);
  }
  WatchedRun(const WatchedRun&) = delete;
  WatchedRun& operator=(const WatchedRun&) = delete;
  ~WatchedRun() {
    if (m_nWatch >= 0) close(m_nWatch);
    if (m_pid > 0 && !m_bEnded) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &m_nStatus, 0);
    }
  }

  pid_t Pid() const { return m_pid; }

  // True once the folder is as asked, false when the program ended before or the watch failed.
  bool WaitFor(const std::function<bool()>& reached) {
    if (m_pid <= 0) return false;
    alignas(inotify_event) char events[4096];
    while (!reached()) {
      if (waitpid(m_pid, &m_nStatus, WNOHANG) == m_pid) {
        m_bEnded = true;
        return false;
      }
      // A short wait, so that a program that ends without the change is noticed.
      timeval timeout{0, 10000};
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(m_nWatch, &ready);
      if (select(m_nWatch + 1, &ready, nullptr, nullptr, &timeout) > 0 &&
          read(m_nWatch, events, sizeof events) < 0) {
        std::perror("demo_chain: the watch failed");
        return false;
      }
    }
    return true;
  }

  // A program that ended before a stop reached it has ended; it is not held.
  void Signal(int nSignal) {
    kill(m_pid, nSignal);
    if (nSignal == SIGSTOP && waitpid(m_pid, &m_nStatus, WUNTRACED) == m_pid) {
      m_bEnded = !WIFSTOPPED(m_nStatus);
    }
  }

  // Its exit status, or 128 for a signal.
  int Wait() {
    if (!m_bEnded) waitpid(m_pid, &m_nStatus, 0);
    m_bEnded = true;
    return StatusOf(m_nStatus);
  }
  bool WasKilled() const { return m_bEnded && WIFSIGNALED(m_nStatus); }
  bool Ended() const { return m_bEnded; }

 private:
  int m_nWatch = -1;
  pid_t m_pid = -1;
  int m_nStatus = 0;
  bool m_bEnded = false;
};

}  // namespace

int CutAtPhase(const fs::path& folder, int nPhase, std::vector<char*> command) {
  if (PhaseIn(folder) != 0) {
    std::fprintf(stderr, "demo_chain: %s holds a phase file already\n", folder.c_str());
    return 2;
  }
  WatchedRun run(folder, command, false);
  if (!run.WaitFor([&] { return PhaseIn(folder) >= nPhase; })) {
    if (!run.Ended()) return 2;
    std::fprintf(stderr, "demo_chain: the program ended before phase %d\n", nPhase);
    return 1;
  }
  run.Signal(SIGKILL);
  run.Wait();
  return run.WasKilled() ? 0 : 1;
}

int HoldAtPhase(const fs::path& folder, int nPhase, const char* szMeanwhile,
                std::vector<char*> command) {
  if (PhaseIn(folder) != 0) {
    std::fprintf(stderr, "demo_chain: %s holds a phase file already\n", folder.c_str());
    return 126;
  }
  WatchedRun run(folder, command, false);
  if (!run.WaitFor([&] { return PhaseIn(folder) >= nPhase; })) {
    if (!run.Ended()) return 126;
    std::fprintf(stderr, "demo_chain: the program ended before phase %d\n", nPhase);
    return 125;
  }
  run.Signal(SIGSTOP);
  const bool bDone = std::system(szMeanwhile) == 0;
  run.Signal(SIGCONT);
  const int nExit = run.Wait();
  if (!bDone) return 125;
  return run.WasKilled() ? 126 : nExit;
}

int MeetAt(const fs::path& folder, const std::string& point, std::vector<char*> first,
           std::vector<char*> second) {
  std::function<bool()> reached;
  if (point == "task") {
    reached = [&] { return fs::exists(folder / "QX.INIT"); };
  } else if (point == "locked") {
    reached = [&] { return IsLocked(folder); };
  } else {
    const int nPhase = std::atoi(point.c_str());
    if (nPhase < 1 || PhaseIn(folder) != 0) return 2;
    reached = [&, nPhase] { return PhaseIn(folder) >= nPhase; };
  }
  WatchedRun run(folder, first, true);
  for (;;) {
    if (!run.WaitFor(reached)) {
      if (!run.Ended()) return 2;
      std::fprintf(stderr, "demo_chain: the first program ended before %s\n", point.c_str());
      return 1;
    }
    run.Signal(SIGSTOP);
    if (run.Ended()) {
      std::fprintf(stderr, "demo_chain: the first program ended at %s\n", point.c_str());
      return 1;
    }
    // A program may take the lock more than once, and lets it go before it ends: it is held at a
    // time when it holds it.
    if (IsLocked(folder)) break;
    run.Signal(SIGCONT);
  }

  const Listing before = ListingOf(folder);
  int nSecond = 127 << 8;
  const pid_t secondPid = Start(second, true);
  if (secondPid > 0 && waitpid(secondPid, &nSecond, 0) != secondPid) nSecond = 127 << 8;
  const bool bChanged = ListingOf(folder) != before;

  run.Signal(SIGCONT);
  const int nFirst = run.Wait();
  std::printf("first %d second %d %s\n", nFirst, StatusOf(nSecond),
              bChanged ? "changed" : "unchanged");
  return 0;
}

}  // namespace fenwock::demo
