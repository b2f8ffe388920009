// Who a thread acts as: tokens, sessions and logons to shares.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "Interfaces/Types.h"
#include "Platform/Error.h"

namespace fenwock::platform {

// An owned token. The factories give an empty one on failure.
class Token {
 public:
  enum class Purpose {
    Impersonate,   // with the access of the original
    StartProcess,  // with all the access that can be had
  };

  // Exists only while the thread impersonates someone.
  static Token OfThread();
  static Token OfProcess();
  static Token OfSessionUser(uint32_t nSessionId);
  static Token Duplicate(TokenHandle hOriginal, Purpose purpose);

  Token() = default;
  Token(Token&& other) noexcept : m_hToken(std::exchange(other.m_hToken, TokenHandle::Null)) {}
  Token& operator=(Token&& other) noexcept {
    std::swap(m_hToken, other.m_hToken);
    return *this;
  }
  ~Token();

  explicit operator bool() const { return m_hToken != TokenHandle::Null; }
  TokenHandle Get() const { return m_hToken; }
  std::optional<uint32_t> SessionId() const;

 private:
  explicit Token(TokenHandle hToken) : m_hToken(hToken) {}

  TokenHandle m_hToken = TokenHandle::Null;
};

// Both affect the calling thread only.
bool Impersonate(TokenHandle hToken);
void RevertToSelf();

struct Session {
  uint32_t nId;
  bool bActive;
  WString stationName;
};

std::optional<std::vector<Session>> ListSessions();

// For a root such as "\\server\share". Both return their error and leave the last error undefined.
Error ConnectShare(const WString& root, const WString& user, const WString& password);

// Without force, files that are open on the share stay usable.
Error DisconnectShare(const WString& root, bool bForce);

}  // namespace fenwock::platform
