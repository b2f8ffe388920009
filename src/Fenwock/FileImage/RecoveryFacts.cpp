// A file-image roll-back's saved records and journals in the terms of the journal check.
#include <algorithm>
#include <cstring>

#include "Fenwock/FileImage/ChainFacts.h"
#include "Fenwock/FileImage/Recovery.h"
#include "Fenwock/FileImage/RecoveryObjects.h"
#include "Fenwock/mergecommonlib/WorkDir.h"

namespace fenwock {
namespace {

// A raw stream's journal is written back from the stream's saved start, byte after byte. It holds
// the stream's chunks as stored, each of which carries its own checksums.
Result AddReplay(const WString& path, const FbStreamDescriptor& stream, ImageJournalFacts& image) {
  CDataIdxChkMgrEx journal;
  if (Failed(journal.OpenRead(path))) return JournalUnfit(path);
  const int64_t s64Length = journal.GetSize();
  const Result chunks =
      s64Length < 0 ? MakeResult(Kind::InvalidData) : CheckStoredStream(*journal.File());
  Ignore(journal.Close());
  if (Failed(chunks)) return JournalUnfit(path);
  image.replays.push_back(
      {path, stream.s64Start, stream.s64Start + s64Length, image.s64TailAt, stream.s64End});
  return kOk;
}

}  // namespace

IChainFileFacts& CFileFenwockRecoveryHelper::HeadFormat() { return FileChainFormat(); }

Result CFileFenwockRecoveryHelper::ReadJournalFacts(std::span<const _tagImgNameInfo> files,
                                                    JournalFacts& facts) {
  if (Failed(GetAllBlocksList())) return JournalUnfit(WorkFilePath(kBlockRecordsName));
  const BlockRecordMap& records = m_state.maps.recordedBlocks;
  for (const auto& [nNumber, record] : records) facts.saved.push_back(FactsOfBlockRecord(record));
  std::ranges::sort(facts.saved, {}, &ChainFileFacts::nIndex);
  facts.bVersionsFilesAdjoin = FileChainFormat().VersionsFilesAdjoin();

  for (const _tagImgNameInfo& file : files) {
    CFileFenwockRecoveryBase reader(records);
    bool bFound = false;
    QX_TRY(reader.ReadTilFile(file.nImgNo, bFound));
    const bool bStatus = FileExists(WorkFilePath(file.nImgNo, kStatusExt));
    // Its journals were on the disk before the status file: then the tail has to be whole.
    if (!bFound && bStatus) return JournalUnfit(WorkFilePath(file.nImgNo, kTailExt));
    if (!bFound) continue;
    const SavedTail& tail = reader.Tail();
    ImageJournalFacts& image = facts.images.emplace_back();
    image.nImgNo = file.nImgNo;
    image.tailPath = WorkFilePath(file.nImgNo, kTailExt);
    image.head = FactsOfHeader(tail.header);
    image.kept = KeptFieldsOf(tail.header);
    std::memcpy(image.chain.data(), tail.header.chainId, image.chain.size());
    for (const FbStreamDescriptor& stream : tail.streams) {
      image.streams.emplace_back(int64_t{stream.s64Start}, int64_t{stream.s64End});
    }
    // The trailer goes back after the later stream, and the file's record ends at most its size
    // and a grid step of padding after that.
    image.s64TailAt = std::max(tail.streams[0].s64End, tail.streams[1].s64End);
    image.s64TailFromEndMin =
        -(TrailerSize(size_t{tail.header.nBlockIndex} + 1) + static_cast<int64_t>(kFbGrid));
    // Without a status file the image's data did not move, whatever became of its trailer: its
    // streams' chunks are where the saved tail says.
    if (!bStatus) {
      CFileFenwockRecoveryUpdater streams(records);
      for (const FbStreamDescriptor& stream : tail.streams) {
        if (Failed(streams.CheckStreamInPlace(stream.s64Start, stream.s64End))) {
          return RefuseJournal(image.tailPath, u"the place of a stream that did not move");
        }
      }
      continue;
    }
    QX_TRY(AddReplay(WorkFilePath(file.nImgNo, kIndexJournalExt), tail.streams[1], image));
    QX_TRY(AddReplay(WorkFilePath(file.nImgNo, kDirJournalExt), tail.streams[0], image));
  }
  return kOk;
}

}  // namespace fenwock
