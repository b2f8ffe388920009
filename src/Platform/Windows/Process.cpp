#include "Platform/Process.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string_view>
#include <utility>

#include "Platform/Text.h"
#include "Platform/Windows/Backend.h"

namespace fenwock::platform {

using namespace windows;

namespace {

// Long enough for any path that the system gives out.
constexpr size_t kLongestPath = 32768;

WString FileNameOf(HMODULE hModule) {
  const auto path = ReadText([hModule](wchar_t* szBuffer, DWORD nCapacity) {
    const DWORD nLength = GetModuleFileNameW(hModule, szBuffer, nCapacity);
    // A cut name comes back as long as the buffer; ask for more then.
    return nLength == nCapacity && nCapacity < kLongestPath ? nCapacity + 1 : nLength;
  });
  return path ? FromWide(*path) : WString();
}

WString FolderOf(const WString& path) { return path.substr(0, path.find_last_of(u'\\')); }

bool HasExtension(WStringView name) {
  const size_t nDot = name.find_last_of(u'.');
  return nDot != WStringView::npos && name.find_first_of(u"\\/", nDot) == WStringView::npos;
}

// The dependencies of a library are looked for in its own folder first.
HMODULE LoadFrom(WString path) {
  if (!HasExtension(path)) path += u".dll";
  return LoadLibraryExW(Wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

struct FreeArguments {
  void operator()(wchar_t** ppArguments) const { LocalFree(ppArguments); }
};

}  // namespace

WString ExecutablePath() { return FileNameOf(nullptr); }

WString ModulePathOf(const void* pAddress) {
  HMODULE hModule = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const wchar_t*>(pAddress), &hModule)) {
    FailWith(Error::ModuleNotFound);
    return {};
  }
  return FileNameOf(hModule);
}

// This backend is linked into each module, so the address of its own code names the component.
Library Library::Load(WStringView name) {
  Library library;
  if (name.find_first_of(u"\\/") != WStringView::npos) {
    library.m_hModule = LoadFrom(WString(name));
  } else {
    static const char anchor = 0;
    for (const WString& folder : {FolderOf(ExecutablePath()), FolderOf(ModulePathOf(&anchor))}) {
      if (!library && !folder.empty()) library.m_hModule = LoadFrom(folder + u'\\' + WString(name));
    }
  }
  if (!library) FailWith(Error::ModuleNotFound);
  return library;
}

Library::AnyFunction Library::FindExport(const char* szExport) const {
  return reinterpret_cast<AnyFunction>(GetProcAddress(static_cast<HMODULE>(m_hModule), szExport));
}

void Library::Unload() {
  if (m_hModule) FreeLibrary(static_cast<HMODULE>(std::exchange(m_hModule, nullptr)));
}

// The system reads the first word of a command line as a program's name, by rules of its own; a
// word put in front keeps every real word to the rules of arguments.
std::optional<std::vector<WString>> SplitCommandLine(WStringView commandLine) {
  const std::wstring line = L"- " + Wide(commandLine);
  int nCount = 0;
  const std::unique_ptr<wchar_t*, FreeArguments> spArguments(
      CommandLineToArgvW(line.c_str(), &nCount));
  if (!spArguments) return std::nullopt;
  std::vector<WString> words;
  for (int i = 1; i < nCount; ++i) words.push_back(FromWide(spArguments.get()[i]));
  return words;
}

// This process's environment block, less the variables of those names (in any case, as the
// system compares them). Entries that begin with '=' are the system's own and stay.
std::wstring EnvironmentWithout(const std::vector<WString>& withheld) {
  std::wstring block;
  if (wchar_t* pStrings = GetEnvironmentStringsW()) {
    for (const wchar_t* pEntry = pStrings; *pEntry; pEntry += std::wcslen(pEntry) + 1) {
      const std::wstring_view entry(pEntry);
      const std::wstring_view name = entry.substr(0, entry.find(L'=', 1));
      const bool bWithheld = std::ranges::any_of(withheld, [&](const WString& withheldName) {
        return EqualsNoCase(FromWide(name.data(), name.size()), withheldName);
      });
      if (!bWithheld) block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(pStrings);
  }
  block.push_back(L'\0');
  if (block.size() == 1) block.push_back(L'\0');  // an empty block still ends with two zeros
  return block;
}

std::optional<uint32_t> RunProcess(const ProcessRequest& request) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  std::wstring commandLine = Wide(request.commandLine);  // the call may write into it
  std::wstring environment = EnvironmentWithout(request.withheldVariables);
  PROCESS_INFORMATION process{};
  if (!CreateProcessAsUserW(ToHandle(request.hToken), Wide(request.program).c_str(),
                            commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                            environment.data(), Wide(request.folder).c_str(), &startup, &process)) {
    return std::nullopt;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD nExitCode = 0;
  if (!GetExitCodeProcess(process.hProcess, &nExitCode)) nExitCode = GetLastError();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return nExitCode;
}

}  // namespace fenwock::platform
