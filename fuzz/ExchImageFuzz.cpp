// Opens an exchange image from fuzzer bytes the way the database merge reads a version: the head,
// task block and volume records of its last file, its tail, both metadata areas, and every data
// chunk that the dictionary lists.
#include <algorithm>
#include <vector>

#include "ExchangeBackup/ImageProc/ExchImageVolumeMgr.h"
#include "FuzzInput.h"
#include "crypto/Crc.h"

namespace fenwock::fuzz {
namespace {

// Shared by SealArea and OpenImage: the chunks must be decoded with the same password for sealing
// as for reading.
constexpr char16_t kPassword[] = u"fuzz";

// A range of image offsets, with s64End just past its last byte, and the file that holds it. pFile
// is null when no file has the volume's number, and nMethod is what SealArea decodes payloads
// with.
struct Volume {
  int64_t s64Start;
  int64_t s64End;
  std::string* pFile;
  uint8_t nMethod;
};

// Where a piece of n bytes at the offset lies, by the placement rule; null when nowhere.
char* Place(const std::vector<Volume>& volumes, int64_t& s64Offset, int64_t s64Length) {
  for (size_t i = 0; i < volumes.size(); ++i) {
    const Volume& volume = volumes[i];
    if (s64Offset < volume.s64Start || s64Offset >= volume.s64End ||
        volume.s64End - volume.s64Start < kExchDataStart) {
      continue;
    }
    if (s64Offset == volume.s64Start) s64Offset += kExchDataStart;
    // A piece is not split between volumes. If one ends at 10000 and 24 bytes are wanted at 9990,
    // the offset moves to 10000, and a next volume starting there places the piece at 10000 +
    // kExchDataStart.
    if (s64Length > volume.s64End - s64Offset) {
      s64Offset = std::max(s64Offset, volume.s64End);
      continue;
    }
    const auto nAt = static_cast<uint64_t>(s64Offset - volume.s64Start);
    // The range comes from a record and may claim more than the file holds, so the real size is
    // checked too.
    if (!volume.pFile || nAt + static_cast<uint64_t>(s64Length) > volume.pFile->size())
      return nullptr;
    return volume.pFile->data() + nAt;
  }
  return nullptr;
}

void SealArea(const std::vector<Volume>& volumes, const _tagExchTailEntry& entry, uint8_t nLevel) {
  CDataFactory codec;
  if (Failed(codec.SetParam(nLevel, kPassword))) return;
  int64_t s64Offset = entry.s64Offset;
  // s64Left counts plain bytes, not stored ones. The upper limit on the offset keeps the additions
  // below from overflowing.
  for (int64_t s64Left = entry.s64Length;
       s64Left > 0 && s64Offset >= 0 && s64Offset < (int64_t{1} << 61);) {
    char* pHead = Place(volumes, s64Offset, sizeof(_tagExchChunkHead));
    if (!pHead) return;
    _tagExchChunkHead head{};
    std::memcpy(&head, pHead, sizeof(head));
    if (head.nStoredLength == 0 || head.nStoredLength > kExchWorkBufferSize - 16) return;
    s64Offset += sizeof(head);
    const auto nPadded = static_cast<int64_t>(codec.RoundToBlock(head.nStoredLength));
    // Taken before Place can move s64Offset, so the method is that of the volume holding the
    // offset right after the chunk head, even if the payload goes on to the next volume.
    const int64_t s64Payload = s64Offset;
    const char* pPayload = Place(volumes, s64Offset, nPadded);
    if (!pPayload) return;
    // Each chunk but the last stands for kExchMaxChunk plain bytes: an area of 2 * kExchMaxChunk +
    // 5 has three chunks, the last with 5.
    const auto nPlain = static_cast<uint32_t>(std::min<int64_t>(s64Left, kExchMaxChunk));
    const auto pVolume = std::ranges::find_if(volumes, [&](const Volume& volume) {
      return s64Payload >= volume.s64Start && s64Payload < volume.s64End;
    });
    ConstBytes plain;
    const ConstBytes stored(reinterpret_cast<const uint8_t*>(pPayload),
                            static_cast<size_t>(nPadded));
    // If decoding fails, the plain checksum from the input stays, but the chunk head is still
    // sealed and the walk goes on.
    if (pVolume != volumes.end() &&
        !Failed(codec.Decode(stored, head.nStoredLength, pVolume->nMethod, nPlain, plain))) {
      head.u64PlainCrc = Crc64Of(plain);
    }
    SealChunkHead(head);
    std::memcpy(pHead, &head, sizeof(head));
    s64Offset += nPadded;
    s64Left -= nPlain;
  }
}

// The last file of a version ends with its tail: the two entries, the volume records and the head.
void SealTail(std::vector<std::string>& files, std::string& file) {
  _tagExchImgHead head{};
  _tagExchImgHead copy{};
  if (!LoadAt(file, 0, head) || file.size() < kExchDataStart + kExchHeadSize ||
      !LoadAt(file, file.size() - kExchHeadSize, copy) || copy.nMagic != head.nMagic ||
      head.nVolumeNo >= kMaxFiles * 4) {
    return;
  }
  // Copies the head as SealImage has already sealed it, so the heads must be done before the
  // tails.
  StoreAt(file, file.size() - kExchHeadSize, head);
  const int64_t s64Tail =
      static_cast<int64_t>(file.size()) - TailBlockFromEnd(head.nVolumeNo, head.nFormat);
  if (s64Tail < 0) return;
  std::vector<Volume> volumes;
  // The records follow the tail entries, of which the node-only format has one and the others two;
  // nEntries below must agree with this choice.
  const uint64_t nRecords =
      static_cast<uint64_t>(s64Tail) + (head.nFormat == kExchFormatNodeOnly ? 20 : 40);
  for (uint32_t i = 0; i <= head.nVolumeNo; ++i) {
    _tagImgVolumeIndex record{};
    if (!LoadAt(file, nRecords + i * uint64_t{256}, record)) return;
    SealRecord(record);
    StoreAt(file, nRecords + i * uint64_t{256}, record);
    // Only volumes that a file could hold; the library's own checks see to the others.
    if (record.s64StartOffset < 0 || record.s64StartOffset > (int64_t{1} << 60) ||
        record.s64Used < 0 || record.s64Used > (int64_t{1} << 30)) {
      continue;
    }
    Volume volume{record.s64StartOffset, record.s64StartOffset + record.s64Used, nullptr, 0};
    // If several files carry the same volume number, the last one wins. With none, the volume is
    // still added, so that Place returns null for its range.
    for (std::string& other : files) {
      _tagExchImgHead its{};
      if (LoadAt(other, 0, its) && its.nVolumeNo == i) {
        volume.pFile = &other;
        volume.nMethod = its.nMethod;
      }
    }
    volumes.push_back(volume);
  }
  const int nEntries = head.nFormat == kExchFormatNodeOnly ? 1 : 2;
  for (int i = 0; i < nEntries; ++i) {
    _tagExchTailEntry entry{};
    const uint64_t nAt = static_cast<uint64_t>(s64Tail) + i * sizeof(entry);
    if (!LoadAt(file, nAt, entry)) return;
    // The area goes first and its entry is sealed after it, once the chunks it refers to are done.
    SealArea(volumes, entry, head.nCryptLevel);
    SealEntry(entry);
    StoreAt(file, nAt, entry);
  }
}

// Heads and task blocks of all files are sealed in a first pass, because SealTail copies a file's
// head to its end and looks up volumes through the heads of the others.
void SealImage(std::vector<std::string>& files) {
  for (std::string& file : files) {
    _tagExchImgHead head{};
    if (LoadAt(file, 0, head)) {
      SealHead(head);
      StoreAt(file, 0, head);
    }
    _tagExchTaskBlock task{};
    if (LoadAt(file, kExchHeadSize, task) && task.nMagic == kExchTaskMagic) {
      SealTaskBlock(task);
      StoreAt(file, kExchHeadSize, task);
    }
  }
  for (std::string& file : files) SealTail(files, file);
}

std::vector<WString> g_paths;

int32_t OnStorage(void*, CallBackCode code, _tagCallBackData* pData) {
  if (code != CallBackCode::FilePath || pData->filePath.nNumber >= g_paths.size()) return 1;
  return pData->filePath.szPath.Assign(g_paths[pData->filePath.nNumber]) ? 0 : 1;
}

void ReadChunks(CExchImageVolumeMgr& reader, CYmStore& dictionary) {
  std::vector<uint8_t> chunk(kExchMaxChunk + 16);
  // The loop has no bound of its own: it ends at a failed or short read, or at an entry with
  // stored length 0.
  for (int64_t s64At = 0;; s64At += sizeof(_tagDataIndexCheck)) {
    _tagDataIndexCheck entry{};
    uint32_t nRead = 0;
    if (Failed(dictionary.Read(s64At, WritableBytesOf(entry), nRead)) || nRead != sizeof(entry) ||
        entry.nStoredLength == 0) {
      return;
    }
    const size_t nLength = reader.Codec().RoundToBlock(entry.nStoredLength);
    if (nLength <= chunk.size())
      Ignore(reader.ReadData(entry.s64Offset, Bytes(chunk).first(nLength)));
  }
}

void OpenImage(uint32_t nKindIndex) {
  _tagExchImageParam param{};
  param.nMode = 1;
  param.nKindIndex = nKindIndex;
  if (!param.szStoragePath.Assign(g_paths.back()) || !param.szPassword.Assign(kPassword)) return;
  CExchImageVolumeMgr reader;
  // The order matters: the callback and parameters are set before the index is read, and TailBlock
  // is used below only after ReadTailBlock has succeeded.
  if (Failed(reader.SetCallback({&OnStorage, &g_paths})) || Failed(reader.SetParam(param)) ||
      Failed(reader.ReadImageIndex()) || Failed(reader.SetDataFactoryParam()) ||
      Failed(reader.ReadTailBlock())) {
    return;
  }
  StoreRef node;
  // The result is ignored, so that a broken node area does not keep the dictionary and its chunks
  // from being read.
  Ignore(reader.LoadNodeInfo(reader.TailBlock().node, node));
  StoreRef dictionary;
  if (!Failed(reader.LoadAttDIC(reader.TailBlock().dictionary, dictionary)) && dictionary) {
    ReadChunks(reader, *dictionary);
  }
}

}  // namespace
}  // namespace fenwock::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  using namespace fenwock;
  fuzz::FuzzInput input = fuzz::SplitInput(pData, nSize);
  if (input.files.empty()) return 0;
  if (input.bSeal) fuzz::SealImage(input.files);
  fuzz::g_paths = fuzz::WriteFiles(input.files);
  // The kind whose magic the last file has, so that every kind can be reached.
  _tagExchImgHead head{};
  fuzz::LoadAt(input.files.back(), 0, head);
  // An unknown magic, or a file too short for a head, leaves kind 0, so such input is still
  // opened.
  uint32_t nKind = 0;
  for (uint32_t i = 0; i < kExchKindCount; ++i) {
    if (ExchMagicOf(i) == head.nMagic) nKind = i;
  }
  fuzz::OpenImage(nKind);
  return 0;
}
