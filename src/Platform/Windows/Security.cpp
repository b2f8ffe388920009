#include "Platform/Security.h"

#include "Platform/Windows/Backend.h"

namespace fenwock::platform {

using namespace windows;

namespace {

// The provider of ordinary Windows file shares.
constexpr wchar_t kShareProvider[] = L"Microsoft Windows Network";

}  // namespace

Token Token::OfThread() {
  HANDLE hToken = nullptr;
  const bool bOpened = OpenThreadToken(
      GetCurrentThread(), TOKEN_READ | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, TRUE, &hToken);
  return bOpened ? Token(FromHandle(hToken)) : Token();
}

Token Token::OfProcess() {
  HANDLE hToken = nullptr;
  return OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &hToken)
             ? Token(FromHandle(hToken))
             : Token();
}

Token Token::OfSessionUser(uint32_t nSessionId) {
  HANDLE hToken = nullptr;
  return WTSQueryUserToken(nSessionId, &hToken) ? Token(FromHandle(hToken)) : Token();
}

// For impersonation: the same access and an impersonation level. For a process: all that can be
// had, at the identification level.
Token Token::Duplicate(TokenHandle hOriginal, Purpose purpose) {
  const bool bImpersonate = purpose == Purpose::Impersonate;
  HANDLE hToken = nullptr;
  const bool bMade = DuplicateTokenEx(
      ToHandle(hOriginal), bImpersonate ? 0 : MAXIMUM_ALLOWED, nullptr,
      bImpersonate ? SecurityImpersonation : SecurityIdentification, TokenPrimary, &hToken);
  return bMade ? Token(FromHandle(hToken)) : Token();
}

Token::~Token() {
  if (*this) CloseHandle(ToHandle(m_hToken));
}

std::optional<uint32_t> Token::SessionId() const {
  DWORD nSessionId = 0;
  DWORD nLength = 0;
  if (!GetTokenInformation(ToHandle(m_hToken), TokenSessionId, &nSessionId, sizeof(nSessionId),
                           &nLength)) {
    return std::nullopt;
  }
  return nSessionId;
}

bool Impersonate(TokenHandle hToken) { return ImpersonateLoggedOnUser(ToHandle(hToken)) != 0; }

void RevertToSelf() { ::RevertToSelf(); }

std::optional<std::vector<Session>> ListSessions() {
  WTS_SESSION_INFOW* pSessions = nullptr;
  DWORD nCount = 0;
  if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &pSessions, &nCount)) {
    return std::nullopt;
  }
  std::vector<Session> sessions;
  for (DWORD i = 0; i < nCount; ++i) {
    const WTS_SESSION_INFOW& session = pSessions[i];
    sessions.push_back({session.SessionId, session.State == WTSActive,
                        session.pWinStationName ? FromWide(session.pWinStationName) : WString()});
  }
  WTSFreeMemory(pSessions);
  return sessions;
}

Error ConnectShare(const WString& root, const WString& user, const WString& password) {
  std::wstring remoteName = Wide(root);
  std::wstring provider = kShareProvider;
  NETRESOURCEW resource{};
  resource.dwType = RESOURCETYPE_DISK;
  resource.lpRemoteName = remoteName.data();
  resource.lpProvider = provider.data();
  return static_cast<Error>(WNetAddConnection2W(&resource, Wide(password).c_str(),
                                                Wide(user).c_str(), CONNECT_UPDATE_PROFILE));
}

Error DisconnectShare(const WString& root, bool bForce) {
  return static_cast<Error>(
      WNetCancelConnection2W(Wide(root).c_str(), CONNECT_UPDATE_PROFILE, bForce ? TRUE : FALSE));
}

}  // namespace fenwock::platform
