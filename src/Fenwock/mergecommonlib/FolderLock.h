// One merge, recovery or clean-up at a time in an image folder, across processes.
//
// The holder has a byte-range lock on the first byte of QX.Lock in the folder. The system drops
// that lock when its process dies, so a crash never leaves the folder locked: what it leaves is at
// most an empty QX.Lock, which the next holder locks as it is and deletes when it is done.
//
// Where the system can hold a folder itself (POSIX), the holder holds the folder too, from before
// its lock file until after it: there another process may delete or rename an open file, and a
// QX.Lock that went so would let the next caller lock a new file of that name, and work beside a
// live merge. Windows lets nobody take an open file's name.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"

namespace fenwock {

inline constexpr WStringView kFolderLockName = u"QX.Lock";

class CFolderLock {
 public:
  CFolderLock() = default;
  CFolderLock(const CFolderLock&) = delete;
  CFolderLock& operator=(const CFolderLock&) = delete;
  ~CFolderLock() { Release(); }

  // Success: this object holds the folder until Release. Kind::FileInUse at once, with nothing
  // changed, while another object holds it, in this process or another; any other failure is that
  // of the lock file's open.
  [[nodiscard]] Result Acquire(WStringView folder);

  // Deletes the lock file and lets the folder go. A file that cannot be deleted stays, harmless:
  // the next holder locks it as it finds it.
  void Release();

 private:
  [[nodiscard]] Result LockTheFile(const WString& path);

  platform::FolderHold m_folder;
  platform::File m_file;
};

}  // namespace fenwock
