// A database roll-back's saved records and journals in the terms of the journal check.
#include <algorithm>
#include <vector>

#include "ExchangeBackup/ImageProc/DataFactory.h"
#include "Fenwock/Database/DBChainFacts.h"
#include "Fenwock/Database/DBImageParam.h"
#include "Fenwock/Database/DBRecovery.h"
#include "Fenwock/Database/DBRecoveryBase.h"
#include "Fenwock/Database/DBRecoveryUpdater.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "crypto/Crc.h"

namespace fenwock {
namespace {

// A journal holds an area's chunks as the image stored them, and each chunk's head the checksum of
// its plain bytes, which together are as long as the area's entry says. Chunks that are
// enciphered cannot be read without the password, which no recovery has; their heads are checked
// as they are written back.
Result CheckPlainChunks(const WString& path, const _tagExchTailEntry& entry, uint8_t nMethod) {
  YmFileRef spJournal = CreateYmFile(YmFileKind::ReadOnly);
  if (!spJournal || Failed(spJournal->Open(path))) return JournalUnfit(path);
  const int64_t s64Size = spJournal->GetSize();
  CDataFactory codec;
  std::vector<uint8_t> stored(kExchWorkBufferSize);
  int64_t s64Left = entry.IsEmpty() ? 0 : entry.s64Length;
  int64_t s64At = 0;
  for (; s64At < s64Size && s64Left > 0;) {
    _tagExchChunkHead head{};
    if (s64At + static_cast<int64_t>(sizeof head) > s64Size ||
        Failed(spJournal->ReadExact(s64At, WritableBytesOf(head))) || !IsChunkHeadSealed(head) ||
        head.nStoredLength == 0 || head.nStoredLength > stored.size() ||
        s64At + static_cast<int64_t>(sizeof head + head.nStoredLength) > s64Size) {
      break;
    }
    s64At += static_cast<int64_t>(sizeof head);
    const Bytes bytes = Bytes(stored).first(head.nStoredLength);
    const auto nPlain = static_cast<uint32_t>(std::min<int64_t>(s64Left, kExchMaxChunk));
    ConstBytes plain;
    if (Failed(spJournal->ReadExact(s64At, bytes)) ||
        Failed(codec.Decode(bytes, head.nStoredLength, nMethod, nPlain, plain)) ||
        Crc64Of(plain) != head.u64PlainCrc) {
      break;
    }
    s64At += head.nStoredLength;
    s64Left -= nPlain;
  }
  Ignore(spJournal->Close());
  return s64At == s64Size && s64Left == 0 ? kOk : RefuseJournal(path, u"its chunks");
}

// Whether a journal has a seal that agrees with it; the seals were checked before the facts.
bool IsSealed(const WString& path) {
  SealState state = SealState::Unsealed;
  return Probe(path) == Presence::Present && !Failed(CheckJournalSeal(path, state)) &&
         state == SealState::Sealed;
}

// An image without its status file is not rolled back: the update had not begun to change it, or a
// roll-back put it back already. Either way the chunks that its sealed journals saved are still
// where they were. A status file that went by a fault, from an image whose chunks the update had
// begun to write over, would otherwise have the roll-back leave them so. Its tail and heads are
// held against the saved records with every other image's.
Result CheckUnchangedImage(uint32_t nImgNo, const std::vector<_tagImgVolumeIndex>& saved) {
  const WString tailPath = WorkFilePath(nImgNo, kTailExt);
  if (!IsSealed(tailPath)) return kOk;
  CDBFenwockRecoveryBase reader;
  if (Failed(reader.ReadTilFileByNo(nImgNo))) return JournalUnfit(tailPath);
  const DBTailJournal& journal = reader.Journal();
  if (!IsHeadSealed(journal.head) || !IsEntrySealed(journal.tail.node) ||
      !IsEntrySealed(journal.tail.dictionary)) {
    return JournalUnfit(tailPath);
  }
  const bool bEnciphered = journal.head.nCryptLevel != 0;
  const std::pair<const _tagExchTailEntry&, WStringView> areas[] = {
      {journal.tail.dictionary, kIndexJournalExt}, {journal.tail.node, kDirJournalExt}};
  for (const auto& [entry, extension] : areas) {
    const WString path = WorkFilePath(nImgNo, extension);
    if (!IsSealed(path)) continue;
    CDBFenwockRecoveryUpdater placement(saved);
    bool bHeld = false;
    if (Failed(placement.MatchRecoveryFile(entry.s64Offset, path, bEnciphered, bHeld))) {
      return JournalUnfit(path);
    }
    if (!bHeld) return RefuseJournal(path, u"chunks that its image, without a status file, lost");
  }
  return kOk;
}

}  // namespace

IChainFileFacts& CDBFenwockRecoveryHelper::HeadFormat() { return DBChainFormat(); }

Result CDBFenwockRecoveryHelper::ReadJournalFacts(std::span<const _tagImgNameInfo> files,
                                                  JournalFacts& facts) {
  if (Failed(GetAllBlocksList())) return JournalUnfit(WorkFilePath(kBlockRecordsName));
  const std::vector<_tagImgVolumeIndex> saved = CDBFenwockNewBlocksMap::Records(m_blocks.saved);
  for (const _tagImgVolumeIndex& record : saved) facts.saved.push_back(FactsOfVolumeRecord(record));
  facts.bVersionsFilesAdjoin = DBChainFormat().VersionsFilesAdjoin();

  for (const _tagImgNameInfo& file : files) {
    // Only an image whose status file exists is rolled back.
    if (Probe(WorkFilePath(file.nImgNo, kStatusExt)) != Presence::Present) {
      QX_TRY(CheckUnchangedImage(file.nImgNo, saved));
      continue;
    }
    const WString tailPath = WorkFilePath(file.nImgNo, kTailExt);
    CDBFenwockRecoveryBase reader;
    if (Failed(reader.ReadTilFileByNo(file.nImgNo))) return JournalUnfit(tailPath);
    const DBTailJournal& journal = reader.Journal();
    // The head and both entries of the tail were saved as the image stored them, each with its
    // own checksum.
    if (!IsHeadSealed(journal.head) || !IsEntrySealed(journal.tail.node) ||
        !IsEntrySealed(journal.tail.dictionary)) {
      return JournalUnfit(tailPath);
    }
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
      if (!bEnciphered) QX_TRY(CheckPlainChunks(path, entry, journal.head.nMethod));
      image.replays.push_back({path, entry.s64Offset, s64End, image.s64TailAt, {}});
    }
  }
  return kOk;
}

}  // namespace fenwock
