// The library's own opening of a version and its writing of a new one, volume after volume within
// the limits that the storage gives for each new file.
#include <array>
#include <cstring>

#include "ExchangeBackup/ImageProc/ExchCheckSum.h"
#include "ExchangeBackup/ImageProc/ExchImageVolumeMgr.h"
#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Utility/StringUtil.h"
#include "crypto/Crc.h"

namespace fenwock {
namespace {

constexpr std::array<uint8_t, kExchGrid> kZeros{};

uint32_t ChainIdOf(const _tagExchImageParam& param) {
  std::array<uint8_t, 24> identity{};
  std::copy(param.taskId.begin(), param.taskId.end(), identity.begin());
  std::memcpy(identity.data() + 16, &param.s64Stamp, 8);
  return Crc16Of(identity);
}

int64_t CapacityOf(const _tagExchImageParam& param, int64_t s64Storage) {
  const int64_t s64Task = param.nMaxImgFileSize;
  if (s64Task == 0) return s64Storage;
  switch (param.nMediaType) {
    case 0:
    case 16:
    case 80:
    case 112: return std::min(s64Task, s64Storage);
    case 48:
    case 96: return s64Task;
    default: return s64Storage;
  }
}

}  // namespace

Result CExchImageVolumeMgr::SelectVolume(VolumeRef& volume) {
  volume.Release();
  std::optional<size_t> chosen;
  if (m_param.nMode != 0) {
    if (m_volumes.empty()) return ExchFail(Kind::General);
    for (size_t i = m_volumes.size(); i-- > 0 && !chosen;) {
      if (m_volumes[i]->record.nVersion == m_param.nVersion) chosen = i;
    }
    if (!chosen) return ExchFail(Kind::InvalidArgument);
  } else if (m_volumes.empty()) {
    m_param.nBackupMode = 0;
  } else if (m_param.nBackupMode == 1) {
    chosen = m_volumes.size() - 1;
  } else if (m_param.nBackupMode == 2) {
    for (size_t i = m_volumes.size(); i-- > 0 && !chosen;) {
      if (m_volumes[i]->record.nImgType == 0) chosen = i;
    }
    if (!chosen) return ExchFail(Kind::InvalidArgument);
  }
  if (!chosen) return kOk;
  return OpenVolume(*chosen, volume);
}

Result CExchImageVolumeMgr::LoadTailData(const VolumeRef& volume, StoreRef& node,
                                         StoreRef& dictionary) {
  if (!volume) return kOk;
  size_t nIndex = 0;
  while (nIndex < m_volumes.size() && m_volumes[nIndex] != volume) ++nIndex;
  if (nIndex == m_volumes.size()) return ExchFail(Kind::General);
  QX_TRY(ReadTailBlockOf(nIndex));
  if (volume->head.nFormat != kExchFormatNodeOnly && m_param.nMode != 2) {
    QX_TRY(LoadAttDIC(m_tail.dictionary, dictionary));
  }
  QX_TRY(LoadNodeInfo(m_tail.node, node));
  WString path;
  return ExchLogged(m_storage.RequestPath(m_volumes.back()->record.nVolumeNo, {}, path));
}

Result CExchImageVolumeMgr::Open(const _tagExchImageParam& param, StoreRef& node,
                                 StoreRef& dictionary) {
  const Result result = [&]() -> Result {
    QX_TRY(SetParam(param));
    QX_TRY(ReadImageIndex());
    VolumeRef volume;
    QX_TRY(SelectVolume(volume));
    QX_TRY(SetDataFactoryParam());
    if (m_param.nMode != 0 || m_param.nBackupMode != 0)
      QX_TRY(LoadTailData(volume, node, dictionary));
    const uint32_t nNextVersion = m_volumes.empty() ? 0 : m_volumes.back()->record.nVersion + 1;
    if (m_param.nMode == 3) {
      if (m_volumes.empty()) return ExchFail(Kind::General);
      m_param.nBackupMode = 0;
      m_nChainId = ChainIdOf(m_param);
      m_nParentVolumeNo = -1;
      m_param.nVersion = nNextVersion;
    } else if (m_param.nMode == 0) {
      if (m_param.nBackupMode == 0) {
        m_nChainId = ChainIdOf(m_param);
        m_nParentVolumeNo = -1;
      } else {
        if (!volume) return ExchFail(Kind::InvalidArgument);
        m_nChainId = volume->head.nChainId;
        m_nParentVolumeNo = static_cast<int32_t>(volume->head.nVolumeNo);
      }
      m_param.nVersion = nNextVersion;
      QX_TRY(m_pipeline.Start());
    }
    return kOk;
  }();
  if (m_param.nMode == 0) m_bCloud = IsCloudPath(param.szStoragePath.View());
  return result;
}

Result CExchImageVolumeMgr::GetWritableVolume(int64_t s64Length, int64_t& s64Offset,
                                              VolumeRef& volume) {
  QX_TRY(m_pipeline.Error());
  if (!m_written.empty() && m_written.back()->Free() >= s64Length) {
    volume = m_written.back();
    s64Offset = volume->record.End();
    return kOk;
  }
  if (!m_written.empty()) {
    const VolumeRef& full = m_written.back();
    const auto nPad = static_cast<size_t>(full->Free() % kExchGrid);
    if (nPad > 0) {
      QX_TRY(full->Write(ConstBytes(kZeros).first(nPad)));
      full->record.s64Used -= static_cast<int64_t>(nPad);
    }
    if (const std::optional<uint64_t> crc = ExchCheckSumWorker().End(&full->record.u64DataCrc)) {
      full->record.u64DataCrc = *crc;
    }
    QX_TRY(full->Close());
  }
  if (!m_storage) return ExchFail(Kind::General);
  const int32_t nLastFileNo =
      m_volumes.empty() ? -1 : static_cast<int32_t>(m_volumes.back()->record.nFileNo);
  _tagCallBackData::NextFile next{};
  QX_TRY(ExchLogged(
      m_storage.RequestNextFile(static_cast<uint32_t>(m_volumes.size()), nLastFileNo, next)));
  const CStorageClient* pStorage = m_param.bInteractive ? &m_storage : nullptr;
  if (!m_spWriteFile) {
    m_spWriteFile =
        CreateYmFile(m_param.nMediaType == 32 ? YmFileKind::DiscCache : YmFileKind::Cache,
                     m_param.nMaxWriteSpeed, pStorage);
  }
  if (!m_spWriteFile) return ExchFail(Kind::General);
  const int64_t s64Capacity = RoundDownToGrid(CapacityOf(m_param, next.s64MaxSize));
  if (kExchDataStart + s64Length > s64Capacity) return ExchFail(Kind::NoRoom);

  VolumeRef added = MakeRef<CYmCxchImageVolume>(m_spWriteFile, s64Capacity);
  _tagExchImgHead& head = added->head;
  head.nMagic = ExchMagicOf(m_param.nKindIndex).value_or(0);
  head.nHeadSize = kExchHeadSize;
  head.nFormat = kExchFormatCurrent;
  head.taskId = m_param.taskId;
  head.nVolumeNo = static_cast<uint32_t>(m_volumes.size());
  head.nVersion = m_param.nVersion;
  head.nImgType = ImgTypeOfMode(m_param.nBackupMode);
  head.nMethod = m_param.nCompressLevel;
  head.nCryptLevel = m_param.nCryptModel;
  head.nBackupMode = m_param.nBackupMode;
  head.s64Stamp = m_param.s64Stamp;
  head.s64StartOffset = m_volumes.empty() ? 0 : m_volumes.back()->record.End();
  head.verifier = m_verifier;
  head.nFileNo = static_cast<uint32_t>(next.nFileNo);
  head.nParentVolumeNo = m_nParentVolumeNo;
  head.nChainId = m_nChainId;
  SealHead(head);
  added->record = RecordOfHead(head, 0);
  added->record.nStorageValue = next.nStorageValue;
  added->record.szStorageName = next.szStorageName;

  QX_TRY(added->OpenForWrite(next.szPath.View(), pStorage));
  ExchCheckSumWorker().Begin(&added->record.u64DataCrc);
  QX_TRY(added->Write(BytesOf(head)));
  QX_TRY(added->Write(BytesOf(m_taskBlock)));
  m_written.push_back(added);
  m_volumes.push_back(added);
  volume = added;
  s64Offset = head.s64StartOffset + kExchDataStart;
  return kOk;
}

Result CExchImageVolumeMgr::WriteData(_tagDataIndexCheck& location, ConstBytes stored) {
  int64_t s64Offset = 0;
  VolumeRef volume;
  QX_TRY(GetWritableVolume(static_cast<int64_t>(stored.size()), s64Offset, volume));
  QX_TRY(volume->Write(stored));
  location.s64Offset = s64Offset;
  return kOk;
}

}  // namespace fenwock
