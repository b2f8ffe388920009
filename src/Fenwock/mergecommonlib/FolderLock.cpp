#include "Fenwock/mergecommonlib/FolderLock.h"

#include "Include/NetPathAccess.h"
#include "Utility/Log.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

// Each new try follows a holder that let go between our open and our lock; so many in a row mean
// that others keep the folder busy.
constexpr int kMaxTries = 8;

}  // namespace

Result CFolderLock::Acquire(WStringView folder) {
  Release();
  // A folder that cannot be held (Windows, or a file system that holds no folder) leaves the lock
  // file to keep callers apart on its own, as it always does against a build that holds none.
  if (!m_folder.TryTake(folder) && platform::LastError() == platform::Error::LockViolation) {
    LogNote(u"[Merge]Another merge holds the folder.\n");
    return Fail(Kind::FileInUse);
  }
  const Result result = LockTheFile(WithTrailingBackslash(folder) + WString(kFolderLockName));
  if (Failed(result)) m_folder.Release();
  return result;
}

Result CFolderLock::LockTheFile(const WString& path) {
  for (int nTry = 0; nTry < kMaxTries; ++nTry) {
    // The open would follow a link in the place of the lock file, and make or lock a file
    // wherever it leads. No holder's file is a link, so such a name is nobody's lock.
    const std::optional<platform::Attributes> attributes = NETPATHACCESS::GetFileAttributes(path);
    if (attributes && (*attributes & platform::kAttributeLink)) {
      LogFailure(u"%s is a link; the folder is locked through no file elsewhere", path);
      return Fail(Kind::OpenFailed);
    }
    platform::File file =
        NETPATHACCESS::CreateFile(path, {platform::Access::ReadWrite, platform::Share::ReadWrite,
                                         platform::Disposition::OpenAlways});
    if (!file) return Fail(Kind::OpenFailed);
    if (!file.TryLockFirstByte()) {
      if (platform::LastError() == platform::Error::LockViolation) {
        LogNote(u"[Merge]Another merge holds the folder.\n");
        return Fail(Kind::FileInUse);
      }
      return Fail(Kind::OpenFailed);
    }
    // A holder deletes the file while it still holds it, so a file that the name no longer
    // reaches was locked after its holder let go, and is nobody's lock.
    if (file.IsNamedBy(path)) {
      m_file = std::move(file);
      return kOk;
    }
  }
  LogNote(u"[Merge]The folder's lock changed hands %d times.\n", kMaxTries);
  return Fail(Kind::FileInUse);
}

// The lock file goes while the folder is still held, so that no caller of this build meets it on
// its way out. No holder writes into it, so one that holds anything is somebody's file of that
// name: it served as the lock as it was, and stays.
void CFolderLock::Release() {
  if (m_file) {
    const std::optional<int64_t> size = m_file.Size();
    static_cast<void>(size && *size > 0 ? m_file.Close() : m_file.CloseAndDelete());
  }
  m_folder.Release();
}

Result CProcessTurn::Check() const {
  if (m_bHeld) return kOk;
  LogNote(u"[Merge]Another call of this process is running.\n");
  return Fail(Kind::FileInUse);
}

}  // namespace fenwock
