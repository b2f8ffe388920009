// An open file.
#pragma once

#include <memory>
#include <optional>

#include "Interfaces/Types.h"
#include "Platform/Error.h"

namespace fenwock::platform {

enum class Access { Read, Write, ReadWrite };

// What others may do while the file is open. They can never move or delete it.
enum class Share { None, Read, Write, ReadWrite };

// CreateNew makes the file in the same step in which it finds the name free: a file that is there
// already, whoever made it, fails the open with Error::FileExists and stays as it is.
enum class Disposition { OpenExisting, OpenAlways, CreateAlways, CreateNew };

// Length, offset and buffer of every transfer of an unbuffered file are multiples of this.
inline constexpr size_t kUnbufferedAlignment = 4096;

struct OpenOptions {
  Access access = Access::Read;
  Share share = Share::Read;
  Disposition disposition = Disposition::OpenExisting;
  bool bUnbuffered = false;
  bool bTemporary = false;  // hidden, and deleted when it is closed
  // Read mostly from front to back, so that the system may read further ahead than it would. A
  // hint for buffered files; an unbuffered one reads only what it is asked for.
  bool bSequential = false;
};

// In units of 100 ns since 1601.
struct FileTimes {
  uint64_t u64Creation;
  uint64_t u64LastAccess;
  uint64_t u64LastWrite;
};

// What tells a file from every other file on the system while it exists, whatever its name: the
// device and inode on POSIX, the volume serial and file index on Windows. It moves with the file.
struct FileIdentity {
  uint64_t u64Volume;
  uint64_t u64Index;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// One thread at a time. Every call on a closed file fails with Error::InvalidHandle.
class File {
 public:
  // A closed file on failure.
  static File Open(WStringView path, const OpenOptions& options);

  File() = default;
  explicit operator bool() const { return m_spState != nullptr; }

  // The count read, which is short only at the end of the file.
  [[nodiscard]] std::optional<size_t> Read(Bytes buffer);

  // Seek and Read in one system call.
  [[nodiscard]] std::optional<size_t> ReadAt(int64_t s64Offset, Bytes buffer);

  // A hint that the range will be read soon: the system may start to read it now, while the caller
  // does other work. It changes nothing else, cannot fail, and may do nothing at all: Windows reads
  // ahead of a sequential file on its own, and has no such call for a file handle.
  void WillRead(int64_t s64Offset, int64_t s64Length) const;

  // Writes everything, or fails with the position unmoved, so that it can simply be repeated. A
  // failed write may have changed bytes that the file held, but it leaves the file no longer.
  [[nodiscard]] bool Write(ConstBytes data);

  // The new position.
  [[nodiscard]] std::optional<int64_t> Seek(int64_t s64Offset,
                                            SeekOrigin origin = SeekOrigin::Begin);

  [[nodiscard]] std::optional<int64_t> Size() const;

  // Cuts or extends the file at the position.
  [[nodiscard]] bool SetEnd();

  // On success the file's bytes are on the disk, and so is every create, move and delete that this
  // process made before. After a failure the unflushed bytes may be lost; a second Flush that
  // succeeds says nothing about them.
  [[nodiscard]] bool Flush();

  [[nodiscard]] std::optional<FileTimes> GetTimes() const;
  [[nodiscard]] bool SetTimes(const FileTimes& times);

  // An exclusive lock on the whole file, against other processes too. Lock waits for it.
  [[nodiscard]] bool Lock();
  void Unlock();

  // An exclusive lock on the file's first byte, against every other open of the file, in this
  // process or another. It ends when this file closes, also when its process dies. Never waits:
  // while another open holds it, false with Error::LockViolation.
  [[nodiscard]] bool TryLockFirstByte();

  [[nodiscard]] std::optional<FileIdentity> Identity() const;

  // When anything of the file last changed, its bytes or what the system keeps about it, in the
  // units of FileTimes. No call sets it: a copy of the file has its own, even one that the system
  // gave the identity of a file that was deleted before.
  [[nodiscard]] std::optional<uint64_t> ChangeTime() const;

  // Whether the path still names this open file, and not another one or nothing; false with the
  // last error set also when the question failed.
  [[nodiscard]] bool IsNamedBy(WStringView path) const;

  // Closes the file and deletes it, such that no other open that locks the file later finds it
  // still under its name once this one's lock has ended. POSIX removes the name while the file is
  // still open and locked. Windows, which cannot delete an open file, deletes it after the close,
  // and then refuses (Error::SharingViolation) while another open has it, which keeps the file for
  // that one. The file is closed afterwards even on failure.
  [[nodiscard]] bool CloseAndDelete();

  // The file is closed afterwards even on failure. Closing a closed file succeeds.
  [[nodiscard]] bool Close();

 private:
  struct State;
  struct CloseState {
    void operator()(State* pState) const;
  };

  std::unique_ptr<State, CloseState> m_spState;
};

}  // namespace fenwock::platform
