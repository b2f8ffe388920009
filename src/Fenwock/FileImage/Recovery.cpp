#include "Fenwock/FileImage/Recovery.h"

#include <cstring>

#include "Fenwock/mergecommonlib/ItemsFile.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "FileBackup/mod.Glemtor/StreamManagers.h"
#include "Utility/Log.h"

namespace fenwock {
namespace {

constexpr size_t kCopyBuffer = kFbMaxChunk;

bool FileExists(const WString& path) { return !path.empty() && Probe(path) == Presence::Present; }

}  // namespace

Result MeasureMetaLength(CQxFileEx& file, int64_t& s64Length) {
  const int64_t s64Size = file.GetSize();
  int64_t s64At = kFbHeaderSize;
  for (;;) {
    FbAddiRecordHeader header{};
    if (s64At + static_cast<int64_t>(sizeof(header)) > s64Size) return Fail(Kind::InvalidData);
    QX_TRY(Logged(file.ReadExactAt(s64At, WritableBytesOf(header))));
    if (!IsAddiHeaderSealed(header)) return Fail(Kind::InvalidData);
    s64At += static_cast<int64_t>(sizeof(header));
    if (header.nId == kEndRecordId) break;
    s64At += header.nStoredLength;
  }
  s64Length = s64At;
  return kOk;
}

Result CFileFenwockRecoveryHelper::GetAllBlocksList() {
  BlockRecordMap& map = m_state.maps.recordedBlocks;
  if (!map.empty()) return kOk;
  std::vector<_tagImgBlockIndex> records;
  const CItemsFileT<_tagImgBlockIndex> file(WorkFilePath(kBlockRecordsName));
  QX_TRY(Logged(file.ReadEx(records)));
  for (const _tagImgBlockIndex& record : records) map[record.nFileNo] = record;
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
  const _tagImgNameInfo& last = files.back();
  SavedTail tail{};
  bool bFound = false;
  QX_TRY(ReadTilFile(last.nImgNo, tail, bFound));
  // An image that the update never reached is left as it is.
  if (!bFound) return kOk;
  if (FileExists(WorkFilePath(last.nImgNo, kStatusExt))) {
    QX_TRY(ReplayJournal(WorkFilePath(last.nImgNo, kIndexJournalExt), tail.streams[1].s64Start));
    QX_TRY(ReplayJournal(WorkFilePath(last.nImgNo, kDirJournalExt), tail.streams[0].s64Start));
  }
  QX_TRY(RestoreImage(last, tail));
  for (const _tagImgNameInfo& file : files.first(files.size() - 1)) {
    QX_TRY(RestoreHeader(file, tail));
  }
  return kOk;
}

Result CFileFenwockRecoveryHelper::ReadTilFile(uint32_t nImgNo, SavedTail& tail, bool& bFound) {
  bFound = false;
  const WString path = WorkFilePath(nImgNo, kTailExt);
  if (!FileExists(path)) return kOk;
  CDataIdxChkMgrEx file;
  QX_TRY(Logged(file.OpenRead(path)));
  // A tail that is not whole was never followed by a change.
  if (file.GetSize() != static_cast<int64_t>(sizeof(tail))) return kOk;
  QX_TRY(Logged(file.File()->ReadExactAt(0, WritableBytesOf(tail))));
  bFound = true;
  return kOk;
}

Result CFileFenwockRecoveryHelper::ReplayJournal(const WString& journal, int64_t s64Start) {
  if (!FileExists(journal)) return kOk;
  const BlockRecordMap& map = m_state.maps.recordedBlocks;
  auto block =
      std::ranges::find_if(map, [&](const auto& entry) { return entry.second.Holds(s64Start); });
  if (block == map.end()) return Fail(Kind::InvalidData);

  CDataIdxChkMgrEx source;
  QX_TRY(Logged(source.OpenRead(journal)));
  const int64_t s64Length = source.GetSize();
  std::vector<uint8_t> buffer(kCopyBuffer);
  CDataIdxChkMgrEx target;
  int64_t s64Offset = s64Start;
  int64_t s64Left = 0;  // of the current block's data area
  for (int64_t s64At = 0; s64At < s64Length;) {
    if (s64Left == 0) {
      if (target) {
        QX_TRY(Logged(target.File()->Flush()));
        Ignore(target.Close());
        if (++block == map.end()) return Fail(Kind::InvalidData);
        s64Offset = block->second.s64LogicalStart;
      }
      _tagImgNameInfo name{};
      if (!GetMergeNewImgName(block->first, name)) return Fail(Kind::InvalidData);
      QX_TRY(Logged(target.OpenReadWrite(name.szPath.Str())));
      int64_t s64Meta = 0;
      QX_TRY(MeasureMetaLength(*target.File(), s64Meta));
      QX_TRY(Logged(target.File()->SeekTo(s64Meta + s64Offset - block->second.s64LogicalStart)));
      s64Left = block->second.LogicalEnd() - s64Offset;
      continue;
    }
    const size_t nPiece = static_cast<size_t>(
        std::min({s64Left, s64Length - s64At, static_cast<int64_t>(buffer.size())}));
    QX_TRY(Logged(source.File()->ReadExactAt(s64At, {buffer.data(), nPiece})));
    QX_TRY(Logged(target.File()->WriteAll({buffer.data(), nPiece})));
    s64At += static_cast<int64_t>(nPiece);
    s64Offset += static_cast<int64_t>(nPiece);
    s64Left -= static_cast<int64_t>(nPiece);
  }
  return target ? Logged(target.File()->Flush()) : kOk;
}

// The trailer that the version's last file had: it followed the later of the two streams, padded
// so that the file ends on the grid.
Result CFileFenwockRecoveryHelper::RestoreImage(const _tagImgNameInfo& file,
                                                const SavedTail& tail) {
  const BlockRecordMap& map = m_state.maps.recordedBlocks;
  const auto own = map.find(file.nImgNo);
  if (own == map.end()) return Fail(Kind::General);

  CDataIdxChkMgrEx image;
  QX_TRY(Logged(image.OpenReadWrite(file.szPath.Str())));
  CQxFileEx& out = *image.File();
  int64_t s64Meta = 0;
  QX_TRY(MeasureMetaLength(out, s64Meta));
  const int64_t s64StreamsEnd = std::max(tail.streams[0].s64End, tail.streams[1].s64End);
  const int64_t s64At = s64Meta + std::max<int64_t>(0, s64StreamsEnd - own->second.s64LogicalStart);

  std::vector<uint8_t> trailer;
  const auto append = [&](ConstBytes bytes) {
    trailer.insert(trailer.end(), bytes.begin(), bytes.end());
  };
  for (FbStreamDescriptor descriptor : tail.streams) {
    SealDescriptor(descriptor);
    append(BytesOf(descriptor));
  }
  for (auto it = map.begin(); it != map.end() && it->first <= file.nImgNo; ++it) {
    _tagImgBlockIndex record = it->second;
    SealBlockIndex(record);
    append(BytesOf(record));
  }
  FbImageHeader header = tail.header;
  SealHeader(header);
  append(BytesOf(header));
  const int64_t s64Pad = PadLength(0, s64At + static_cast<int64_t>(trailer.size()));
  trailer.insert(trailer.begin(), static_cast<size_t>(s64Pad), uint8_t{0});

  QX_TRY(Logged(out.SeekTo(s64At)));
  QX_TRY(Logged(out.WriteAll(trailer)));
  QX_TRY(Logged(out.SetEndOfFile()));
  QX_TRY(Logged(out.SeekTo(0)));
  QX_TRY(Logged(out.WriteAll(BytesOf(header))));
  QX_TRY(Logged(out.Flush()));
  return Logged(image.Close());
}

// An earlier file of the version: the version's header with the file's own numbers.
Result CFileFenwockRecoveryHelper::RestoreHeader(const _tagImgNameInfo& file,
                                                 const SavedTail& tail) {
  const BlockRecordMap& map = m_state.maps.recordedBlocks;
  const auto own = map.find(file.nImgNo);
  if (own == map.end()) return Fail(Kind::General);
  FbImageHeader header = tail.header;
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
