// The thread's last error. Every call of this layer that reports failure has set it, to the value
// that Windows would give.
#pragma once

#include <cstdint>

namespace fenwock::platform {

enum class Error : uint32_t {
  Success = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  NotEnoughMemory = 8,
  NotSameDevice = 17,
  NoMoreFiles = 18,
  WriteProtect = 19,
  GeneralFailure = 31,
  SharingViolation = 32,
  LockViolation = 33,
  HandleDiskFull = 39,
  NotSupported = 50,
  BadNetPath = 53,
  FileExists = 80,
  InvalidParameter = 87,
  DiskFull = 112,
  InvalidName = 123,
  ModuleNotFound = 126,
  ProcedureNotFound = 127,
  NegativeSeek = 131,
  FolderNotEmpty = 145,
  AlreadyExists = 183,
  NameTooLong = 206,
  FileTooLarge = 223,
  NotAFolder = 267,
  NoToken = 1008,
  IoDevice = 1117,
  TooManyLinks = 1142,
  SessionCredentialConflict = 1219,
  LogonFailure = 1326,
  NoSystemResources = 1450,
  NotConnected = 2250,
};

Error LastError();
void SetLastError(Error error);

// Nothing lies at the path: the file, a folder above it or its share is not there.
constexpr bool IsMissing(Error error) {
  return error == Error::FileNotFound || error == Error::PathNotFound || error == Error::BadNetPath;
}

constexpr bool IsDiskFull(Error error) {
  return error == Error::DiskFull || error == Error::HandleDiskFull;
}

// Keeps the last error across logging or clean-up.
class KeepLastError {
 public:
  KeepLastError() = default;
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;
  ~KeepLastError() { SetLastError(m_error); }

 private:
  const Error m_error = LastError();
};

}  // namespace fenwock::platform
