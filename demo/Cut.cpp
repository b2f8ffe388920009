#include "Cut.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// The folder is watched before the program starts, so that no write of the phase file goes unseen:
// the action follows the write that the watch reports, not a later look at the folder. 0 once the
// action ran, 1 when the program ended before the phase, 2 when it could not be run; nStatus is
// then the program's status from waitpid.
int AtPhase(const fs::path& folder, int nPhase, std::vector<char*> command,
            const std::function<void(pid_t)>& act, int& nStatus) {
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
  if (bWatchFailed) {
    kill(pid, SIGKILL);
    waitpid(pid, &nStatus, 0);
    std::fprintf(stderr, "demo_chain: the watch of %s failed\n", folder.c_str());
    return 2;
  }
  act(pid);
  waitpid(pid, &nStatus, 0);
  return 0;
}

}  // namespace

int CutAtPhase(const fs::path& folder, int nPhase, std::vector<char*> command) {
  int nStatus = 0;
  const int nResult = AtPhase(
      folder, nPhase, std::move(command), [](pid_t pid) { kill(pid, SIGKILL); }, nStatus);
  if (nResult != 0) return nResult;
  return WIFSIGNALED(nStatus) ? 0 : 1;
}

int HoldAtPhase(const fs::path& folder, int nPhase, const char* szMeanwhile,
                std::vector<char*> command) {
  bool bDone = false;
  int nStatus = 0;
  const int nResult = AtPhase(
      folder, nPhase, std::move(command),
      [&](pid_t pid) {
        kill(pid, SIGSTOP);
        bDone = std::system(szMeanwhile) == 0;
        kill(pid, SIGCONT);
      },
      nStatus);
  if (nResult == 2) return 126;
  if (nResult == 1 || !bDone) return 125;
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 126;
}

}  // namespace fenwock::demo
