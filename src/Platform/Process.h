// Libraries and child processes.
#pragma once

#include <optional>
#include <vector>

#include "Interfaces/Types.h"
#include "Platform/Error.h"

namespace fenwock::platform {

// Full paths; empty on failure.
WString ExecutablePath();
WString ModulePathOf(const void* pAddress);

// A loaded library. It stays loaded until Unload, however many copies of this value there are.
class Library {
 public:
  // Takes a full path or a bare name, to which ".dll" is added when it has no extension. A bare
  // name is looked for beside the executable and beside the component, never in the working folder.
  static Library Load(WStringView name);

  Library() = default;
  explicit operator bool() const { return m_hModule != nullptr; }

  // Null when the library or the export is missing.
  template <class Function>
  Function Find(const char* szExport) const {
    return m_hModule ? reinterpret_cast<Function>(FindExport(szExport)) : nullptr;
  }

  void Unload();

 private:
  using AnyFunction = void (*)();

  AnyFunction FindExport(const char* szExport) const;

  void* m_hModule = nullptr;
};

// The words of a command line, by the rules that Windows programs follow for their arguments:
// the first word is read by the same rules, not as a program's name, so that QuoteArgument's
// output splits back into the same words in any place.
std::optional<std::vector<WString>> SplitCommandLine(WStringView commandLine);

struct ProcessRequest {
  WString program;      // a full path; nothing is searched for
  WString commandLine;  // its first word is the program's name
  WString folder;
  TokenHandle hToken;
  std::vector<WString> withheldVariables;  // of the environment, kept from the child
};

// Runs a hidden process with this one's environment but for the variables withheld, waits for it
// without a time limit and gives its exit code. Nothing when it could not be started.
std::optional<uint32_t> RunProcess(const ProcessRequest& request);

}  // namespace fenwock::platform
