// The data merge's typed layers over a block manager: the reader of the source images and the
// writer of the new one, each with the temporary files that hold an image's streams.
#pragma once

#include "Fenwock/FileImage/MergeState.h"
#include "FileBackup/mod.Glemtor/StreamManagers.h"

namespace fenwock {

// A block of a full version: neither incremental nor differential.
inline bool IsFullBlock(const CRefHolder<CFbImageBlock>& block) {
  return IsFull(static_cast<ImgType>(block->Descriptor().nImgType));
}

class CFileFenwockReaderBase {
 public:
  static constexpr size_t kTable4Size = 5720;

  explicit CFileFenwockReaderBase(const FileVariant& variant)
      : m_manager(variant.nMagic, variant.nFormatVersion, variant.bAnyKind) {}
  ~CFileFenwockReaderBase() { Close(); }

  void SetQuietMode(bool bQuiet) { m_manager.SetCallbackEnabled(!bQuiet); }
  Result SetPassword(WStringView password) { return m_manager.SetPassword(password); }
  Result SetCallback(const CStorageClient& client) { return m_manager.SetCallback(client); }
  void SetUserToken(TokenHandle hToken) { m_manager.SetUserToken(hToken); }
  // For reading only: by the last file of a version.
  Result OpenImgFile(WStringView path);
  // The block list of the image from the opened file's trailer.
  Result LoadImg();
  // Open, the task's password and the block list of the image whose last file this is.
  Result OpenImage(const WString& path, const CFileMergeState& state);

  Result CreateTempFile();
  void DeleteTempFile() { m_table.Close(); }
  Result LoadDataIndexCheck();
  Result ReadDataIndexCheck(int64_t s64Offset, Bytes buffer, size_t& nRead) {
    return m_table.ReadAt(s64Offset, buffer, nRead);
  }
  Result ReadDataIndexCheckTo(CQxFileEx& file, int64_t& s64Length);
  Result ReadFileIndex(CQxFileEx& file) { return m_manager.ReadStream(FbStream::FileIndex, file); }
  Result GetImageInfo(FbImageInfo& info) { return m_manager.GetImageInfo(info); }
  Result ReadTable3(Bytes buffer);
  Result ReadTable4(Bytes buffer);
  Result ReadAddiList(FbAddiList& list) { return m_manager.ReadAddiList(list); }
  // Chunks that lie one after another in a block, read at once: exactly the buffer's bytes, with
  // the padding of the last cipher block of each enciphered chunk.
  Result ReadRun(int64_t s64Offset, Bytes buffer) {
    return m_manager.ReadRunMerge(s64Offset, buffer);
  }
  void WillRead(int64_t s64Offset, int64_t s64Length) {
    m_manager.WillReadMerge(s64Offset, s64Length);
  }
  const FbImageHeader& GetImgHeader() const { return m_manager.GetHeader(); }
  FbBlockList& GetBlockList() { return m_manager.GetBlockList(); }
  FbImageKind GetImageKind() const { return m_manager.GetImageKind(); }

  // Sums and counts over the block list; "data blocks" are those of full versions.
  int64_t GetVersionsSize(uint32_t nFirst, uint32_t nLast);
  int64_t GetDataBlocksSizeEx();
  void GetDataBlocksSize(int64_t& s64Size) { s64Size = GetDataBlocksSizeEx(); }
  int64_t GetTotalSize();
  uint32_t GetDataBlockCount();
  // 0 when the list has no block of that file number.
  int64_t GetBlockEnd(uint32_t nFileNo);
  int64_t GetBlockStart(uint32_t nFileNo);
  // Where the block that holds the offset ends; -1 when none does.
  int64_t GetBlockEndAt(int64_t s64Offset) const;
  int64_t GetTotalEnd();

  void Close();

 private:
  CFbImageBlockManager m_manager;
  CDataIdxChkManager m_table;
};

class CFileFenwockWriterBase {
 public:
  explicit CFileFenwockWriterBase(const FileVariant& variant)
      : m_variant(variant), m_manager(variant.nMagic, variant.nFormatVersion, variant.bAnyKind) {}
  ~CFileFenwockWriterBase() { CloseAll(); }

  Result Init(const CFileMergeState& state);
  Result SetCallback(const CStorageClient& client) { return m_manager.SetCallback(client); }
  void SetUserToken(TokenHandle hToken) { m_manager.SetUserToken(hToken); }
  Result CreateTempFiles();
  FbImageHeader& GetImgHeader() { return m_manager.GetHeaderBuffer(); }
  // Kind::InvalidData for a type of a partial image that is neither incremental nor differential.
  Result SetImgHeader(bool bFull, uint32_t nType, uint32_t nBaseNo, uint32_t nVersion);
  FbBlockList& GetBlockList() { return m_manager.GetBlockList(); }
  FbAddiList& GetAddiList() { return m_manager.GetAddiList(); }
  CQxFileEx& GetDataIndexCheckFile() { return *m_table.File(); }
  CQxFileEx& GetFileIndexFile() { return *m_fileIndex.File(); }
  // At an absolute offset of the data-index work file.
  Result ReadRecords(int64_t s64Offset, Bytes buffer, size_t& nRead) {
    return m_table.ReadAt(s64Offset, buffer, nRead);
  }
  Result RewriteRecords(int64_t s64Offset, ConstBytes records);
  int64_t GetDataIndexCheckSize() const { return m_table.GetSize(); }
  int64_t GetFileIndexSize() const {
    return m_fileIndex.File() ? m_fileIndex.File()->GetSize() : -1;
  }
  Result WriteData(ConstBytes data, int64_t& s64Offset) {
    return m_manager.Write(data, s64Offset, false);
  }
  Result PrepareData(size_t nLength, std::optional<Bytes>& place) {
    return m_manager.PrepareWrite(nLength, place);
  }
  int64_t GetSplitSize() const { return m_manager.GetSplitSize(); }
  Result AppendDataIndexCheck();
  Result AppendFileIndex();
  Result EnsureRoomForTrailer(size_t nKeptBlocks) {
    return m_manager.EnsureRoomForTrailer(nKeptBlocks);
  }
  // Keeps the blocks of the list's full versions, in file-number order with the new ones.
  Result KeepBaseBlocks(const FbBlockList& blocks);
  Result KeepBlocksInRange(const FbBlockList& blocks, uint32_t nFirst, uint32_t nLast);
  Result CopyVersionBlocks(uint32_t nVersion, BlockRecordMap& map);
  Result WriteBlockTable() { return m_manager.WriteBlockTable(); }
  void CloseTemp();
  void CloseAll();

 private:
  FileVariant m_variant;
  WString m_tablePath;
  CFbImageBlockManager m_manager;
  CFileInexManager m_fileIndex;
  CDataIdxChkMgrEx m_table;
};

}  // namespace fenwock
