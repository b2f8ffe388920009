#include "Cut.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace fenwock::demo {
namespace {

namespace fs = std::filesystem;

// The first byte of the phase file, or 0 while there is none.
int PhaseIn(const fs::path& folder) {
  std::ifstream file(folder / "QX.Track", std::ios::binary);
  const int nByte = file.get();
  return nByte == EOF ? 0 : nByte;
}

}  // namespace

// The folder is watched before the program starts, so that no write of the phase file goes unseen:
// the kill follows the write that the watch reports, not a later look at the folder.
int CutAtPhase(const fs::path& folder, int nPhase, std::vector<char*> command) {
  if (PhaseIn(folder) != 0) {
    std::fprintf(stderr, "demo_chain: %s holds a phase file already\n", folder.c_str());
    return 2;
  }
  const int nWatch = inotify_init1(IN_CLOEXEC);
  if (nWatch < 0 || inotify_add_watch(nWatch, folder.c_str(), IN_MODIFY | IN_CREATE) < 0) {
    std::perror("demo_chain: inotify");
    return 2;
  }
  command.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(command[0], command.data());
    _exit(127);
  }
  alignas(inotify_event) char events[4096];
  bool bWatchFailed = false;
  while (!bWatchFailed && PhaseIn(folder) < nPhase) {
    int nStatus = 0;
    if (waitpid(pid, &nStatus, WNOHANG) == pid) {
      std::fprintf(stderr, "demo_chain: the program ended before phase %d\n", nPhase);
      return 1;
    }
    // A short wait, so that a program that ends without writing the phase is noticed.
    timeval timeout{0, 100000};
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(nWatch, &ready);
    bWatchFailed = select(nWatch + 1, &ready, nullptr, nullptr, &timeout) > 0 &&
                   read(nWatch, events, sizeof events) < 0;
  }
  kill(pid, SIGKILL);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  if (bWatchFailed) {
    std::fprintf(stderr, "demo_chain: the watch of %s failed\n", folder.c_str());
    return 2;
  }
  return WIFSIGNALED(nStatus) ? 0 : 1;
}

}  // namespace fenwock::demo
