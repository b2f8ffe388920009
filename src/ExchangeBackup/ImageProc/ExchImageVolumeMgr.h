// One exchange image chain as one logical data space, read through the last volume file of a
// version: its head and task block, the records of every volume of the chain up to it, and its two
// metadata areas. Volumes are opened as they are needed, ten at most at a time; the storage names
// the file of each by its volume number. Everything read from a file is checked before it is used:
// checksums, counts, and that a piece lies inside its volume and its file.
#pragma once

#include <map>
#include <vector>

#include "ExchangeBackup/ImageProc/DataBackup.h"
#include "ExchangeBackup/ImageProc/DataFactory.h"
#include "ExchangeBackup/ImageProc/ImageVolume.h"
#include "ExchangeBackup/ImageProc/Stores.h"

namespace fenwock {

class CExchImageVolumeMgr {
 public:
  static constexpr size_t kMaxOpenVolumes = 10;

  CExchImageVolumeMgr();
  CExchImageVolumeMgr(const CExchImageVolumeMgr&) = delete;
  CExchImageVolumeMgr& operator=(const CExchImageVolumeMgr&) = delete;
  virtual ~CExchImageVolumeMgr() { Ignore(Close(!m_bCloud)); }

  // Kind::InvalidArgument when the storage cannot be asked.
  Result SetCallback(const CStorageClient& storage);

  // Copies and checks the record. Modes 0 and 3 also take the size limit in MiB and build the task
  // block; the merge gives its readers mode 1 with the limit in bytes.
  Result SetParam(const _tagExchImageParam& param);

  // Reads the head, task block, head copy and records of the file at the parameters' storage path.
  Result ReadImageIndex();

  // Takes the method and level from the head, and checks the password against it.
  Result CheckPassword(const _tagExchImgHead& head);
  Result SetDataFactoryParam();

  // The tail block of the last volume file read, checked.
  Result ReadTailBlock();
  const _tagExchTailBlock& TailBlock() const { return m_tail; }

  // Decodes an area into a store; an empty entry gives no store.
  Result LoadAttDIC(const _tagExchTailEntry& entry, StoreRef& store);
  Result LoadNodeInfo(const _tagExchTailEntry& entry, StoreRef& store);

  // Copies an area's chunks as they are stored, heads and payloads, and gives the logical offset
  // after the last one (the entry's own offset for an empty area).
  Result CopyAreaChunks(const _tagExchTailEntry& entry, CYmStore* pStore, int64_t& s64End,
                        size_t* pnChunks = nullptr);

  // The volume that holds a piece of n bytes at the offset, by the placement rule: a piece that
  // would pass a volume's end lies in the next one, after its head and task block.
  Result GetVolumeForChunk(int64_t& s64Offset, int64_t s64Length, VolumeRef& volume);

  // Reads and checks the head of the chunk at the offset, and moves the offset on to its payload,
  // whose volume and length with the cipher's padding it gives.
  Result ReadChunkHead(int64_t& s64Offset, _tagExchChunkHead& head, VolumeRef& volume,
                       size_t& nPadded);

  // Reads n bytes at a logical offset; they must lie inside one volume.
  Result ReadData(int64_t s64Offset, Bytes buffer);
  // A hint that the range will be read soon; only an open volume hears of it, so that a hint never
  // asks the storage for a file.
  void WillReadData(int64_t s64Offset, int64_t s64Length);
  // Where the volume that holds the offset ends, or -1 when none does.
  int64_t VolumeEndAt(int64_t s64Offset) const;

  // The library's own road through a version: parameters, index, the volume it starts from, the
  // codec, its tail; in mode 0 the write pipeline starts.
  Result Open(const _tagExchImageParam& param, StoreRef& node, StoreRef& dictionary);
  Result SelectVolume(VolumeRef& volume);
  Result LoadTailData(const VolumeRef& volume, StoreRef& node, StoreRef& dictionary);

  // Writing a new version: the volume into which n bytes go next, asking the storage for each new
  // file, and the placing of a stored chunk there. The pipeline's failure stops both.
  Result GetWritableVolume(int64_t s64Length, int64_t& s64Offset, VolumeRef& volume);
  Result WriteData(_tagDataIndexCheck& location, ConstBytes stored);
  CDataBackup& Pipeline() { return m_pipeline; }

  const std::vector<VolumeRef>& Volumes() const { return m_volumes; }

  // How many volumes of the list belong to incremental or differential versions; 0 for an empty
  // list.
  size_t GetIncVolumeCount() const;
  const _tagExchImgHead& LastHead() const { return m_lastHead; }
  int64_t LastFileSize() const { return m_s64LastFileSize; }
  const _tagExchTaskBlock& TaskBlock() const { return m_taskBlock; }
  const _tagExchImageParam& Param() const { return m_param; }
  uint8_t CryptLevel() const { return m_codec.Level(); }
  CDataFactory& Codec() { return m_codec; }
  const CStorageClient& Storage() const { return m_storage; }

  // Stops the pipeline; with the notice, tells the storage that writing has ended, whose answer is
  // the result. Forgets every volume.
  Result Close(bool bSendEndNotice = false);

 protected:
  // Index of the volume holding the offset, or -1.
  int64_t FindVolume(int64_t s64Offset) const;
  Result OpenVolume(size_t nIndex, VolumeRef& volume);
  Result LoadArea(const _tagExchTailEntry& entry, CYmStore& store);
  Result ReadTailBlockOf(size_t nIndex);

  CStorageClient m_storage;
  _tagExchImageParam m_param{};
  std::vector<VolumeRef> m_volumes;
  std::map<uint32_t, VolumeRef> m_openVolumes;
  CDataFactory m_codec;
  std::vector<uint8_t> m_readBuffer;
  _tagExchImgHead m_lastHead{};
  _tagExchTaskBlock m_taskBlock{};
  _tagExchTailBlock m_tail{};
  int64_t m_s64LastFileSize = 0;
  Md5Hash m_verifier{};
  uint32_t m_nChainId = 0;
  int32_t m_nParentVolumeNo = -1;
  bool m_bCloud = false;
  YmFileRef m_spWriteFile;
  std::vector<VolumeRef> m_written;
  CDataBackup m_pipeline;
};

}  // namespace fenwock
