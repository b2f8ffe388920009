#include "ExchangeBackup/ImageProc/Stores.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"

namespace fenwock {

Result CYmStore::Init(WStringView path) {
  if (m_spFile) return kOk;
  if (m_kind != YmFileKind::Memory && path.empty()) return ExchFail(Kind::InvalidArgument);
  YmFileRef spFile = CreateYmFile(m_kind);
  if (!spFile) return ExchFail(Kind::General);
  QX_TRY(spFile->Open(path));
  m_spFile = std::move(spFile);
  return kOk;
}

Result CYmStore::Append(ConstBytes data, int64_t* ps64Offset) {
  if (!m_spFile || data.empty()) return ExchFail(Kind::InvalidArgument);
  const int64_t s64Offset = m_spFile->GetSize();
  if (s64Offset < 0) return ExchFail(Kind::SeekFailed);
  if (ps64Offset) *ps64Offset = s64Offset;
  return m_spFile->WriteAt(s64Offset, data);
}

Result CYmStore::WriteAt(int64_t s64Offset, ConstBytes data) {
  if (!m_spFile || data.empty() || s64Offset < 0) return ExchFail(Kind::InvalidArgument);
  return m_spFile->WriteAt(s64Offset, data);
}

Result CYmStore::Read(int64_t s64Offset, Bytes buffer, uint32_t& nRead) {
  nRead = 0;
  if (!m_spFile || buffer.empty() || s64Offset < 0) return ExchFail(Kind::InvalidArgument);
  const int64_t s64Size = m_spFile->GetSize();
  if (s64Offset >= s64Size) return kOk;
  QX_TRY(m_spFile->Seek(s64Offset, SeekOrigin::Begin));
  return m_spFile->Read(buffer, nRead);
}

Result CYmStore::Close() {
  if (!m_spFile) return kOk;
  const Result result = m_spFile->Close();
  m_spFile.Release();
  return result;
}

}  // namespace fenwock
