// The parts of a Windows machine that POSIX lacks, as tables in this process, and the seam through
// which file faults are injected. The defaults suit a real run; tests fill in the rest, while no
// other thread uses the layer.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileSystem.h"
#include "Platform/Security.h"

namespace fenwock::platform::posix {

enum class Operation { Open, Create, Read, Write, Truncate, Flush, Query, Move, Link, Delete };

// Asked before every file operation, with the native path. Any answer but Error::Success makes the
// operation fail with that error, undone.
using FaultHook = std::function<Error(Operation operation, const std::string& path)>;

struct Drive {
  std::string folder;
  DriveType type = DriveType::Fixed;
  std::optional<uint64_t> freeBytes;  // in place of the real figure
  bool bUsb = false;
};

struct NetworkShare {
  std::string folder;
  WString user;  // empty: open to all, without a logon
  WString password;
  bool bConflict = false;  // this process is connected already, under other credentials
  int nConnections = 0;
  std::vector<bool> forcedDisconnects;
};

struct Identity {
  WString user;
  uint32_t nSessionId = 1;
};

struct Machine {
  // Drive Z: is the root unless it is listed. It is no place for files of our own choosing, so
  // DriveLetters names only the drives that are listed here.
  std::map<char16_t, Drive> drives;
  std::map<WString, NetworkShare> shares;  // by root, such as "\\server\share"

  Identity processIdentity;
  std::vector<Session> sessions;
  std::map<uint32_t, WString> sessionUsers;

  // In place of the real paths, when not empty.
  WString executablePath;
  WString modulePath;
  WString windowsFolder;

  std::optional<uint64_t> availableMemory;
  bool bEnforceAlignment = false;  // of reads and writes of unbuffered files, as Windows does
  FaultHook faultHook;
  std::function<void(const Identity&, const WString& commandLine)> onProcessStart;
};

Machine& TheMachine();

// A token as another process would hand it over.
Token Logon(const Identity& identity);

// The user that the calling thread acts as.
WString CurrentUser();

}  // namespace fenwock::platform::posix
