// Puts journalled chunks back into an image: each chunk head and payload at the logical offset the
// journal's area began at, moving on chunk by chunk by the placement rule over the chain's saved
// records, as the image's writer once placed them. The files it opens are flushed when a journal
// has been replayed.
#pragma once

#include <map>
#include <vector>

#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "ExchangeBackup/ImageProc/YmFile.h"

namespace fenwock {

class CDBFenwockRecoveryUpdater {
 public:
  explicit CDBFenwockRecoveryUpdater(const std::vector<_tagImgVolumeIndex>& records)
      : m_records(records) {}
  CDBFenwockRecoveryUpdater(const CDBFenwockRecoveryUpdater&) = delete;
  CDBFenwockRecoveryUpdater& operator=(const CDBFenwockRecoveryUpdater&) = delete;
  ~CDBFenwockRecoveryUpdater();

  // A journal that does not exist restores nothing. Kind::InvalidData for a damaged one.
  Result RestoreFromRecoveryFile(int64_t s64Offset, const WString& journalPath, bool bEnciphered);
  // The same walk without a write: where the journal's last byte would land.
  Result PlaceRecoveryFile(int64_t s64Offset, const WString& journalPath, bool bEnciphered,
                           int64_t& s64End);
  // The same walk, reading where it would write: whether the image still holds every byte of the
  // journal there, as it does until the update writes over it. A journal that does not exist is
  // held.
  Result MatchRecoveryFile(int64_t s64Offset, const WString& journalPath, bool bEnciphered,
                           bool& bHeld);

 private:
  enum class Walk { Place, Write, Match };

  Result Replay(int64_t s64Offset, const WString& journalPath, bool bEnciphered, Walk walk,
                int64_t& s64End);
  Result CopyRecoveryData(int64_t& s64Offset, ConstBytes piece, Walk walk);

  const std::vector<_tagImgVolumeIndex>& m_records;
  std::map<size_t, YmFileRef> m_files;
  bool m_bHeld = true;  // of a walk that matches
};

}  // namespace fenwock
