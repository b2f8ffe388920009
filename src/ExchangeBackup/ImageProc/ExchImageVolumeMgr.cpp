/*
 * Opens an exchange image, checks it and reads its chunks across the volumes of a chain.
 * SetCallback and SetParam come first; ReadImageIndex then loads the volume records from the end
 * of the last file, and SetDataFactoryParam keys the codec with the method and level settled
 * there. Reads take logical offsets: FindVolume picks the record that covers one, and OpenVolume
 * opens its file on demand and keeps a limited number open. Metadata areas are chains of chunks,
 * each a sealed head followed by its stored bytes. Close stops the write pipeline before it
 * touches the volumes and then drops all the records.
 */
#include "ExchangeBackup/ImageProc/ExchImageVolumeMgr.h"

#include <algorithm>
#include <cstring>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "crypto/Crc.h"
#include "crypto/ImagePassword.h"

namespace fenwock {
namespace {

// More volumes than any storage would ever hold; a count above it is damage.
constexpr uint32_t kMaxVolumes = 1 << 20;

// The head's level differs from the one the writer was asked for.
constexpr Kind kCryptLevelMismatch = static_cast<Kind>(0x059);

// Accepts the multiples of 16 from 0 to 112.
constexpr bool IsMediaType(uint32_t nType) { return nType <= 112 && nType % 16 == 0; }

}  // namespace

CExchImageVolumeMgr::CExchImageVolumeMgr()
    : m_readBuffer(kExchWorkBufferSize),
      m_pipeline(m_codec, [this](_tagDataIndexCheck& location, ConstBytes stored) {
        return WriteData(location, stored);
      }) {
  // Until SetParam runs, nMode holds none of the values 0 to 3.
  std::memset(&m_param, 0xFF, sizeof m_param);
}

Result CExchImageVolumeMgr::SetCallback(const CStorageClient& storage) {
  if (!storage) return ExchFail(Kind::InvalidArgument);
  m_storage = storage;
  return kOk;
}

Result CExchImageVolumeMgr::SetParam(const _tagExchImageParam& param) {
  m_param = param;
  if (param.nKindIndex >= kExchKindCount) return ExchFail(Kind::InvalidArgument);
  // Modes 1 and 2 open an existing image and need only its path. They return before the unit
  // conversions and the task block, which ReadImageIndex then takes from the file.
  if (param.nMode == 1 || param.nMode == 2) {
    return param.szStoragePath.View().empty() ? ExchFail(Kind::InvalidArgument) : kOk;
  }
  if (param.nMode != 0 && param.nMode != 3) return ExchFail(Kind::InvalidArgument);

  WriteExchLog(u"************************Exchange Image Param******************\n");
  WriteExchLog(u"Task name         = %s\n", param.szTaskName.Str());
  const Guid& id = param.taskId;
  // Joins two bytes, low byte first, as the first three groups of a Guid are stored: bytes 33 22
  // 11 00 print as 00112233.
  const auto word = [&id](size_t n) { return static_cast<unsigned>(id[n] | id[n + 1] << 8); };
  WriteExchLog(u"Task ID           = %.8lx-%.4hx-%.4hx-%.2hx%.2hx%.2hx%.2hx%.2hx%.2hx%.2hx%.2hx\n",
               word(0) | word(2) << 16, word(4), word(6), unsigned{id[8]}, unsigned{id[9]},
               unsigned{id[10]}, unsigned{id[11]}, unsigned{id[12]}, unsigned{id[13]},
               unsigned{id[14]}, unsigned{id[15]});
  WriteExchLog(u"Storage.szPath    = %s\n", param.szStoragePath.Str());
  WriteExchLog(u"nBackupMode       = %d\n", param.nBackupMode);
  WriteExchLog(u"nMediaType        = %d\n", param.nMediaType);
  WriteExchLog(u"nCompressLevel    = %d\n", param.nCompressLevel);
  WriteExchLog(u"nCryptModel       = %d\n", param.nCryptModel);
  // The log shows only whether a password is set, never the text itself.
  WriteExchLog(u"szPassword        = %d\n", param.szPassword.View().empty() ? 0 : 1);
  WriteExchLog(u"nMaxImgFileSize   = %I64d\n", param.nMaxImgFileSize);
  WriteExchLog(u"nMaxWriteSpeed    = %ld\n", param.nMaxWriteSpeed);
  WriteExchLog(u"************************Exchange Image Param******************\n");
  if (param.nBackupMode > 2 || param.nCompressLevel > 9 || param.nCryptModel > 3 ||
      (param.nCryptModel != 0 && param.szPassword.View().empty()) ||
      !IsMediaType(param.nMediaType)) {
    return ExchFail(Kind::InvalidArgument);
  }
  if (const uint32_t nSpeed = param.nMaxWriteSpeed) {
    // Rounds down to a multiple of 4, turns KiB into bytes and adds 4096: 10 becomes 8 * 1024 +
    // 4096 = 12288. Zero skips this and stays zero.
    m_param.nMaxWriteSpeed = (nSpeed - nSpeed % 4) * 1024 + 4096;
  }
  // From MiB to bytes: 700 becomes 734003200.
  m_param.nMaxImgFileSize = param.nMaxImgFileSize << 20;

  m_taskBlock = {};
  m_taskBlock.nMagic = kExchTaskMagic;
  m_taskBlock.szTaskName = param.szTaskName;
  m_taskBlock.szDescription = param.szDescription;
  m_taskBlock.szPath = param.szTaskPath;
  m_taskBlock.u64TaskValue = param.u64TaskValue;
  SealTaskBlock(m_taskBlock);
  return kOk;
}

// In mode 0 the caller's method and level must equal those of the head. The other modes take them
// over from the head, so the codec is later set up the way the file was written.
Result CExchImageVolumeMgr::CheckPassword(const _tagExchImgHead& head) {
  if (m_param.nMode == 0) {
    if (head.nMethod != m_param.nCompressLevel) return ExchFail(Kind::InvalidArgument);
    if (head.nCryptLevel != m_param.nCryptModel) return ExchFail(kCryptLevelMismatch);
  } else {
    m_param.nCompressLevel = head.nMethod;
    m_param.nCryptModel = head.nCryptLevel;
  }
  if (head.nCryptLevel == 0) return kOk;
  if (m_param.szPassword.View().empty()) return ExchFail(Kind::WrongPassword);
  // The verifier shows a wrong password here, before any chunk is deciphered with a wrong key.
  m_verifier = PasswordVerifier(m_param.szPassword.View());
  return m_verifier == head.verifier ? kOk : ExchFail(Kind::WrongPassword);
}

Result CExchImageVolumeMgr::ReadImageIndex() {
  if (!m_storage) return ExchFail(Kind::General);
  const WString path = m_param.szStoragePath.Str();
  // Without a path there is no earlier image to read. Modes 1 and 2 cannot get here, as SetParam
  // refuses them an empty path; only the verifier for new heads is prepared.
  if (path.empty()) {
    if (m_param.nCryptModel != 0) m_verifier = PasswordVerifier(m_param.szPassword.View());
    return kOk;
  }
  YmFileRef spFile =
      CreateYmFile(YmFileKind::ReadOnly, 0, m_param.bInteractive ? &m_storage : nullptr);
  if (!spFile) return ExchFail(Kind::General);
  QX_TRY(spFile->Open(path));
  // The checks run in a lambda so that each early return still reaches the one Close below.
  const Result result = [&]() -> Result {
    m_s64LastFileSize = spFile->GetSize();
    // At least 4224 + 128 = 4352 bytes, so the head, the task block and the head copy at the end
    // can lie side by side.
    if (m_s64LastFileSize < kExchDataStart + kExchHeadSize) return ExchFail(Kind::InvalidData);
    QX_TRY(spFile->ReadExact(0, WritableBytesOf(m_lastHead)));
    // A writer has built its own task block from its parameters; only a reader takes the file's.
    if (m_param.nMode == 1 || m_param.nMode == 2 || m_taskBlock.nMagic == 0) {
      QX_TRY(spFile->ReadExact(kExchHeadSize, WritableBytesOf(m_taskBlock)));
    }
    if (ExchMagicOf(m_param.nKindIndex) != m_lastHead.nMagic || !IsHeadSealed(m_lastHead)) {
      return ExchFail(Kind::InvalidData);
    }
    _tagExchImgHead copy{};
    // The last 128 bytes repeat the head. A file that was cut off or never finished has something
    // else there and ends as HeadMismatch.
    QX_TRY(spFile->ReadExact(-int64_t{kExchHeadSize}, WritableBytesOf(copy), SeekOrigin::End));
    if (std::memcmp(&copy, &m_lastHead, sizeof copy) != 0) return ExchFail(Kind::HeadMismatch);
    QX_TRY(CheckPassword(m_lastHead));

    const uint32_t nLast = m_lastHead.nVolumeNo;
    // Bounds the volume number before it sizes the vector. For last volume 2 in the current format
    // the tail takes 3 * 256 + 128 + 40 = 936 bytes, so the file must have at least 936 + 4224 =
    // 5160.
    if (nLast >= kMaxVolumes ||
        TailBlockFromEnd(nLast, m_lastHead.nFormat) + kExchDataStart > m_s64LastFileSize) {
      return ExchFail(Kind::InvalidData);
    }
    std::vector<_tagImgVolumeIndex> records(size_t{nLast} + 1);
    const auto nBytes = static_cast<int64_t>(records.size() * sizeof(_tagImgVolumeIndex));
    // The records end where the head copy begins: three of them start 768 + 128 = 896 bytes before
    // the end.
    QX_TRY(spFile->ReadExact(
        -(nBytes + kExchHeadSize),
        Bytes(reinterpret_cast<uint8_t*>(records.data()), static_cast<size_t>(nBytes)),
        SeekOrigin::End));
    m_volumes.clear();
    for (size_t i = 0; i < records.size(); ++i) {
      const _tagImgVolumeIndex& record = records[i];
      // Volumes must ascend without overlapping, which the binary search in FindVolume depends on;
      // gaps pass. The previous record has already been through IsInAddressSpace, so its End
      // cannot overflow.
      const bool bFollows = i == 0 || records[i - 1].End() <= record.s64StartOffset;
      if (!IsRecordSealed(record) || record.nVolumeNo != i || !IsInAddressSpace(record) ||
          !bFollows) {
        m_volumes.clear();
        return ExchFail(Kind::InvalidData);
      }
      // Only the record is filled in; the file is opened when OpenVolume first needs it.
      VolumeRef volume = MakeRef<CYmCxchImageVolume>(YmFileRef(), 0);
      volume->record = record;
      volume->s64UsedAtLoad = record.s64Used;
      m_volumes.push_back(std::move(volume));
    }
    return kOk;
  }();
  Ignore(spFile->Close());
  return result;
}

// For an existing image this must follow ReadImageIndex, because CheckPassword may replace the
// method and level in m_param.
Result CExchImageVolumeMgr::SetDataFactoryParam() {
  m_codec.SetMethod(m_param.nCompressLevel);
  return m_codec.SetParam(m_param.nCryptModel, m_param.szPassword.View());
}

Result CExchImageVolumeMgr::ReadTailBlock() {
  if (m_volumes.empty()) return ExchFail(Kind::General);
  return ReadTailBlockOf(m_volumes.size() - 1);
}

Result CExchImageVolumeMgr::ReadTailBlockOf(size_t nIndex) {
  VolumeRef last;
  QX_TRY(OpenVolume(nIndex, last));
  m_tail = {};
  const int64_t s64From = TailBlockFromEnd(last->head.nVolumeNo, last->head.nFormat);
  if (last->head.nFormat == kExchFormatNodeOnly) {
    QX_TRY(last->ReadAt(-s64From, WritableBytesOf(m_tail.node), SeekOrigin::End));
    // This format stores no dictionary entry, so an empty one is made up and sealed to pass the
    // common check below.
    m_tail.dictionary = {0, -1, 0};
    SealEntry(m_tail.dictionary);
  } else {
    QX_TRY(last->ReadAt(-s64From, WritableBytesOf(m_tail), SeekOrigin::End));
  }
  if (!IsEntrySealed(m_tail.node) || !IsEntrySealed(m_tail.dictionary)) {
    return ExchFail(Kind::InvalidData);
  }
  return kOk;
}

// Counts the volumes of type 0x4000 or 0x8000; others map to mode 0 and are left out.
size_t CExchImageVolumeMgr::GetIncVolumeCount() const {
  return static_cast<size_t>(std::ranges::count_if(m_volumes, [](const VolumeRef& volume) {
    return ModeOfImgType(volume->record.nImgType) != 0;
  }));
}

// Binary search over half-open ranges. With volumes at 0 to 10000 and 10000 to 15000, offset 10000
// belongs to the second. An offset in a gap or outside the chain gives -1, and a volume of used
// length zero is never found.
int64_t CExchImageVolumeMgr::FindVolume(int64_t s64Offset) const {
  size_t nLow = 0;
  size_t nHigh = m_volumes.size();
  while (nLow < nHigh) {
    const size_t nMid = (nLow + nHigh) / 2;
    const _tagImgVolumeIndex& record = m_volumes[nMid]->record;
    if (s64Offset < record.s64StartOffset) {
      nHigh = nMid;
    } else if (s64Offset >= record.End()) {
      nLow = nMid + 1;
    } else {
      return static_cast<int64_t>(nMid);
    }
  }
  return -1;
}

Result CExchImageVolumeMgr::OpenVolume(size_t nIndex, VolumeRef& volume) {
  volume = m_volumes.at(nIndex);
  const uint32_t nVolumeNo = volume->record.nVolumeNo;
  if (m_openVolumes.contains(nVolumeNo)) return kOk;
  if (!m_storage) return ExchFail(Kind::General);
  WString path = m_param.szStoragePath.Str();
  // The last volume is the file at the storage path itself; for the others the storage is asked
  // where they are.
  if (nIndex + 1 != m_volumes.size())
    QX_TRY(ExchLogged(m_storage.RequestPath(nVolumeNo, {}, path)));
  QX_TRY(volume->OpenForRead(path, m_param.bInteractive ? &m_storage : nullptr));
  QX_TRY(volume->ReadHead(m_param.nKindIndex));
  // The storage may have handed over a different file, so the head has to agree with the record
  // before the volume joins the open ones.
  if (volume->head.s64StartOffset != volume->record.s64StartOffset ||
      volume->head.nVolumeNo != nVolumeNo) {
    Ignore(volume->Close());
    return ExchFail(Kind::InvalidData);
  }
  if (m_openVolumes.size() >= kMaxOpenVolumes) {
    // Makes room by closing the map's first entry. A caller still holding a reference to that
    // volume must come through OpenVolume again before reading from it.
    Ignore(m_openVolumes.begin()->second->Close());
    m_openVolumes.erase(m_openVolumes.begin());
  }
  m_openVolumes.emplace(nVolumeNo, volume);
  return kOk;
}

// Moves the offset to where a piece of this length really lies, since pieces are not split between
// volumes. With volumes at 0 to 10000 and from 10000 on, a 16-byte head at 9990 would end at
// 10006; the offset moves to 10000 and then past the second volume's opening bytes to 14224.
Result CExchImageVolumeMgr::GetVolumeForChunk(int64_t& s64Offset, int64_t s64Length,
                                              VolumeRef& volume) {
  for (;;) {
    const int64_t s64Index = FindVolume(s64Offset);
    if (s64Index < 0) return ExchFail(Kind::InvalidData);
    const _tagImgVolumeIndex& record = m_volumes[static_cast<size_t>(s64Index)]->record;
    if (s64Offset == record.s64StartOffset) s64Offset += kExchDataStart;
    if (s64Offset + s64Length > record.End()) {
      // The offset ends up at or past End, so each further turn finds a later volume or none, and
      // the loop comes to an end.
      s64Offset = std::max(s64Offset, record.End());
      continue;
    }
    // An offset inside the head or the task block cannot belong to a chunk.
    if (s64Offset - record.s64StartOffset < kExchDataStart) return ExchFail(Kind::InvalidData);
    return OpenVolume(static_cast<size_t>(s64Index), volume);
  }
}

// Unlike GetVolumeForChunk this never moves the offset: a range that touches the opening bytes or
// runs past the volume's used end is refused.
Result CExchImageVolumeMgr::ReadData(int64_t s64Offset, Bytes buffer) {
  const int64_t s64Index = FindVolume(s64Offset);
  if (s64Index < 0) return ExchFail(Kind::InvalidData);
  const _tagImgVolumeIndex& record = m_volumes[static_cast<size_t>(s64Index)]->record;
  const int64_t s64Position = s64Offset - record.s64StartOffset;
  if (s64Position < kExchDataStart ||
      s64Offset + static_cast<int64_t>(buffer.size()) > record.End()) {
    return ExchFail(Kind::InvalidData);
  }
  VolumeRef volume;
  QX_TRY(OpenVolume(static_cast<size_t>(s64Index), volume));
  return volume->ReadAt(s64Position, buffer);
}

// Only a hint: a volume that is not open yet is left closed, and an unknown offset is ignored.
void CExchImageVolumeMgr::WillReadData(int64_t s64Offset, int64_t s64Length) {
  const int64_t s64Index = FindVolume(s64Offset);
  if (s64Index < 0) return;
  const VolumeRef& volume = m_volumes[static_cast<size_t>(s64Index)];
  const auto open = m_openVolumes.find(volume->record.nVolumeNo);
  if (open != m_openVolumes.end() && open->second.Get() == volume.Get()) {
    volume->WillRead(s64Offset - volume->record.s64StartOffset, s64Length);
  }
}

int64_t CExchImageVolumeMgr::VolumeEndAt(int64_t s64Offset) const {
  const int64_t s64Index = FindVolume(s64Offset);
  return s64Index < 0 ? -1 : m_volumes[static_cast<size_t>(s64Index)]->record.End();
}

Result CExchImageVolumeMgr::ReadChunkHead(int64_t& s64Offset, _tagExchChunkHead& head,
                                          VolumeRef& volume, size_t& nPadded) {
  QX_TRY(GetVolumeForChunk(s64Offset, sizeof(_tagExchChunkHead), volume));
  QX_TRY(volume->ReadAt(s64Offset - volume->record.s64StartOffset, WritableBytesOf(head)));
  // The limit leaves 16 bytes for the cipher's padding, so the padded length still fits
  // m_readBuffer.
  if (!IsChunkHeadSealed(head) || head.nStoredLength == 0 ||
      head.nStoredLength > kExchWorkBufferSize - 16) {
    return ExchFail(Kind::InvalidData);
  }
  s64Offset += sizeof head;
  nPadded = m_codec.RoundToBlock(head.nStoredLength);
  // The stored bytes may begin in the volume after the one that holds their head. Offset and
  // volume are therefore worked out anew, and on return both refer to the bytes, not to the head.
  return GetVolumeForChunk(s64Offset, static_cast<int64_t>(nPadded), volume);
}

Result CExchImageVolumeMgr::LoadArea(const _tagExchTailEntry& entry, CYmStore& store) {
  int64_t s64Offset = entry.s64Offset;
  for (int64_t s64Left = entry.s64Length; s64Left > 0;) {
    VolumeRef volume;
    _tagExchChunkHead head{};
    size_t nPadded = 0;
    QX_TRY(ReadChunkHead(s64Offset, head, volume, nPadded));
    const Bytes stored = Bytes(m_readBuffer).first(nPadded);
    QX_TRY(volume->ReadAt(s64Offset - volume->record.s64StartOffset, stored));
    s64Offset += static_cast<int64_t>(nPadded);
    // Chunk heads do not record the plain length; it follows from what is left. An area of 0x90000
    // bytes is read as 0x40000, 0x40000 and 0x10000.
    const auto nPlain = static_cast<uint32_t>(std::min<int64_t>(s64Left, kExchMaxChunk));
    ConstBytes plain;
    QX_TRY(m_codec.Decode(stored, head.nStoredLength, volume->head.nMethod, nPlain, plain));
    // The checksum covers the plain bytes, so it also catches a chunk that deciphers or unpacks to
    // the right length but the wrong content.
    if (Crc64Of(plain) != head.u64PlainCrc) return ExchFail(Kind::InvalidData);
    QX_TRY(store.Append(plain));
    s64Left -= nPlain;
  }
  return kOk;
}

// An empty entry succeeds and leaves the store null, so callers must test it. After a failed read
// the store holds the chunks appended so far.
Result CExchImageVolumeMgr::LoadAttDIC(const _tagExchTailEntry& entry, StoreRef& store) {
  store.Release();
  if (entry.IsEmpty()) return kOk;
  store = MakeRef<CAttDICMgr>();
  QX_TRY(store->Init());
  return LoadArea(entry, *store);
}

Result CExchImageVolumeMgr::LoadNodeInfo(const _tagExchTailEntry& entry, StoreRef& store) {
  store.Release();
  if (entry.IsEmpty()) return kOk;
  store = MakeRef<CExchNodeMgr>();
  QX_TRY(store->Init());
  return LoadArea(entry, *store);
}

// Walks an area chunk by chunk without decoding it. With a store, heads and padded bytes are
// appended exactly as they are in the file; without one, only the end offset and the count are
// worked out. An empty entry gives no chunks and returns its own offset as the end, which may be
// -1.
Result CExchImageVolumeMgr::CopyAreaChunks(const _tagExchTailEntry& entry, CYmStore* pStore,
                                           int64_t& s64End, size_t* pnChunks) {
  int64_t s64Offset = entry.s64Offset;
  size_t nChunks = 0;
  for (int64_t s64Left = entry.IsEmpty() ? 0 : entry.s64Length; s64Left > 0; ++nChunks) {
    VolumeRef volume;
    _tagExchChunkHead head{};
    size_t nPadded = 0;
    QX_TRY(ReadChunkHead(s64Offset, head, volume, nPadded));
    if (pStore) {
      const Bytes stored = Bytes(m_readBuffer).first(nPadded);
      QX_TRY(volume->ReadAt(s64Offset - volume->record.s64StartOffset, stored));
      QX_TRY(pStore->Append(BytesOf(head)));
      QX_TRY(pStore->Append(stored));
    }
    s64Offset += static_cast<int64_t>(nPadded);
    s64Left -= std::min<int64_t>(s64Left, kExchMaxChunk);
  }
  s64End = s64Offset;
  if (pnChunks) *pnChunks = nChunks;
  return kOk;
}

Result CExchImageVolumeMgr::Close(bool bSendEndNotice) {
  // The write thread calls WriteData on this object, so it has to be gone before volumes are
  // closed and lists cleared.
  m_pipeline.Stop();
  Result result = kOk;
  for (const VolumeRef& volume : m_written) {
    // The remaining volumes are still closed after a failure, and the first failure is the one
    // returned.
    if (const Result closed = volume->Close(); Failed(closed) && !Failed(result)) result = closed;
  }
  // The storage hears of the end only after the written volumes are closed. A set m_spWriteFile
  // marks that writing took place, so it is released further down.
  if (bSendEndNotice && m_spWriteFile && m_storage) {
    _tagCallBackData::NextFile next{};
    const Result answer =
        m_storage.RequestNextFile(_tagCallBackData::NextFile::kEndOfWriting, -1, next);
    if (!Failed(result)) result = answer;
  }
  // These volumes were opened for reading, so a failed close loses no data and does not change the
  // result.
  for (auto& [nVolumeNo, volume] : m_openVolumes) Ignore(volume->Close());
  m_openVolumes.clear();
  m_volumes.clear();
  m_written.clear();
  m_spWriteFile.Release();
  return result;
}

}  // namespace fenwock
