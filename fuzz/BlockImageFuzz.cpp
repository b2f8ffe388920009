// Opens a file-backup image from fuzzer bytes the way the merge's reader does: the last block file
// of a version, its trailer and every block listed there, both streams, the header records, and
// each data chunk that the table lists.
#include <algorithm>
#include <vector>

#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "FileBackup/mod.Glemtor/FbCodec.h"
#include "FileBackup/mod.Glemtor/FbFile.h"
#include "FuzzInput.h"
#include "crypto/Crc.h"
#include "crypto/ImagePassword.h"

namespace fenwock::fuzz {
namespace {

constexpr int64_t kRecordSize = sizeof(_tagImgBlockIndex);

// The files of the image as one logical space, by the blocks that a trailer lists.
class LogicalSpace {
 public:
  // Keeps references only, so both vectors must outlive the object, and metaLengths needs an entry
  // for each file.
  LogicalSpace(std::vector<std::string>& files, const std::vector<uint64_t>& metaLengths)
      : m_files(files), m_metaLengths(metaLengths) {}

  // Finds the file by the block number in its header, not by its position in the list; the first
  // match wins. A record that no file matches adds no block, which leaves a hole that At answers
  // with null.
  void AddBlock(const _tagImgBlockIndex& record) {
    for (size_t i = 0; i < m_files.size(); ++i) {
      FbImageHeader header{};
      if (LoadAt(m_files[i], 0, header) && header.nBlockIndex == record.nBlockIndex) {
        m_blocks.push_back({record.s64LogicalStart, record.s64DataLength, i});
        return;
      }
    }
  }

  // The byte at a logical offset, or null where no block holds it.
  char* At(int64_t s64Offset) {
    for (const Block& block : m_blocks) {
      if (s64Offset < block.s64Start || block.s64Length <= 0) continue;
      // The offset is not below the start here, so the unsigned difference is right even where the
      // signed one would overflow, as with a large negative start from the input.
      const uint64_t nInto =
          static_cast<uint64_t>(s64Offset) - static_cast<uint64_t>(block.s64Start);
      if (nInto >= static_cast<uint64_t>(block.s64Length)) continue;
      // Block data begin after the file's header records. With a start of 1000, a meta length of
      // 600 and offset 1200, nInto is 200 and the byte is at 800 in the file.
      const uint64_t nAt = nInto + m_metaLengths[block.nFile];
      return nAt < m_files[block.nFile].size() ? &m_files[block.nFile][nAt] : nullptr;
    }
    return nullptr;
  }

  // Goes byte by byte, because a piece may cross from one block into another that lies in a
  // different file. If it meets a hole it returns false, with the bytes before the hole already
  // copied. bToSpace writes pTarget into the files; otherwise pTarget is filled from them.
  bool Copy(int64_t s64Offset, void* pTarget, size_t nLength, bool bToSpace) {
    if (s64Offset < 0 || s64Offset > INT64_MAX - static_cast<int64_t>(nLength)) return false;
    for (size_t i = 0; i < nLength; ++i) {
      char* pByte = At(s64Offset + static_cast<int64_t>(i));
      if (!pByte) return false;
      char* pOther = static_cast<char*>(pTarget) + i;
      bToSpace ? * pByte = *pOther : * pOther = *pByte;
    }
    return true;
  }

