#include "Include/NetPathAccess.h"

#include "Include/ShareLogon.h"

namespace fenwock {

using platform::Error;

namespace NETPATHACCESS {
namespace {

using Disconnect = CShareLogon::Disconnect;

// For calls whose failure is the empty value of their result type.
template <class Call>
auto OnShareOf(WStringView path, Error errorWithoutPath, Disconnect disconnect, const Call& call) {
  if (path.empty()) {
    platform::SetLastError(errorWithoutPath);
    return decltype(call()){};
  }
  const CShareLogon logon(path, disconnect);
  return call();
}

template <class Call>
bool OnShareOf(WStringView path, const Call& call) {
  return OnShareOf(path, Error::PathNotFound, Disconnect::ByForce, call);
}

}  // namespace

platform::File CreateFile(WStringView path, const platform::OpenOptions& options) {
  return OnShareOf(path, Error::FileNotFound, Disconnect::Gently,
                   [&] { return platform::File::Open(path, options); });
}

platform::Search FindFirstFile(WStringView pattern, platform::FindData& found) {
  return OnShareOf(pattern, Error::FileNotFound, Disconnect::Gently,
                   [&] { return platform::Search::First(pattern, found); });
}

std::optional<platform::Attributes> GetFileAttributes(WStringView path) {
  return OnShareOf(path, Error::FileNotFound, Disconnect::ByForce,
                   [&] { return platform::GetAttributes(path); });
}

std::optional<uint32_t> GetLinkCount(WStringView path) {
  return OnShareOf(path, Error::FileNotFound, Disconnect::ByForce,
                   [&] { return platform::LinkCount(path); });
}

std::optional<platform::FileIdentity> GetIdentity(WStringView path) {
  return OnShareOf(path, Error::FileNotFound, Disconnect::ByForce,
                   [&] { return platform::IdentityOf(path); });
}

bool SetFileAttributes(WStringView path, platform::Attributes attributes) {
  return OnShareOf(path, [&] { return platform::SetAttributes(path, attributes); });
}

bool DeleteFile(WStringView path) {
  return OnShareOf(path, [&] { return platform::RemoveFile(path); });
}

bool RemoveDirectory(WStringView path) {
  return OnShareOf(path, [&] { return platform::RemoveFolder(path); });
}

bool CreateDirectory(WStringView path) {
  return OnShareOf(path, [&] { return platform::MakeFolder(path); });
}

bool Access(WStringView path) {
  return OnShareOf(path, [&] { return platform::Exists(path); });
}

bool MoveFile(WStringView from, WStringView to) {
  return MoveFileEx(from, to, platform::Replace::No);
}

bool MoveFileEx(WStringView from, WStringView to, platform::Replace replace) {
  return OnShareOf(from.empty() ? from : to, [&] { return platform::Move(from, to, replace); });
}

bool CreateHardLink(WStringView link, WStringView existing) {
  return OnShareOf(link, [&] { return platform::MakeHardLink(link, existing); });
}

int SHFileOperation(const platform::ShellOperation& operation) {
  return OnShareOf(operation.from, Error::PathNotFound, Disconnect::ByForce,
                   [&] { return std::optional(platform::RunShellOperation(operation)); })
      .value_or(1);
}

}  // namespace NETPATHACCESS

Presence Probe(WStringView path) {
  if (NETPATHACCESS::Access(path)) return Presence::Present;
  const Error error = platform::LastError();
  const bool bAbsent = error == Error::FileNotFound || error == Error::PathNotFound;
  return bAbsent && !path.empty() ? Presence::Absent : Presence::Unknown;
}

Result DeleteFileForce(WStringView path) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  if (NETPATHACCESS::DeleteFile(path) || platform::IsMissing(platform::LastError())) return kOk;

  if (platform::LastError() != Error::AccessDenied) {
    const platform::KeepLastError keep;
    return Probe(path) == Presence::Absent ? kOk : MakeResult(Kind::DeleteDenied);
  }
  if (!NETPATHACCESS::SetFileAttributes(path, platform::kAttributeNormal)) {
    return MakeResult(Kind::DeleteDenied);
  }
  return NETPATHACCESS::DeleteFile(path) ? kOk : MakeResult(Kind::DeleteDenied);
}

}  // namespace fenwock
