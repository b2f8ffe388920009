#include "ExchangeBackup/ImageProc/ImageVolume.h"

#include "ExchangeBackup/ImageProc/ExchCheckSum.h"
#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Utility/Log.h"

namespace fenwock {

CYmCxchImageVolume::~CYmCxchImageVolume() {
  if (m_spFile) Ignore(m_spFile->Close());
}

Result CYmCxchImageVolume::OpenAs(YmFileKind kind, WStringView path,
                                  const CStorageClient* pStorage) {
  if (m_bOpen) return kOk;
  if (!m_spFile) m_spFile = CreateYmFile(kind, 0, pStorage);
  if (!m_spFile) return ExchFail(Kind::General);
  QX_TRY(m_spFile->Open(path));
  m_bOpen = true;
  return kOk;
}

Result CYmCxchImageVolume::OpenForWrite(WStringView path, const CStorageClient* pStorage) {
  return OpenAs(YmFileKind::ReadWrite, path, pStorage);
}

Result CYmCxchImageVolume::OpenForRead(WStringView path, const CStorageClient* pStorage) {
  return OpenAs(YmFileKind::ReadOnly, path, pStorage);
}

Result CYmCxchImageVolume::Close() {
  if (!m_spFile || !m_bOpen) return kOk;
  if (const Result result = m_spFile->Close(); Failed(result)) {
    LogFailure(u"Failed to Close File.\n");
    return ExchLogged(result);
  }
  m_bOpen = false;
  return kOk;
}

Result CYmCxchImageVolume::ReadHead(uint32_t nKindIndex) {
  if (!m_spFile) return ExchFail(Kind::General);
  QX_TRY(m_spFile->ReadExact(0, WritableBytesOf(head)));
  if (head.nMagic != ExchMagicOf(nKindIndex) || !IsHeadSealed(head)) {
    head = {};
    return ExchFail(Kind::InvalidData);
  }
  return kOk;
}

Result CYmCxchImageVolume::ReadAt(int64_t s64Position, Bytes buffer, SeekOrigin origin) {
  if (!m_spFile) return ExchFail(Kind::General);
  return m_spFile->ReadExact(s64Position, buffer, origin);
}

Result CYmCxchImageVolume::Write(ConstBytes data) {
  if (!m_spFile) return ExchFail(Kind::General);
  QX_TRY(m_spFile->WriteAll(data));
  const auto s64Count = static_cast<int64_t>(data.size());
  record.s64Used += s64Count;
  record.u64Written += data.size();
  m_s64Free -= s64Count;
  ExchCheckSumWorker().Feed(data);
  return kOk;
}

Result CYmCxchImageVolume::WriteHead() {
  if (!m_spFile) return ExchFail(Kind::General);
  return m_spFile->WriteAt(0, BytesOf(head));
}

}  // namespace fenwock
