#include "Platform/Security.h"

#include <mutex>

#include "Platform/Posix/Backend.h"
#include "Platform/Text.h"

namespace fenwock::platform {

using namespace posix;

namespace {

class TokenTable {
 public:
  TokenHandle Add(const Identity& identity) {
    const std::scoped_lock lock(m_mutex);
    return m_tokens.emplace(static_cast<TokenHandle>(++m_u64LastHandle), identity).first->first;
  }

  void Remove(TokenHandle hToken) {
    const std::scoped_lock lock(m_mutex);
    m_tokens.erase(hToken);
  }

  std::optional<Identity> Find(TokenHandle hToken) {
    const std::scoped_lock lock(m_mutex);
    const auto it = m_tokens.find(hToken);
    if (it != m_tokens.end()) return it->second;
    SetLastError(Error::InvalidHandle);
    return std::nullopt;
  }

 private:
  std::mutex m_mutex;
  std::map<TokenHandle, Identity> m_tokens;
  uint64_t m_u64LastHandle = 0;
};

TokenTable& TheTokens() {
  static auto& tokens = *new TokenTable;
  return tokens;
}

thread_local std::optional<Identity> t_impersonated;

NetworkShare* FindShare(const WString& root) {
  for (auto& [listed, share] : TheMachine().shares) {
    if (EqualsNoCase(listed, root)) return &share;
  }
  return nullptr;
}

}  // namespace

Token posix::Logon(const Identity& identity) {
  const TokenHandle hOriginal = TheTokens().Add(identity);
  Token token = Token::Duplicate(hOriginal, Token::Purpose::Impersonate);
  TheTokens().Remove(hOriginal);
  return token;
}

WString posix::CurrentUser() { return t_impersonated.value_or(TheMachine().processIdentity).user; }
std::optional<Identity> posix::IdentityOf(TokenHandle hToken) { return TheTokens().Find(hToken); }

Token Token::OfThread() {
  if (t_impersonated) return Token(TheTokens().Add(*t_impersonated));
  SetLastError(Error::NoToken);
  return {};
}

Token Token::OfProcess() { return Token(TheTokens().Add(TheMachine().processIdentity)); }

Token Token::OfSessionUser(uint32_t nSessionId) {
  const auto& users = TheMachine().sessionUsers;
  const auto it = users.find(nSessionId);
  if (it != users.end()) return Token(TheTokens().Add({it->second, nSessionId}));
  SetLastError(Error::NoToken);
  return {};
}

Token Token::Duplicate(TokenHandle hOriginal, Purpose /*purpose*/) {
  const std::optional<Identity> identity = IdentityOf(hOriginal);
  return identity ? Token(TheTokens().Add(*identity)) : Token();
}

Token::~Token() {
  if (*this) TheTokens().Remove(m_hToken);
}

std::optional<uint32_t> Token::SessionId() const {
  const std::optional<Identity> identity = IdentityOf(m_hToken);
  return identity ? std::optional(identity->nSessionId) : std::nullopt;
}

bool Impersonate(TokenHandle hToken) {
  const std::optional<Identity> identity = IdentityOf(hToken);
  if (identity) t_impersonated = identity;
  return identity.has_value();
}

void RevertToSelf() { t_impersonated.reset(); }

std::optional<std::vector<Session>> ListSessions() { return TheMachine().sessions; }

Error ConnectShare(const WString& root, const WString& user, const WString& password) {
  NetworkShare* pShare = FindShare(root);
  if (!pShare) return Error::BadNetPath;
  if (pShare->bConflict) return Error::SessionCredentialConflict;
  if (!pShare->user.empty() && (user != pShare->user || password != pShare->password)) {
    return Error::LogonFailure;
  }
  ++pShare->nConnections;
  return Error::Success;
}

Error DisconnectShare(const WString& root, bool bForce) {
  NetworkShare* pShare = FindShare(root);
  if (!pShare || pShare->nConnections == 0) return Error::NotConnected;
  --pShare->nConnections;
  pShare->forcedDisconnects.push_back(bForce);
  return Error::Success;
}

}  // namespace fenwock::platform
