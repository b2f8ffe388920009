// The check of a roll-back's journals before it writes anything. A seal shows that a journal is
// whole and unchanged since it was sealed, not that it is right or that it belongs to this merge:
// a journal forged and sealed again, or one with its seal taken from another image, merge or chain,
// would have the roll-back write its values into the only copy. So every fact that the roll-back
// acts on is held against the chain's saved records, and those against the heads of the files.
//
// The formats differ; each family reads its saved records and journals into the terms below, as it
// does its chain for the check before a merge.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/PreMergeCheck.h"
#include "Fenwock/mergecommonlib/TaskRecord.h"

namespace fenwock {

// A journal that the roll-back writes back from a logical offset on, and where its last byte would
// land by the saved records.
struct ReplayFacts {
  WString path;
  int64_t s64Start = 0;
  int64_t s64End = 0;
  int64_t s64Limit = 0;                // no byte of it goes at or past this offset
  std::optional<int64_t> expectedEnd;  // where the saved tail says that its area ended
};

// What the journals of one image say: its last file's saved head, the places of its streams, where
// its old tail goes back, and what is replayed.
struct ImageJournalFacts {
  uint32_t nImgNo = 0;  // the version's last file, whose number the journals bear
  WString tailPath;     // for the log
  ChainFileFacts head;
  std::optional<uint64_t> kept;  // of the saved head, as ChainHeadFacts::kept
  Guid chain{};
  std::vector<std::pair<int64_t, int64_t>> streams;  // start and end; an end below 0: start only
  int64_t s64TailAt = 0;
  // The format's window for the tail's place, from the end of the last file's saved record: a
  // tail lies after the data, within what padding and the tail itself can take.
  int64_t s64TailFromEndMin = 0;
  int64_t s64TailFromEndMax = 0;
  std::vector<ReplayFacts> replays;
};

struct JournalFacts {
  std::vector<ChainFileFacts> saved;         // the chain's records as the merge saved them
  bool bVersionsFilesAdjoin = false;         // as IChainFileFacts::VersionsFilesAdjoin says
  std::map<uint32_t, ChainHeadFacts> heads;  // of the files that a roll-back writes, by number
  std::map<uint32_t, ChainTailFacts> tails;  // of versions' last files, where they read whole
  std::set<uint32_t> unreadTails;            // of those whose heads read, but not their tails
  std::vector<ImageJournalFacts> images;
  std::vector<ImgNoRange> ranges;  // of the later images that the task says it updated
};

// Kind::InvalidData, with a log line that names the file and the field, at the first disagreement.
Result CheckJournalFacts(const JournalFacts& facts);

// Before a finish renames anything: each rename record moves an image of the saved names up to the
// number that its head now bears, and moves no image, and fills no number, twice. An image that an
// earlier attempt moved already is no longer under its saved name and is left to the renames.
// Kind::InvalidData, with a log line, at the first disagreement.
Result CheckRenameRecords(std::span<const _tagRenameInfo> records, IChainFileFacts& format);

// A log line for a journal that disagrees with the chain in the field; returns Kind::InvalidData.
Result RefuseJournal(WStringView file, const char16_t* szField);

// A log line for a journal that cannot be read into the check's terms; returns Kind::InvalidData.
Result JournalUnfit(WStringView path);

// The heads of the files, and the tails of the images' last files, read through the format for
// the check; a head that does not read whole and sealed is left out, since the roll-back writes it
// anew, and so is a tail, which the check then holds against what the roll-back writes back.
void ReadHeadsForJournalCheck(std::span<const _tagImgNameInfo> files, IChainFileFacts& format,
                              JournalFacts& facts);

}  // namespace fenwock
