// One file-backup image as one logical byte space over its numbered block files.
//
// Reading: Open takes the last block file of a version, LoadBlocks lists every block of the image
// from its trailer, and Read fetches any logical range, asking the storage for the file of each
// block that is not open yet. At most one block file is open at a time.
//
// Writing is always in merge mode. A new image is written from its first byte (Write, WriteStream,
// WriteBlockTable). An existing image is rewritten from the start of its data-index-check stream
// (RewindToDataIndexStream, the stream writes, ReopenLastBlock, and the trailer writers), and may
// grow into further block files.
//
// One thread uses a manager; reads of a block take that block's lock.
#pragma once

#include "FileBackup/mod.Glemtor/ImageBlock.h"
#include "Utility/BufferPool.h"
#include "Utility/StorageClient.h"

namespace fenwock {

// The pool of the library's stream, copy and padding buffers; a lease goes back to it when dropped.
using CFbBufferPool = CBufferPool;
CFbBufferPool& FbBufferPool();
inline CFbBufferPool::Lease GetPoolBuffer() { return FbBufferPool().Take(); }

#pragma pack(push, 1)
struct FbImageInfo {
  uint32_t nSize;
  uint32_t nFormatVersion;
  uint32_t nImgType;
  uint32_t nVersion;
  uint32_t nBlockIndex;
  uint8_t chainId[16];
  int64_t s64Stamp;
  uint32_t nFlags;
  int64_t s64LogicalStart;
  int64_t s64DataAreaSize;
  int64_t s64FileSize;
  uint32_t nFileNo;
  uint32_t nVersionPlusOne;
  uint32_t nStorageValuePlusOne;
  uint32_t nRecord3Length;
  uint32_t nRecord2Characters;
  uint32_t nBlockIndexPlusOne;
  uint32_t nBaseNo;
  char16_t szRecord1[80];
};
#pragma pack(pop)
static_assert(sizeof(FbImageInfo) == 260);

class CFbImageBlockManager {
 public:
  CFbImageBlockManager(uint32_t nMagic, uint32_t nFormatVersion, bool bAnyKind);
  CFbImageBlockManager(const CFbImageBlockManager&) = delete;
  CFbImageBlockManager& operator=(const CFbImageBlockManager&) = delete;
  ~CFbImageBlockManager() { Close(); }

  // Settings.
  void SetSplitSizeMB(uint32_t nMiB) { m_u64SplitOption = uint64_t{nMiB} << 20; }
  void SetUserToken(TokenHandle hToken) { m_options.hUserToken = hToken; }
  void SetOpenMode(FbOpenMode mode) { m_options.openMode = mode; }
  Result SetCallback(const CStorageClient& client);
  void SetCallbackEnabled(bool bEnabled) { m_bCallbacksEnabled = bEnabled; }
  void SetMergeMode() { m_bMergeMode = true; }

  // Reading.
  Result Open(WStringView path);
  Result LoadBlocks(bool bWithKey);
  // Kind::WrongPassword unless the password is the image's; nothing to check for a plain image.
  Result SetPassword(WStringView password);
  Result Read(int64_t s64Offset, Bytes buffer, size_t& nRead);
  Result ReadAddiRecord(Bytes buffer, int32_t nId);
  Result ReadAddiList(FbAddiList& list);
  FbAddiList& GetAddiList() { return m_records; }
  void ClearAddiList() { m_records.clear(); }
  // The stream's plain bytes into the target, which is flushed.
  Result ReadStream(FbStream stream, CQxFileEx& target);
  // The same; also adds the raw size of the stream's chunks to `consumed`.
  Result ReadStreamMerge(FbStream stream, CQxFileEx& target, int64_t& s64Consumed);
  Result GetImageInfo(FbImageInfo& info);
  FbImageKind GetImageKind() const;
  Result WriteHeader();
  const FbImageHeader& GetHeader() const;
  FbImageHeader& GetHeaderBuffer() { return m_header; }
  FbImageHeader CopyHeader() const { return m_header; }
  FbBlockList& GetBlockList() { return m_blocks; }
  uint32_t GetStreamChunkSize() const { return m_nStreamChunkSize; }
  FbStreamDescriptor& Descriptor(FbStream stream) { return m_streams[static_cast<size_t>(stream)]; }
  CFbImageBlock* CurrentBlock() const { return m_current.Get(); }
  void Close();

  // Writing a new image.
  int64_t GetSplitSize() const { return m_s64SplitSize; }
  Result Write(ConstBytes data, int64_t& s64Position, bool bMeta);
  // Readies the block file being written for data of nLength bytes, as Write would, a new one
  // begun when it has no room; then where those bytes, and data that follow them in that file,
  // may be put for Write to take them uncopied (see CFbImageBlock::FreeCache).
  Result PrepareWrite(size_t nLength, std::optional<Bytes>& place);
  Result WriteMeta(ConstBytes data);
  Result GetWritePosition(int64_t& s64Position);
  Result WriteStream(FbStream stream, CQxFileEx& source, int64_t s64Length);
  // Makes sure that the trailer for `nExtraBlocks` more listed blocks than the image has now fits
  // into the current block, starting a new one if not.
  Result EnsureRoomForTrailer(size_t nExtraBlocks);
  Result WriteBlockTable(const FbBlockList* pBlocks = nullptr);

