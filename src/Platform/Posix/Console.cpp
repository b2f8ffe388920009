#include "Platform/Console.h"

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "Platform/Posix/Backend.h"
#include "Platform/Text.h"

namespace fenwock::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

// ".." is left to the system, since it means something else after a link.
WString FromNativePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path tidy;
  for (const std::filesystem::path& part : std::filesystem::absolute(path, error)) {
    if (part != ".") tidy /= part;
  }
  return posix::FromNative(tidy);
}

std::string ToNativePath(WStringView path) { return posix::ToNative(path).value_or(ToUtf8(path)); }

bool IsTerminal(Stream stream) {
  return isatty(stream == Stream::Input    ? STDIN_FILENO
                : stream == Stream::Output ? STDOUT_FILENO
                                           : STDERR_FILENO) != 0;
}

void OnInterrupt(std::function<void()> handler) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A reader of our output that goes away must not end a merge half-way either.
  std::signal(SIGPIPE, SIG_IGN);

  std::thread([signals, handler = std::move(handler)] {
    for (int nSignal = 0; sigwait(&signals, &nSignal) == 0;) handler();
  }).detach();
}

}  // namespace fenwock::platform
