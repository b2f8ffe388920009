// One block file of an image: its header and descriptor in memory, and the file behind them. The
// block manager owns blocks and serialises all but reads; reads of one block take its read lock.
#pragma once

#include <algorithm>
#include <list>
#include <vector>

#include "FileBackup/mod.Glemtor/BlockFormat.h"
#include "FileBackup/mod.Glemtor/FbCodec.h"
#include "FileBackup/mod.Glemtor/FbFile.h"
#include "Utility/Locks.h"

namespace fenwock {

// A record of the chain that follows the header, with its stored bytes.
struct FbAddiRecord {
  FbAddiRecordHeader header{};
  std::vector<uint8_t> stored;
};
using FbAddiList = std::list<FbAddiRecord>;

// Runs the calling thread as the task's user for as long as it lives.
class CImpersonation {
 public:
  explicit CImpersonation(TokenHandle hToken);
  CImpersonation(const CImpersonation&) = delete;
  CImpersonation& operator=(const CImpersonation&) = delete;
  ~CImpersonation();

 private:
  bool m_bImpersonating = false;
};

// What the manager hands to every block it makes.
struct FbBlockOptions {
  uint32_t nExpectedMagic = 0;
  bool bAnyKind = false;
  TokenHandle hUserToken = TokenHandle::Null;
  FbOpenMode openMode = FbOpenMode::Read;
};

// Sets the header's checksum field to 0 and tells its kind; Kind::InvalidData for a foreign magic,
// a version above the magic's highest, or a bad checksum.
Result CheckImgHeader(FbImageHeader& header, uint32_t nExpectedMagic, bool bAnyKind,
                      FbImageKind& kind);

class CFbImageBlock final : public CRefCount {
 public:
  enum class State : uint32_t { Listed = 0, Opened = 1, Created = 2, Closed = 4 };

  CFbImageBlock(const FbImageHeader& header, const _tagImgBlockIndex& descriptor,
                CRefHolder<CQxFileEx> file, const FbBlockOptions& options, int64_t s64Room,
                State state);

  Result Open(WStringView path);
  Result OpenAndVerify(WStringView path);
  Result CheckTail();
  // The file starts empty, whatever of that name was left over.
  Result Create(WStringView path);

  // The trailer of a complete block: the blocks before this one as listed blocks, then this one.
  Result LoadTrailer(std::vector<CRefHolder<CFbImageBlock>>& blocks,
                     FbStreamDescriptor (&descriptors)[2]);

  // -1 before the block, 0 inside, 1 after it.
  int Contains(int64_t s64Offset) const;
  bool HasRoom(int64_t s64Length) const { return m_s64Room >= s64Length; }
  // Where the next data bytes may be put, so that Write takes them uncopied: in the file's cache,
  // as far as the block has room. Nothing for a file without a cache.
  std::optional<Bytes> FreeCache() { return m_file ? m_file->FreeCache(m_s64Room) : std::nullopt; }

  // Header and records count as meta, the rest as data. Write also counts the bytes into the
  // descriptor; WriteRaw, for rewrites in place, does not.
  // nWritten: the bytes taken, also on failure, so that a retry goes on after them.
  Result Write(ConstBytes data, bool bMeta, size_t& nWritten) {
    return WriteCounted(data, bMeta, true, nWritten);
  }
  Result WriteRaw(ConstBytes data, bool bMeta, size_t& nWritten) {
    return WriteCounted(data, bMeta, false, nWritten);
  }
  // Padding and trailer: neither meta nor data.
  void EndPreamble() { m_bInPreamble = false; }

  // The range has to lie in the block's data area; for ReadWithin, within the data that the
  // descriptor counts.
  Result ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead);
  Result ReadWithin(int64_t s64Offset, Bytes buffer, size_t& nRead);
  // A hint to the file that the range of the block's data will be read soon.
  void WillRead(int64_t s64Offset, int64_t s64Length);

  Result MeasureMeta();
  Result GetAddiLength(uint32_t& nLength, int32_t nId);
  Result ReadAddiRecord(Bytes buffer, int32_t nId);
  Result ReadAddiList(FbAddiList& list);

  Result SetCodecAndKey(const Md5Hash& digest);
  Result Flush();
  Result SetEndOfFile();
  Result WriteHeader();
  Result Seek(int64_t s64FileOffset);
  Result Close(bool bKeepObject);

  const WString& FileName() const { return m_fileName; }
  FbImageHeader& Header() { return m_header; }
  _tagImgBlockIndex& Descriptor() { return m_descriptor; }
  const _tagImgBlockIndex& Descriptor() const { return m_descriptor; }
  bool IsComplete() const { return m_bComplete; }
  FbImageKind ImageKind() const { return m_imageKind; }
  State GetState() const { return m_state; }
  int64_t Room() const { return m_s64Room; }
  void SetRoom(int64_t s64Room) { m_s64Room = s64Room; }
  uint32_t MetaLength() const { return m_nMetaLength; }
  int64_t FileSize() const { return m_file ? m_file->GetSize() : -1; }
  int64_t DataAreaSize() const { return m_file ? FileSize() - m_nMetaLength : -1; }
  int64_t SavedDataLength() const { return m_s64SavedDataLength; }
  void SetSavedDataLength(int64_t s64) { m_s64SavedDataLength = s64; }
  bool ReadRetry() const { return m_bReadRetry; }
  void SetReadRetry(bool b) { m_bReadRetry = b; }
  const CFbCodec& Codec() const { return m_codec; }

 private:
  Result WriteCounted(ConstBytes data, bool bMeta, bool bCount, size_t& nWritten);
  Result ReadRecordHeader(int64_t s64At, FbAddiRecordHeader& header, int64_t s64FileSize);

  CFbCodec m_codec;
  CRefHolder<CQxFileEx> m_file;
  FbImageHeader m_header;
  _tagImgBlockIndex m_descriptor;
  State m_state;
  int64_t m_s64Room;
  uint32_t m_nMetaLength = kFbHeaderSize;
  bool m_bComplete = false;
  bool m_bInPreamble = true;  // header and records are still being written
  WString m_fileName;
  FbBlockOptions m_options;
  FbImageKind m_imageKind = FbImageKind::Unknown;
  CCriticalSection m_readLock;
  int64_t m_s64SavedDataLength = 0;
  bool m_bReadRetry = true;
};

using FbBlockList = std::vector<CRefHolder<CFbImageBlock>>;

}  // namespace fenwock
