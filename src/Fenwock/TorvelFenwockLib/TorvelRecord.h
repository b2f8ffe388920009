// What a Torvel merge has set out to change, written to the work folder before it changes it, so
// that a recovery in a later process can finish or undo a merge whose process died. Three records,
// each written once, whole, and sealed once it is on the disk (JournalSeal.h); a record without
// its seal was never followed by the change that it announces:
//   "file.v" the versions that the merge moves, each with whether it goes with the range;
//            before the merge makes anything in its work folder;
//   "file.n" the newest version's old and new name and both copies of its header as they are and
//            as the patch makes them; before the newest version is renamed;
//   "file.d" that the older versions go: the newest version is complete and patched on the disk,
//            or needed nothing. From here on the merge is finished, never undone.
#pragma once

#include <vector>

#include "Include/NetPathAccess.h"
#include "Interfaces/Result.h"
#include "Interfaces/Torvel.h"
#include "Interfaces/Types.h"

namespace fenwock {

struct TorvelMovedVersion {
  WString file;  // the ".tvd" path, with the long-path prefix
  bool bGoes = false;
};

struct TorvelHeaderPair {
  _tagTorvelImageHeader header{};
  _tagTorvelImageHeader trailer{};
  bool operator==(const TorvelHeaderPair& other) const;
};

struct TorvelNewestRename {
  WString oldFile;  // both with the long-path prefix
  WString newFile;
  TorvelHeaderPair original;
  TorvelHeaderPair patched;
};

// What the work folder holds of a merge, as a recovery reads it. A record that is there but
// disagrees with its seal, or whose seal is of another merge than the record before it, makes the
// whole read Kind::InvalidData: the recovery then changes nothing.
struct TorvelMergeRecord {
  bool bVersions = false;  // the versions are recorded, and sealed
  std::vector<TorvelMovedVersion> versions;
  bool bRename = false;
  TorvelNewestRename rename;
  bool bOlderGo = false;
};

class CTorvelRecord {
 public:
  explicit CTorvelRecord(WString workDir) : m_workDir(std::move(workDir)) {}

  Result RecordVersions(const std::vector<TorvelMovedVersion>& versions) const;
  Result RecordNewestRename(const TorvelNewestRename& rename) const;
  Result RecordThatOlderVersionsGo() const;

  Result Read(TorvelMergeRecord& record) const;

  // Deletes the records once the merge or its recovery has ended; a failure leaves the rest.
  Result Retire() const;

  // Whether the work folder holds any record of a merge, sealed or not.
  Presence Probe() const;

 private:
  WString PathOf(WStringView name) const;
  Result Save(WStringView name, ConstBytes content) const;

  WString m_workDir;
};

}  // namespace fenwock
