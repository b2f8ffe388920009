// Logging on to a share with the credentials that the suite leaves in the environment.
#pragma once

#include <optional>

#include "Platform/Security.h"

namespace fenwock::NETPATHACCESS {

// Device paths and long local paths also begin with two backslashes, but are no UNC paths.
bool IsUncPath(WStringView path);

// "\\server\share"; empty for a path that is no UNC path.
WString GetShareRoot(WStringView path);

bool IsCurrentProcess(WStringView executableName);

// A UNC path, inside one of the suite's own processes.
bool IsNetPathForThisProcess(WStringView path);

struct Credentials {
  WString user;
  WString password;  // never to be logged
  platform::Token token;
};

// Read afresh each time. Nothing without a user name and a valid token. A variable that is too
// long, or a password with a field that is, counts as absent.
std::optional<Credentials> GetNetPathCredentials();

// The variables of the environment that carry them, which no child process needs.
inline constexpr const char16_t* kNetPathUserVariable = u"QX_NETPATH_USER";
inline constexpr const char16_t* kNetPathPasswordVariable = u"QX_NETPATH_PWS";
inline constexpr const char16_t* kNetPathTokenVariable = u"QX_NETPATH_TOKEN";

// While it lives the thread acts as the environment's user and is connected to the path's share,
// provided that a logon applies and succeeds; otherwise it does nothing. Its end gives the thread
// its former identity back and keeps the last error.
class CShareLogon {
 public:
  // Without force, files that were opened meanwhile stay usable.
  enum class Disconnect { Gently, ByForce };

  CShareLogon(WStringView path, Disconnect disconnect);
  CShareLogon(const CShareLogon&) = delete;
  CShareLogon& operator=(const CShareLogon&) = delete;
  ~CShareLogon();

 private:
  bool ConnectNetPath(WStringView path);
  void RestoreIdentity() const;

  const Disconnect m_disconnect;
  WString m_shareRoot;
  platform::Token m_savedToken;
  platform::Token m_environmentToken;
  bool m_bConnected = false;
};

}  // namespace fenwock::NETPATHACCESS
