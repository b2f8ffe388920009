// The objects that put one later image back as it was before the merge: the saved tail of its
// trailer and its header, and the replay of its raw stream journals. Both write by the chain's
// block records that the merge saved before it began (the map handed in), and by each file's own
// record chain; no size limit is asked, since it may differ by now.
#pragma once

#include "Fenwock/FileImage/MergeState.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "FileBackup/mod.Glemtor/StreamManagers.h"

namespace fenwock {

// What an update saved of an image before it changed it: both stream descriptors and the header of
// the version's last file.
struct SavedTail {
  FbStreamDescriptor streams[2];
  FbImageHeader header;
};
static_assert(sizeof(SavedTail) == 256);

class CFileFenwockRecoveryBase {
 public:
  explicit CFileFenwockRecoveryBase(const BlockRecordMap& records) : m_records(records) {}

  // bFound stays false when the image has no whole saved tail: no update changed it. A tail whose
  // streams lie outside any image is Kind::InvalidData.
  Result ReadTilFile(uint32_t nImgNo, bool& bFound);
  const SavedTail& Tail() const { return m_tail; }
  // The trailer that the version's last file had, after the later of its two streams.
  Result RestoreImage(const _tagImgNameInfo& file);
  // An earlier file of the version: the version's header with the file's own numbers.
  Result RestoreHeader(const _tagImgNameInfo& file);

 private:
  const BlockRecordMap& m_records;
  SavedTail m_tail{};
};

class CFileFenwockRecoveryUpdater {
 public:
  explicit CFileFenwockRecoveryUpdater(const BlockRecordMap& records) : m_records(records) {}

  // Puts the journal's bytes back at their logical offsets from s64Start on, into the block files
  // that held them; nothing when there is no journal.
  Result ReplayJournal(const WString& journal, int64_t s64Start);

  // Whether the image files hold a stream that no change moved from s64Start to s64End: chunk
  // after chunk, each header sealed, the last one ending at s64End. Kind::InvalidData when not.
  Result CheckStreamInPlace(int64_t s64Start, int64_t s64End);

 private:
  // Bytes at a logical offset, by the records, across the files that hold them.
  Result ReadLogical(int64_t s64Offset, Bytes bytes);

  const BlockRecordMap& m_records;
};

inline bool FileExists(const WString& path) {
  return !path.empty() && Probe(path) == Presence::Present;
}

// The length of a block file's header and record chain.
Result MeasureMetaLength(CQxFileEx& file, int64_t& s64Length);

}  // namespace fenwock
