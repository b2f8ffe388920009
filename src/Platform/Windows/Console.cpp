#include "Platform/Console.h"

#include <memory>

#include "Platform/Text.h"
#include "Platform/Windows/Backend.h"

namespace fenwock::platform {

using namespace windows;

namespace {

std::function<void()>& TheInterruptHandler() {
  static auto& handler = *new std::function<void()>;
  return handler;
}

// The system calls this on a thread of its own.
BOOL WINAPI OnConsoleEvent(DWORD nEvent) {
  if (nEvent != CTRL_C_EVENT && nEvent != CTRL_BREAK_EVENT && nEvent != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  TheInterruptHandler()();
  return TRUE;
}

}  // namespace

// The run-time's argv is in the local code page; the system's own command line is wide.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int nCount = 0;
  wchar_t** ppArguments = CommandLineToArgvW(GetCommandLineW(), &nCount);
  if (!ppArguments) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < nCount; ++i) arguments.push_back(ToUtf8(FromWide(ppArguments[i])));
  LocalFree(ppArguments);
  return arguments;
}

WString FromNativePath(const std::string& path) {
  const std::wstring relative = Wide(FromUtf8(path));
  const auto absolute = ReadText([&relative](wchar_t* szBuffer, DWORD nCapacity) {
    return GetFullPathNameW(relative.c_str(), nCapacity, szBuffer, nullptr);
  });
  return absolute ? FromWide(*absolute) : FromUtf8(path);
}

std::string ToNativePath(WStringView path) { return ToUtf8(path); }

bool IsTerminal(Stream stream) {
  const DWORD nHandle = stream == Stream::Input    ? STD_INPUT_HANDLE
                        : stream == Stream::Output ? STD_OUTPUT_HANDLE
                                                   : STD_ERROR_HANDLE;
  DWORD nMode = 0;
  return GetConsoleMode(GetStdHandle(nHandle), &nMode) != 0;
}

void OnInterrupt(std::function<void()> handler) {
  TheInterruptHandler() = std::move(handler);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace fenwock::platform