  // Rewriting an existing image.
  Result RewindToDataIndexStream();
  Result ReopenLastBlock();
  Result EnsureRoomMerge(int64_t s64Length);
  Result NewMergeBlock(bool bFromLast);
  Result WriteMerge(ConstBytes data, int64_t& s64Position, bool bMeta);
  Result WriteMetaMerge(ConstBytes data);
  // Exactly the buffer's bytes, chunks that lie one after another within one block; a failed read
  // is offered to the storage for a retry.
  Result ReadRunMerge(int64_t s64Offset, Bytes buffer);
  // A hint that the range will be read soon; only an open block file hears of it, so that a hint
  // never asks the storage for a file.
  void WillReadMerge(int64_t s64Offset, int64_t s64Length);
  // The listed block that holds the offset, or none; it is not opened.
  const CFbImageBlock* FindBlock(int64_t s64Offset) const;
  Result SelectBlockAt(int64_t s64Offset);
  Result SetCurrentRoom(int64_t s64Room);
  Result SeekCurrentBlock(int64_t s64FileOffset);
  Result GetWritePositionMerge(int64_t& s64Position) const;
  Result WriteStreamMerge(FbStream stream, CQxFileEx& source, int64_t s64Length);
  Result CopyStreamToFile(FbStream stream, CQxFileEx& file);
  Result CopyStreamFromFile(FbStream stream, CQxFileEx& file, int64_t s64Length);
  bool StreamsOverlap() const;
  Result ShiftStreams(int64_t s64Delta);
  // The descriptors of both streams and the header of the image's last block: 256 bytes.
  Result WriteTilSnapshot(CQxFileEx& file);
  Result WriteDescriptorTables();
  Result WriteClosingHeader();
  Result FinishMergedImage(int64_t s64SplitSize);
  CRefHolder<CFbImageBlock> MakeBlock(const FbImageHeader& header,
                                      const _tagImgBlockIndex& descriptor);
  Result RequestSplitSize(int64_t& s64Size);

  // Whether the last rewrite made the image grow by a file.
  bool HasGrown() const { return m_bGrown; }

 private:
  Result SelectBlock(int64_t s64Offset, CRefHolder<CFbImageBlock>& block, bool bAllowSwitch);
  Result OpenListedBlock(CFbImageBlock& block);
  Result HandleReadError(CFbImageBlock* pBlock, Result code);
  Result HandleWriteError(Result code);
  Result EnsureRoom(int64_t s64Length);
  Result AdvanceMergeBlock();
  // Into the current block, offering a full disk to the storage and going on after what was taken.
  Result WriteToCurrent(ConstBytes data, bool bMeta, bool bCounted);
  Result GetMergeSplitSize(int64_t& s64Size);
  Result PlaceNewBlock(bool bFromLast, _tagImgBlockIndex& descriptor) const;
  CRefHolder<CQxFileEx> NewBlockFileObject(bool bFromLast);
  Result NameNewBlock(bool bFromLast, WString& name) const;
  Result StartBlockFile(const WString& name);
  // Pads the current block so that it, with `size` more bytes, ends on the 4096-byte grid.
  Result PadBlock(int64_t s64Size) { return Pad(s64Size, false); }
  Result PadBlockMerge(int64_t s64Size) { return Pad(s64Size, true); }
  Result Pad(int64_t s64Size, bool bMerge);
  Result CloseCurrentBlock();
  Result ReadStreamInto(FbStream stream, CQxFileEx& target, int64_t* pConsumed);
  Result WriteStreamWith(FbStream stream, CQxFileEx& source, int64_t s64Length, bool bMerge);
  Result WriteTrailerRecords(bool bMerge);
  void DropCurrent();
  int64_t TrailerBytes() const { return TrailerSize(m_blocks.size()); }

  uint64_t m_u64SplitOption = 0;
  uint32_t m_nCacheSize = 0;
  uint32_t m_nWriteUnit = 0;
  WString m_basePath;
  WString m_imagePath;
  CRefHolder<CFbImageBlock> m_current;
  FbImageHeader m_header{};
  FbStreamDescriptor m_streams[2]{};
  uint32_t m_nStreamChunkSize = kFbDefaultChunk;
  FbBlockList m_blocks;
  FbAddiList m_records;
  bool m_bCallbacksEnabled = true;
  FbBlockOptions m_options;
  bool m_bMergeMode = false;
  int64_t m_s64SplitSize = 0;
  CCriticalSection m_blockLock;
  CFbCodec m_codec;
  CRefHolder<CQxFileEx> m_outputFile;
  CRefHolder<CQxFileEx> m_firstFile;
  Md5Hash m_passwordDigest{};
  bool m_bCloud = false;
  uint32_t m_nMediaKind = 0;
  CStorageClient m_storage;
  bool m_bGrown = false;
  bool m_bDataChecksum = false;  // no merge sums its new block files (see Checksum.h)
};

}  // namespace fenwock
