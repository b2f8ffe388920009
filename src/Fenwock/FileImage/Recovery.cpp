#include "Fenwock/FileImage/Recovery.h"

#include "Fenwock/FileImage/RecoveryObjects.h"
#include "Fenwock/mergecommonlib/ItemsFile.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Utility/Log.h"

namespace fenwock {
Result CFileFenwockRecoveryHelper::GetAllBlocksList() {
  BlockRecordMap& map = m_state.maps.recordedBlocks;
  if (!map.empty()) return kOk;
  std::vector<_tagImgBlockIndex> records;
  const CItemsFileT<_tagImgBlockIndex> file(WorkFilePath(kBlockRecordsName));
  QX_TRY(Logged(file.ReadEx(records)));
  // The records carry no checksum here, so their ranges are checked as a trailer's are: the
  // journals are written back by them.
  for (const _tagImgBlockIndex& record : records) {
    if (record.s64LogicalStart < -kFbMaxLogical || record.s64LogicalStart > kFbMaxLogical ||
        record.s64DataLength < 0 || record.s64DataLength > kFbMaxLogical) {
      map.clear();
      return Fail(Kind::InvalidData);
    }
    map[record.nFileNo] = record;
  }
  return kOk;
}

// Files of one version follow each other; the last of them carries the version's journals.
Result CFileFenwockRecoveryHelper::RestoreVersions(std::span<const _tagImgNameInfo> files) {
  const BlockRecordMap& map = m_state.maps.recordedBlocks;
  std::vector<_tagImgNameInfo> known;
  for (const _tagImgNameInfo& file : files) {
    if (map.contains(file.nImgNo)) known.push_back(file);
  }
  for (size_t nFirst = 0; nFirst < known.size();) {
    const uint32_t nVersion = map.at(known[nFirst].nImgNo).nVersion;
    size_t nEnd = nFirst;
    while (nEnd < known.size() && map.at(known[nEnd].nImgNo).nVersion == nVersion) ++nEnd;
    QX_TRY(RestoreVersion(std::span(known).subspan(nFirst, nEnd - nFirst)));
    nFirst = nEnd;
  }
  return kOk;
}

Result CFileFenwockRecoveryHelper::RestoreVersion(std::span<const _tagImgNameInfo> files) {
  const BlockRecordMap& records = m_state.maps.recordedBlocks;
  const _tagImgNameInfo& last = files.back();
  CFileFenwockRecoveryBase image(records);
  bool bFound = false;
  QX_TRY(image.ReadTilFile(last.nImgNo, bFound));
  // An image that the update never reached is left as it is.
  if (!bFound) return kOk;
  // Once the status file exists the image may have changed anywhere after its table's start.
  if (FileExists(WorkFilePath(last.nImgNo, kStatusExt))) {
    const SavedTail& tail = image.Tail();
    CFileFenwockRecoveryUpdater replay(records);
    QX_TRY(replay.ReplayJournal(WorkFilePath(last.nImgNo, kIndexJournalExt),
                                tail.streams[1].s64Start));
    QX_TRY(
        replay.ReplayJournal(WorkFilePath(last.nImgNo, kDirJournalExt), tail.streams[0].s64Start));
  }
  QX_TRY(image.RestoreImage(last));
  for (const _tagImgNameInfo& file : files.first(files.size() - 1)) {
    QX_TRY(image.RestoreHeader(file));
  }
  return kOk;
}

}  // namespace fenwock
