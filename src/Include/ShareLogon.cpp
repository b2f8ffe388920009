#include "Include/ShareLogon.h"

#include "Include/DirHelper.h"
#include "Include/SuiteProcesses.h"
#include "Platform/Process.h"
#include "Platform/System.h"
#include "Utility/StringUtil.h"

namespace fenwock::NETPATHACCESS {
namespace {

using platform::Token;

constexpr size_t kMaxVariableLength = 4095;
constexpr size_t kMaxPasswordFieldLength = 127;

WString ReadVariable(const WString& name) {
  WString value = platform::GetEnvironment(name).value_or(u"");
  return value.size() <= kMaxVariableLength ? value : WString();
}

// Each character is a decimal number, raised by its position and closed by a slash.
WString DecodePassword(WStringView encoded) {
  WString password;
  for (size_t nEnd = 0; (nEnd = encoded.find(u'/')) != WStringView::npos;) {
    if (nEnd > kMaxPasswordFieldLength) return {};
    const auto u64Field = static_cast<uint64_t>(ParseDecimal(encoded.substr(0, nEnd)));
    password += static_cast<char16_t>(u64Field - password.size());
    encoded.remove_prefix(nEnd + 1);
  }
  return password;
}

const SuiteProcess* FindCurrentProcess() {
  for (const SuiteProcess& process : kSuiteProcesses) {
    if (IsCurrentProcess(process.name)) return &process;
  }
  return nullptr;
}

}  // namespace

bool IsUncPath(WStringView path) {
  if (path.size() < 3 || !path.starts_with(uR"(\\)") || path[2] == u'.') return false;
  return path[2] != u'?' || path.starts_with(DirHelper::kLongUncPrefix);
}

WString GetShareRoot(WStringView path) {
  if (!IsUncPath(path)) return {};
  WString plain = DirHelper::StripLongPathPrefix(path);
  const size_t nServerEnd = plain.find(u'\\', 2);
  if (nServerEnd == WString::npos) return plain;
  return plain.substr(0, plain.find(u'\\', nServerEnd + 1));
}

bool IsCurrentProcess(WStringView executableName) {
  const WString path = platform::ExecutablePath();
  const size_t nBackslash = path.rfind(u'\\');
  return nBackslash != WString::npos && WStringView(path).substr(nBackslash + 1) == executableName;
}

bool IsNetPathForThisProcess(WStringView path) { return IsUncPath(path) && FindCurrentProcess(); }

std::optional<Credentials> GetNetPathCredentials() {
  Credentials credentials{ReadVariable(kNetPathUserVariable)};
  if (credentials.user.empty()) return std::nullopt;
  credentials.password = DecodePassword(ReadVariable(kNetPathPasswordVariable));

  const int64_t s64Handle = ParseDecimal(ReadVariable(kNetPathTokenVariable));
  if (s64Handle == 0 || s64Handle == -1) return std::nullopt;
  credentials.token =
      Token::Duplicate(static_cast<TokenHandle>(s64Handle), Token::Purpose::Impersonate);
  if (!credentials.token) return std::nullopt;
  return credentials;
}

CShareLogon::CShareLogon(WStringView path, Disconnect disconnect) : m_disconnect(disconnect) {
  m_bConnected = IsNetPathForThisProcess(path) && ConnectNetPath(path);
}

CShareLogon::~CShareLogon() {
  if (!m_environmentToken) return;
  const platform::KeepLastError keep;
  if (m_bConnected) {
    platform::DisconnectShare(m_shareRoot, m_disconnect == Disconnect::ByForce);
    RestoreIdentity();
  }
  m_savedToken = {};
  m_environmentToken = {};
}

bool CShareLogon::ConnectNetPath(WStringView path) {
  std::optional<Credentials> credentials = GetNetPathCredentials();
  if (!credentials) return false;
  m_environmentToken = std::move(credentials->token);
  m_shareRoot = GetShareRoot(path);

  if (const Token own = Token::OfThread()) {
    m_savedToken = Token::Duplicate(own.Get(), Token::Purpose::Impersonate);
    // Without the copy the thread would be left with the process's rights afterwards.
    if (!m_savedToken) return false;
  }
  if (!platform::Impersonate(m_environmentToken.Get())) return false;

  const platform::Error error =
      platform::ConnectShare(m_shareRoot, credentials->user, credentials->password);
  if (error == platform::Error::Success) return true;
  const SuiteProcess* pProcess = FindCurrentProcess();
  if (error == platform::Error::SessionCredentialConflict && pProcess &&
      pProcess->bAcceptsConflict) {
    return true;
  }
  RestoreIdentity();
  return false;
}

void CShareLogon::RestoreIdentity() const {
  platform::RevertToSelf();
  if (m_savedToken) platform::Impersonate(m_savedToken.Get());
}

}  // namespace fenwock::NETPATHACCESS
