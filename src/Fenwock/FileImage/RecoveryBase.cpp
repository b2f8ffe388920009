/*
 * Puts a version's saved trailer and headers back into its files. ReadTilFile loads the saved tail
 * into m_tail and both restoring methods build from it, so they need a call that set bFound first;
 * until then m_tail is all zeros. A file's own numbers come from the block records by image
 * number, and a missing record fails before the file is opened.
 */
#include <algorithm>

#include "Fenwock/FileImage/RecoveryObjects.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "Utility/Log.h"

namespace fenwock {

Result CFileFenwockRecoveryBase::ReadTilFile(uint32_t nImgNo, bool& bFound) {
  bFound = false;
  const WString path = WorkFilePath(nImgNo, kTailExt);
  if (!FileExists(path)) return kOk;
  // Nor was a tail that is not sealed yet.
  SealState state = SealState::Unsealed;
  // A failure of the check itself is passed on; only a tail found unsealed counts as absent.
  QX_TRY(CheckJournalSeal(path, state));
  if (state == SealState::Unsealed) return kOk;
  CDataIdxChkMgrEx file;
  QX_TRY(Logged(file.OpenRead(path)));
  // A tail that is not whole was never followed by a change.
  if (file.GetSize() != static_cast<int64_t>(sizeof(m_tail))) return kOk;
  QX_TRY(Logged(file.File()->ReadExactAt(0, WritableBytesOf(m_tail))));
  // The trailer goes back after the streams' ends, so they have to be offsets that an image holds.
  for (const FbStreamDescriptor& stream : m_tail.streams) {
    for (const int64_t s64Offset : {stream.s64Start, stream.s64End}) {
      if (s64Offset < -kFbMaxLogical || s64Offset > kFbMaxLogical) return Fail(Kind::InvalidData);
    }
  }
  bFound = true;
  return kOk;
}

// The trailer is padded so that the file ends on the grid.
Result CFileFenwockRecoveryBase::RestoreImage(const _tagImgNameInfo& file) {
  const BlockRecordMap& map = m_records;
  const auto own = map.find(file.nImgNo);
  if (own == map.end()) return Fail(Kind::General);

  CDataIdxChkMgrEx image;
  QX_TRY(Logged(image.OpenReadWrite(file.szPath.Str())));
  CQxFileEx& out = *image.File();
  int64_t s64Meta = 0;
  QX_TRY(MeasureMetaLength(out, s64Meta));
  const int64_t s64StreamsEnd = std::max(m_tail.streams[0].s64End, m_tail.streams[1].s64End);
  // The clamp at 0 serves a file that starts behind both streams' ends and holds only trailer.
  // With 200 bytes of header and records and the later stream ending at 1,400, a file that starts
  // at 1,000 gets its trailer at 600, and one that starts at 1,500 gets it at 200.
  const int64_t s64At = s64Meta + std::max<int64_t>(0, s64StreamsEnd - own->second.s64LogicalStart);

  std::vector<uint8_t> trailer;
  const auto append = [&](ConstBytes bytes) {
    trailer.insert(trailer.end(), bytes.begin(), bytes.end());
  };
  for (FbStreamDescriptor descriptor : m_tail.streams) {
    SealDescriptor(descriptor);
    append(BytesOf(descriptor));
  }
  // Needs the map in ascending image number: the records stop at this file's own, leaving later
  // files out.
  for (auto it = map.begin(); it != map.end() && it->first <= file.nImgNo; ++it) {
    _tagImgBlockIndex record = it->second;
    SealBlockIndex(record);
    append(BytesOf(record));
  }
  FbImageHeader header = m_tail.header;
  SealHeader(header);
  append(BytesOf(header));
  // Padding goes in front, so that the header stays the last thing in the file.
  const int64_t s64Pad = PadLength(0, s64At + static_cast<int64_t>(trailer.size()));
  trailer.insert(trailer.begin(), static_cast<size_t>(s64Pad), uint8_t{0});

  QX_TRY(Logged(out.SeekTo(s64At)));
  QX_TRY(Logged(out.WriteAll(trailer)));
  // The file is cut while the position is still at the trailer's end, so the seek to 0 has to come
  // after.
  QX_TRY(Logged(out.SetEndOfFile()));
  QX_TRY(Logged(out.SeekTo(0)));
  QX_TRY(Logged(out.WriteAll(BytesOf(header))));
  QX_TRY(Logged(out.Flush()));
  return Logged(image.Close());
}

Result CFileFenwockRecoveryBase::RestoreHeader(const _tagImgNameInfo& file) {
  const BlockRecordMap& map = m_records;
  const auto own = map.find(file.nImgNo);
  if (own == map.end()) return Fail(Kind::General);
  FbImageHeader header = m_tail.header;
  header.nVersion = own->second.nVersion;
  header.nFileNo = own->second.nFileNo;
  header.nBlockIndex = own->second.nBlockIndex;
  header.s64LogicalStart = own->second.s64LogicalStart;
  header.nStorageValue = own->second.nStorageValue;
  SealHeader(header);
  CDataIdxChkMgrEx image;
  QX_TRY(Logged(image.OpenReadWrite(file.szPath.Str())));
  QX_TRY(Logged(image.File()->SeekTo(0)));
  QX_TRY(Logged(image.File()->WriteAll(BytesOf(header))));
  QX_TRY(Logged(image.File()->Flush()));
  return Logged(image.Close());
}

}  // namespace fenwock