 private:
  struct Block {
    int64_t s64Start;
    int64_t s64Length;
    size_t nFile;
  };
  std::vector<std::string>& m_files;
  const std::vector<uint64_t>& m_metaLengths;
  std::vector<Block> m_blocks;
};

// Seals the header records after the header, and gives the meta length (0 where the chain breaks).
uint64_t SealRecords(std::string& file) {
  uint64_t nAt = kFbHeaderSize;
  for (FbAddiRecordHeader header{}; LoadAt(file, nAt, header);) {
    const uint64_t nData = nAt + sizeof(header);
    // Limits the buffer for the plain bytes to 1 MiB and keeps the stored bytes inside the file. A
    // record that fails this keeps its data checksum, but its header is still sealed.
    if (header.nId != kEndRecordId && header.nPlainLength <= (1u << 20) &&
        nData + header.nStoredLength <= file.size()) {
      const ConstBytes stored(reinterpret_cast<const uint8_t*>(file.data()) + nData,
                              header.nStoredLength);
      std::vector<uint8_t> plain(header.nPlainLength);
      size_t nLength = plain.size();
      // Data stored at no less than their plain length are taken as uncompressed, and only the
      // plain length is summed: with 10 plain and 16 stored bytes, the last 6 do not count. Where
      // decompression fails, the checksum from the input stays.
      if (header.nStoredLength >= header.nPlainLength) {
        header.nDataCrc = Crc16Of(stored.first(header.nPlainLength));
      } else if (!Failed(
                     FbDecompress(static_cast<uint32_t>(Method::Zlib3), stored, plain, nLength))) {
        header.nDataCrc = Crc16Of(ConstBytes(plain).first(nLength));
      }
    }
    // Sealed only now, when nDataCrc has its final value.
    Seal(header, &FbAddiRecordHeader::nHeaderCrc);
    StoreAt(file, nAt, header);
    // The end record has no data to step over, so the meta length ends right after its header. A
    // stored length that leads past the end of the file makes the next LoadAt fail, and the result
    // is 0.
    if (header.nId == kEndRecordId) return nData;
    nAt = nData + header.nStoredLength;
  }
  return 0;
}

// Walks the stream's chunks through the logical space and writes each header back with new
// checksums. It stops at the first chunk that cannot be read whole, leaving the rest as they were.
void SealStream(LogicalSpace& space, FbStreamDescriptor& descriptor) {
  std::vector<uint8_t> payload;
  std::vector<uint8_t> plain(kFbMaxChunk);
  for (int64_t s64At = descriptor.s64Start; s64At >= 0 && s64At < descriptor.s64End;) {
    FbStreamChunkHeader header{};
    // The plain buffer holds kFbMaxChunk bytes, so a longer claim must not reach FbDecompress.
    if (!space.Copy(s64At, &header, sizeof(header), false) || header.nPlainLength > kFbMaxChunk)
      return;
    payload.resize(header.PayloadLength());
    if (s64At > INT64_MAX - 24 || !space.Copy(s64At + 24, payload.data(), payload.size(), false)) {
      return;
    }
    size_t nLength = header.nPlainLength;
    if (!header.IsCompressed()) {
      header.u64DataCrc = Crc64Of(payload);
    } else if (!Failed(
                   FbDecompress(static_cast<uint32_t>(Method::Zlib3), payload, plain, nLength))) {
      header.u64DataCrc = Crc64Of(ConstBytes(plain).first(nLength));
    }
    SealChunkHeader(header);
    space.Copy(s64At, &header, sizeof(header), true);
    s64At += static_cast<int64_t>(sizeof(header) + payload.size());
  }
}

// A version's last file ends with its trailer: the stream descriptors, the block records and a
// copy of the header.
void SealTrailer(std::vector<std::string>& files, size_t nFile,
                 const std::vector<uint64_t>& metaLengths) {
  std::string& file = files[nFile];
  FbImageHeader header{};
  FbImageHeader copy{};
  // Only a file that ends with a header of the same magic as its first one is taken to have a
  // trailer; others are left alone.
  if (!LoadAt(file, 0, header) || file.size() < 2 * kFbHeaderSize ||
      !LoadAt(file, file.size() - kFbHeaderSize, copy) || copy.nMagic != header.nMagic) {
    return;
  }
  // The copy follows the header, so that a change to either reaches past their comparison.
  SealHeader(header);
  StoreAt(file, file.size() - kFbHeaderSize, header);
  // Block numbers count from 0, so number 2 means three records. The number is widened before 1 is
  // added, so that the largest 32-bit value does not wrap to 0.
  const int64_t s64Trailer =
      static_cast<int64_t>(file.size()) - TrailerSize(size_t{header.nBlockIndex} + 1);
  if (header.nBlockIndex >= kMaxFiles * 4 || s64Trailer < 0) return;
  const auto nTrailer = static_cast<uint64_t>(s64Trailer);
  LogicalSpace space(files, metaLengths);
  // The records come before the streams, because SealStream finds its chunks only through the
  // blocks added here.
  for (uint32_t i = 0; i <= header.nBlockIndex; ++i) {
    _tagImgBlockIndex record{};
    const uint64_t nAt = nTrailer + kFbStreamDescriptorsSize + i * uint64_t{kRecordSize};
    if (!LoadAt(file, nAt, record)) return;
    SealBlockIndex(record);
    StoreAt(file, nAt, record);
    space.AddBlock(record);
  }
  for (uint64_t nAt = nTrailer; nAt < nTrailer + kFbStreamDescriptorsSize;
       nAt += sizeof(FbStreamDescriptor)) {
    FbStreamDescriptor descriptor{};
    if (!LoadAt(file, nAt, descriptor)) return;
    SealStream(space, descriptor);
    SealDescriptor(descriptor);
    StoreAt(files[nFile], nAt, descriptor);
  }
}

// Works in two passes, since a trailer may list blocks from any of the files and needs all their
// meta lengths. An entry is pushed even for a file too short for a header, which keeps metaLengths
// in step with files.
void SealImage(std::vector<std::string>& files) {
  std::vector<uint64_t> metaLengths;
  for (std::string& file : files) {
    FbImageHeader header{};
    if (LoadAt(file, 0, header)) {
      SealHeader(header);
      StoreAt(file, 0, header);
    }
    metaLengths.push_back(SealRecords(file));
  }
  for (size_t i = 0; i < files.size(); ++i) SealTrailer(files, i, metaLengths);
}

// The paths of the current input, set before OpenImage runs. OnStorage answers with the path at
// the number asked for, and OpenImage opens the last one.
std::vector<WString> g_paths;

int32_t OnStorage(void*, CallBackCode code, _tagCallBackData* pData) {
  if (code != CallBackCode::FilePath || pData->filePath.nNumber >= g_paths.size()) return 1;
  return pData->filePath.szPath.Assign(g_paths[pData->filePath.nNumber]) ? 0 : 1;
}

// The data chunks that the table lists, each read whole as the merge copies it.
void ReadChunks(CFbImageBlockManager& manager, const std::string& table) {
  std::vector<uint8_t> chunk(kFbMaxChunk + 16);
  for (uint64_t nAt = 0; nAt + sizeof(_tagFBDataIndexCheck) <= table.size();
       nAt += sizeof(_tagFBDataIndexCheck)) {
    _tagFBDataIndexCheck entry{};
    LoadAt(table, nAt, entry);
    if (entry.StoredLength() == 0) return;
    // Tests the length rounded up for the cipher, which the 16 spare bytes of the buffer make room
    // for. An entry too long is skipped, while one of length 0 ends the table.
    if (AlignCipherLength(entry.StoredLength()) > chunk.size()) continue;
    Ignore(manager.ReadRunMerge(entry.s64Offset, Bytes(chunk).first(entry.StoredLength())));
  }
}

void OpenImage(uint32_t nMagic, uint32_t nFormat) {
  CFbImageBlockManager manager(nMagic, nFormat, true);
  manager.SetOpenMode(FbOpenMode::Read);
  if (Failed(manager.SetCallback({&OnStorage, &g_paths})) || Failed(manager.Open(g_paths.back())) ||
      Failed(manager.SetPassword(u"fuzz")) || Failed(manager.LoadBlocks(true))) {
    return;
  }
  FbAddiList records;
  // A failure here or in the file index is ignored, so that the later reads are still tried; the
  // table is needed for the chunks, so its failure ends the run.
  Ignore(manager.ReadAddiList(records));
  CRefHolder<CQxFileEx> index = CreateFbFile(FbFileKind::Memory);
  CRefHolder<CQxFileEx> table = CreateFbFile(FbFileKind::Memory);
  if (Failed(index->Open(ScratchPath(u"index"), FbOpenMode::OpenAlways)) ||
      Failed(table->Open(ScratchPath(u"table"), FbOpenMode::OpenAlways))) {
    return;
  }
  Ignore(manager.ReadStream(FbStream::FileIndex, *index));
  int64_t s64Consumed = 0;
  if (Failed(manager.ReadStreamMerge(FbStream::DataIndexCheck, *table, s64Consumed))) return;
  // A negative size counts as 0 instead of turning into a huge unsigned length.
  std::string bytes(static_cast<size_t>(std::max<int64_t>(table->GetSize(), 0)), '\0');
  size_t nRead = 0;
  if (Failed(table->ReadAt(0, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()}, nRead)))
    return;
  bytes.resize(nRead);
  ReadChunks(manager, bytes);
}

}  // namespace
}  // namespace fenwock::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  using namespace fenwock;
  fuzz::FuzzInput input = fuzz::SplitInput(pData, nSize);
  if (input.files.empty()) return 0;
  // Must come before WriteFiles, since the reader works on the written files. Without bSeal the
  // input's own checksums are kept, so the paths that reject them are reached as well.
  if (input.bSeal) fuzz::SealImage(input.files);
  fuzz::g_paths = fuzz::WriteFiles(input.files);
  // The kind is the first file's, so that the fuzzer can reach both readers.
  FbImageHeader header{};
  fuzz::LoadAt(input.files.front(), 0, header);
  const bool bNonstop = header.nMagic == kMagicIimg || header.nMagic == kMagicGimg;
  fuzz::OpenImage(bNonstop ? kMagicIimg : kMagicHimg, bNonstop ? kNonstopFormat : kNormalFormat);
  return 0;
}
