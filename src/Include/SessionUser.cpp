#include "Include/SessionUser.h"

#include "Include/DirHelper.h"
#include "Include/NetPathAccess.h"
#include "Include/ShareLogon.h"
#include "Platform/Process.h"
#include "Platform/Security.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Utility/Log.h"
#include "Utility/StringUtil.h"

namespace fenwock::DirHelper {
namespace {

using platform::Error;
using platform::LastError;
using platform::ShellOperation;
using platform::Token;

constexpr uint32_t kServiceSession = 0;
constexpr int kUnusableCommandLine = static_cast<int>(Error::InvalidParameter);

// The shell would expand a wildcard, and no real path holds one, or a quote.
bool IsSafeForShell(WStringView path) {
  const WString plain = StripLongPathPrefix(path);
  return !plain.empty() && plain.find_first_of(u"\"*?") == WString::npos;
}

// Lets the thread act as the process itself for as long as it lives.
class CProcessIdentity {
 public:
  CProcessIdentity() { platform::RevertToSelf(); }
  CProcessIdentity(const CProcessIdentity&) = delete;
  CProcessIdentity& operator=(const CProcessIdentity&) = delete;
  ~CProcessIdentity() {
    if (m_saved) platform::Impersonate(m_saved.Get());
  }

 private:
  const Token m_saved = Token::OfThread();
};

Token DuplicateForProcess(const Token& token) {
  Token duplicate = Token::Duplicate(token.Get(), Token::Purpose::StartProcess);
  if (!duplicate) LogFailure(u"DuplicateTokenEx(MAXIMUM_ALLOWED) failed! err: %d", LastError());
  return duplicate;
}

Token TokenOfSession(const platform::Session& session) {
  if (!session.stationName.empty()) {
    LogFailure(u"SessionId: %u, WinStationName: %s", session.nId, session.stationName);
  }
  if (const Token user = Token::OfSessionUser(session.nId)) return DuplicateForProcess(user);
  LogFailure(u"WTSQueryUserToken(%u) failed! err: %d", session.nId, LastError());
  return {};
}

Result RunInActiveSession(const WString& commandLine, const WString& folder) {
  const auto sessions = platform::ListSessions();
  if (!sessions) {
    LogFailure(u"WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE) failed! err: %d", LastError());
    return FailWithLastError(Kind::SessionUserFailed);
  }
  Result result = MakeResult(Kind::SessionUserFailed);
  for (const platform::Session& session : *sessions) {
    const Token token = session.bActive ? TokenOfSession(session) : Token();
    if (token) result = RunProcessAsUser(commandLine, folder, token.Get(), session.nId);
    if (!Failed(result)) break;
  }
  return result;
}

// The first nCount arguments, as the shell takes them; none when they cannot be used.
std::vector<WString> ReadPaths(const char16_t* szNote, const char16_t* szCommandLine,
                               size_t nCount) {
  std::vector<WString> paths;
  if (szCommandLine) {
    LogFailure(szNote, szCommandLine);
    paths = platform::SplitCommandLine(szCommandLine).value_or(paths);
  }
  paths.resize(nCount);
  if (!std::ranges::all_of(paths, IsSafeForShell)) {
    LogLastError(static_cast<Result>(kUnusableCommandLine));
    return {};
  }
  for (WString& path : paths) path = StripLongPathPrefix(path);
  return paths;
}

}  // namespace

WString GetOwnModulePath() {
  static const char anchor = 0;
  WString path = platform::ModulePathOf(&anchor);
  if (path.empty()) {
    LogFailure(LastError() == Error::ModuleNotFound ? u"GetModuleHandleEx failed! err: %d"
                                                    : u"GetModuleFileName failed! err: %d",
               LastError());
  }
  return path;
}

Result RunExportAsSessionUser(const WString& modulePath, WStringView exportName,
                              const std::vector<WString>& paths) {
  const WString folder(FolderOf(modulePath));
  if (folder.empty() || !std::ranges::all_of(paths, IsSafeForShell)) {
    return FailWithLastError(Kind::InvalidArgument);
  }
  WString commandLine = Format(u"rundll32.exe \"%s\",%s", modulePath, exportName);
  for (const WString& path : paths) commandLine += u' ' + platform::QuoteArgument(path);

  const CProcessIdentity identity;
  return LoggedWithLastError(RunAsSessionUser(commandLine, folder));
}

Result RunAsSessionUser(const WString& commandLine, const WString& folder) {
  const Token process = Token::OfProcess();
  if (!process) {
    LogFailure(u"OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS) failed! err: %d",
               LastError());
    return FailWithLastError(Kind::SessionUserFailed);
  }
  const Token own = DuplicateForProcess(process);
  if (!own) return FailWithLastError(Kind::SessionUserFailed);

  const std::optional<uint32_t> sessionId = own.SessionId();
  if (!sessionId) LogFailure(u"GetTokenInformation(TokenSessionId) failed! err: %d", LastError());
  if (sessionId.value_or(kServiceSession) != kServiceSession &&
      !Failed(RunProcessAsUser(commandLine, folder, own.Get(), *sessionId))) {
    return kOk;
  }
  return RunInActiveSession(commandLine, folder);
}

Result RunProcessAsUser(const WString& commandLine, const WString& folder, TokenHandle hToken,
                        uint32_t nSessionId) {
  // By its full path, so that no program of that name in another folder can be started instead.
  // The child performs one move or delete, and needs no share credentials for that.
  const WString system = platform::SystemFolder();
  const platform::ProcessRequest request{
      .program = system + u"\\rundll32.exe",
      .commandLine = commandLine,
      .folder = folder,
      .hToken = hToken,
      .withheldVariables = {NETPATHACCESS::kNetPathUserVariable,
                            NETPATHACCESS::kNetPathPasswordVariable,
                            NETPATHACCESS::kNetPathTokenVariable}};
  const std::optional<uint32_t> exitCode =
      system.empty() ? std::nullopt : platform::RunProcess(request);
  if (!exitCode) return FailWithLastError(Kind::ProcessStartFailed);

  LogFailure(u"GetExitCodeProcess(%s), dwExitCode: %u, SessionId: %u", commandLine, *exitCode,
             nSessionId);
  return *exitCode == 0 ? kOk : MakeResult(Kind::SessionUserFailed);
}

int RenameByShell(const char16_t* szCommandLine) {
  const std::vector<WString> paths = ReadPaths(u"DirHelper_RenameW cmd: %s", szCommandLine, 2);
  if (paths.empty()) return kUnusableCommandLine;

  // Without its dialogs the shell would replace the target unasked.
  const int nResult =
      NETPATHACCESS::Access(paths[1])
          ? static_cast<int>(Error::AlreadyExists)
          : NETPATHACCESS::SHFileOperation({ShellOperation::Function::Rename, paths[0], paths[1]});
  if (nResult != 0) {
    LogFailure(u"SHFileOperation(FO_RENAME, %s, %s) failed! ret: %d", paths[0], paths[1], nResult);
  }
  return nResult;
}

int DeleteByShell(const char16_t* szCommandLine) {
  const std::vector<WString> paths = ReadPaths(u"DirHelper_DeleteW cmd: %s", szCommandLine, 1);
  if (paths.empty()) return kUnusableCommandLine;

  const int nResult = NETPATHACCESS::SHFileOperation({ShellOperation::Function::Delete, paths[0]});
  if (nResult != 0)
    LogFailure(u"SHFileOperation(FO_DELETE, %s) failed! ret: %d", paths[0], nResult);
  return nResult;
}

}  // namespace fenwock::DirHelper
