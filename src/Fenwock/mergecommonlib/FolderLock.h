// One merge, recovery or clean-up at a time in an image folder, across processes.
//
// The holder has a byte-range lock on the first byte of QX.Lock in the folder. The system drops
// that lock when its process dies, so a crash never leaves the folder locked: what it leaves is at
// most an empty QX.Lock, which the next holder locks as it is and deletes when it is done.
#pragma once

#include "Interfaces/Result.h"
#include "Interfaces/Types.h"
#include "Platform/File.h"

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
  platform::File m_file;
};

}  // namespace fenwock
