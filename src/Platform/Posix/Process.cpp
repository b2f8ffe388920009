/*
 * Locates the running program and its component, loads libraries and runs child processes. Paths
 * come from the machine's overrides if set, otherwise from the system, while the library search
 * goes by the real folders only. RunProcess converts the request, splits its command line into
 * words, starts the child through Spawn and blocks until it ends.
 */
#include "Platform/Process.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string_view>

#include "Platform/Posix/Backend.h"
#include "Platform/Text.h"

namespace fenwock::platform {

using namespace posix;

namespace {

// Follows links to the real file. Failure gives an empty string, which PathOrOverride reports as
// ModuleNotFound.
std::string Resolved(const std::string& path) {
  std::error_code error;
  return std::filesystem::canonical(path, error);
}

std::string NativeExecutablePath() { return Resolved("/proc/self/exe"); }

std::string NativeModulePath(const void* pAddress) {
  Dl_info info{};
  if (dladdr(pAddress, &info) == 0) return {};
  // The executable is listed under the name that it was started by.
  const bool bExecutable = std::string_view(info.dli_fname) == program_invocation_name;
  // A program started by a bare name was found through PATH, and that name would not resolve
  // against the current folder.
  return bExecutable ? NativeExecutablePath() : Resolved(info.dli_fname);
}

WString PathOrOverride(const WString& override, const std::string& native) {
  if (!override.empty()) return override;
  if (!native.empty()) return FromNative(native);
  SetLastError(Error::ModuleNotFound);
  return {};
}

// The suite's libraries keep the names that they are asked for by; the system's end in ".so".
void* OpenLibrary(const std::filesystem::path& path) {
  // The extension is replaced, not appended: "codec" and "codec.dll" both try "codec.dll", then
  // "codec.so".
  for (const char* szExtension : {".dll", ".so"}) {
    const auto candidate = std::filesystem::path(path).replace_extension(szExtension);
    // RTLD_NOW makes a missing symbol fail the load here instead of a later call; RTLD_LOCAL keeps
    // the library's symbols out of the lookups of others.
    if (void* hModule = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return hModule;
  }
  return nullptr;
}

// 0 or an errno value.
// This process's environment, less the variables of those names.
std::vector<char*> EnvironmentWithout(const std::vector<WString>& withheld) {
  // The pointers lead into the live environment, which must not change before the child has
  // started. Names must match exactly, including case.
  std::vector<char*> environment;
  for (char** pEntry = environ; *pEntry; ++pEntry) {
    const std::string_view entry(*pEntry);
    const std::string name(entry.substr(0, entry.find('=')));
    const bool bWithheld = std::ranges::any_of(
        withheld, [&](const WString& withheldName) { return ToUtf8(withheldName) == name; });
    if (!bWithheld) environment.push_back(*pEntry);
  }
  environment.push_back(nullptr);
  return environment;
}

int Spawn(pid_t& child, const std::string& program, std::vector<std::string>& arguments,
          const std::string& folder, const std::vector<WString>& withheld) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // argv borrows the strings' own buffers, so the arguments must stay untouched until posix_spawn
  // returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> environment = EnvironmentWithout(withheld);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder changes in the child alone; this process keeps its own, which all its threads
  // share.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // posix_spawn returns its error instead of setting errno; the caller stores it there.
  const int nError =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  return nError;
}

}  // namespace

// This backend is installed beside the component.
std::vector<std::string> posix::ProgramFolders() {
  // Its address lies in the binary that holds this code, which is how dladdr finds the component.
  static const char anchor = 0;
  return {ParentOf(NativeExecutablePath()), ParentOf(NativeModulePath(&anchor))};
}

WString ExecutablePath() {
  return PathOrOverride(TheMachine().executablePath, NativeExecutablePath());
}

WString ModulePathOf(const void* pAddress) {
  return PathOrOverride(TheMachine().modulePath, NativeModulePath(pAddress));
}

Library Library::Load(WStringView name) {
  Library library;
  if (name.find_first_of(u"\\/") != WStringView::npos) {
    const std::optional<std::string> native = ToNative(name);
    // dlopen searches the system's library folders for a name without a slash. Insisting on an
    // absolute path prevents that, here and below, where it also skips a folder that could not be
    // found.
    if (native && native->starts_with('/')) library.m_hModule = OpenLibrary(*native);
  } else {
    for (const std::string& folder : ProgramFolders()) {
      // The first hit wins; loading again would overwrite its handle without closing it.
      if (!library && folder.starts_with('/')) {
        library.m_hModule = OpenLibrary(folder + '/' + ToUtf8(name));
      }
    }
  }
  if (!library) SetLastError(Error::ModuleNotFound);
  return library;
}

Library::AnyFunction Library::FindExport(const char* szExport) const {
  void* pExport = dlsym(m_hModule, szExport);
  if (!pExport) SetLastError(Error::ProcedureNotFound);
  return reinterpret_cast<AnyFunction>(pExport);
}

void Library::Unload() {
  // Clearing the handle makes a second Unload do nothing.
  if (m_hModule) dlclose(std::exchange(m_hModule, nullptr));
}

std::optional<std::vector<WString>> SplitCommandLine(WStringView commandLine) {
  std::vector<WString> arguments;
  bool bInArgument = false;
  bool bQuoted = false;
  size_t nBackslashes = 0;
  for (const char16_t c : commandLine) {
    if (!bQuoted && (c == u' ' || c == u'\t')) {
      bInArgument = false;
    } else {
      // An argument begins at its first character, even a quote, so "" yields an empty argument. A
      // quote left open runs to the end of the line.
      if (!std::exchange(bInArgument, true)) arguments.emplace_back();
      // The backslashes are already in the argument when the quote arrives. After three, (3 + 1) /
      // 2 = 2 are dropped, leaving one and a literal quote; after two, one is dropped and the
      // quote opens or closes quoting.
      WString& argument = arguments.back();
      // Before a quote each pair of backslashes is one, and an odd one makes the quote literal.
      if (c == u'"') argument.resize(argument.size() - (nBackslashes + 1) / 2);
      if (c == u'"' && nBackslashes % 2 == 0) {
        bQuoted = !bQuoted;
      } else {
        argument += c;
      }
    }
    // Only an unbroken run right before a quote counts, so the backslashes in C:\dir stay as they
    // are.
    nBackslashes = c == u'\\' ? nBackslashes + 1 : 0;
  }
  return arguments;
}

// The child runs as this process's user; the token only has to be a valid one.
std::optional<uint32_t> RunProcess(const ProcessRequest& request) {
  const std::optional<Identity> identity = IdentityOf(request.hToken);
  const std::optional<std::string> program = ToNative(request.program);
  const std::optional<std::string> folder = ToNative(request.folder);
  if (!identity || !program || !folder) return std::nullopt;
  // The observer runs before the start, so it also sees processes that then fail to start.
  if (const auto& observe = TheMachine().onProcessStart) observe(*identity, request.commandLine);

  std::vector<std::string> arguments;
  const std::optional<std::vector<WString>> words = SplitCommandLine(request.commandLine);
  for (const WString& word : *words) arguments.push_back(ToUtf8(word));

  pid_t child = 0;
  errno = Spawn(child, *program, arguments, *folder, request.withheldVariables);
  if (errno != 0) {
    FailWithErrno();
    return std::nullopt;
  }
  int nStatus = 0;
  // A signal handler may interrupt the wait while the child is still running.
  while (waitpid(child, &nStatus, 0) < 0) {
    if (errno != EINTR) return static_cast<uint32_t>(Error::InvalidHandle);
  }
  constexpr int kKilledBySignal = 128;
  // A child ended by signal 9 gives 128 + 9 = 137, the way shells report it.
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : kKilledBySignal + WTERMSIG(nStatus);
}

}  // namespace fenwock::platform
