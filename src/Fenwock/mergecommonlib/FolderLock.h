// One merge, recovery or clean-up at a time in an image folder, across processes; and one call at
// a time in this process, whatever folder it is about.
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

#include <atomic>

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

  // Deletes the lock file, unless it holds anything, and lets the folder go. A file that cannot be
  // deleted stays, harmless: the next holder locks it as it finds it.
  void Release();

 private:
  [[nodiscard]] Result LockTheFile(const WString& path);

  platform::FolderHold m_folder;
  platform::File m_file;
};

// The state of a call lives in process-wide singletons, and a call changes it from its first step,
// before it knows its folder. So a call that began while another runs in this process, on another
// thread or from the host's callback, would change that state under the first one, whichever folder
// it is about, and the folder's lock would turn it away too late or not at all. Each call takes
// the process's turn before it touches that state, and keeps it to its end.
class CProcessTurn {
 public:
  CProcessTurn() : m_bHeld(!s_bTaken.exchange(true, std::memory_order_acquire)) {}
  CProcessTurn(const CProcessTurn&) = delete;
  CProcessTurn& operator=(const CProcessTurn&) = delete;
  ~CProcessTurn() {
    if (m_bHeld) s_bTaken.store(false, std::memory_order_release);
  }

  // Kind::FileInUse while another call of this process has the turn, as for a held folder.
  [[nodiscard]] Result Check() const;

 private:
  static inline std::atomic<bool> s_bTaken{false};
  const bool m_bHeld;
};

}  // namespace fenwock
