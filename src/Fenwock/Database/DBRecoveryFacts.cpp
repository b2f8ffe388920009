// A database roll-back's saved records and journals in the terms of the journal check.
#include "Fenwock/Database/DBChainFacts.h"
#include "Fenwock/Database/DBImageParam.h"
#include "Fenwock/Database/DBRecovery.h"
#include "Fenwock/Database/DBRecoveryBase.h"
#include "Fenwock/Database/DBRecoveryUpdater.h"
#include "Fenwock/mergecommonlib/WorkDir.h"

namespace fenwock {

IChainFileFacts& CDBFenwockRecoveryHelper::HeadFormat() { return DBChainFormat(); }

Result CDBFenwockRecoveryHelper::ReadJournalFacts(std::span<const _tagImgNameInfo> files,
                                                  JournalFacts& facts) {
  if (Failed(GetAllBlocksList())) return JournalUnfit(WorkFilePath(kBlockRecordsName));
  const std::vector<_tagImgVolumeIndex> saved = CDBFenwockNewBlocksMap::Records(m_blocks.saved);
  for (const _tagImgVolumeIndex& record : saved) facts.saved.push_back(FactsOfVolumeRecord(record));

  for (const _tagImgNameInfo& file : files) {
    // Only an image whose status file exists is rolled back.
    if (Probe(WorkFilePath(file.nImgNo, kStatusExt)) != Presence::Present) continue;
    const WString tailPath = WorkFilePath(file.nImgNo, kTailExt);
    CDBFenwockRecoveryBase reader;
    if (Failed(reader.ReadTilFileByNo(file.nImgNo))) return JournalUnfit(tailPath);
    const DBTailJournal& journal = reader.Journal();
    if (!IsHeadSealed(journal.head)) return JournalUnfit(tailPath);
    ImageJournalFacts& image = facts.images.emplace_back();
    image.nImgNo = file.nImgNo;
    image.tailPath = tailPath;
    image.head = FactsOfHead(journal.head);
    image.chain = journal.head.taskId;
    // Copied out of the packed journal.
    if (!journal.tail.node.IsEmpty()) {
      image.streams.emplace_back(int64_t{journal.tail.node.s64Offset}, -1);
    }
    if (!journal.tail.dictionary.IsEmpty()) {
      image.streams.emplace_back(int64_t{journal.tail.dictionary.s64Offset},
                                 int64_t{journal.s64DictionaryEnd});
    }
    // The last file's used length ends with its chunks, and its tail follows after the padding
    // that brings the file to the grid; some writers count the tail, and the padding, as used.
    image.s64TailAt = journal.s64TailOffset;
    image.s64TailFromEndMin =
        -(TailBlockFromEnd(journal.head.nVolumeNo, journal.head.nFormat) + kExchGrid);
    image.s64TailFromEndMax = kExchGrid - 1;

    // The chunks go back by the placement rule, from where each area began.
    CDBFenwockRecoveryUpdater placement(saved);
    const bool bEnciphered = journal.head.nCryptLevel != 0;
    const std::pair<const _tagExchTailEntry&, WStringView> areas[] = {
        {journal.tail.dictionary, kIndexJournalExt}, {journal.tail.node, kDirJournalExt}};
    for (const auto& [entry, extension] : areas) {
      const WString path = WorkFilePath(file.nImgNo, extension);
      if (Probe(path) == Presence::Absent) continue;
      int64_t s64End = 0;
      if (Failed(placement.PlaceRecoveryFile(entry.s64Offset, path, bEnciphered, s64End))) {
        return JournalUnfit(path);
      }
      image.replays.push_back({path, entry.s64Offset, s64End, image.s64TailAt, {}});
    }
  }
  return kOk;
}

}  // namespace fenwock
