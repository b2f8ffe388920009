// The cloud part of the plain file, over the storage sibling's file objects, and the plain file
// that picks its part by the path.
#include "FileBackup/mod.Glemtor/FlFile.h"
#include "Utility/SiblingLoader.h"
#include "Utility/StringUtil.h"

namespace fenwock {

// A sibling that can't be loaded doesn't fail here; the holder stays empty and Open returns
// Kind::General.
CQxFileCloud::CQxFileCloud() : m_spStorage(LoadKalmuth()) {}

Result CQxFileCloud::Open(WStringView path, FbOpenMode mode, bool bUnbufferedAllowed,
                          bool bTemporary) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument, Module::FileImage);
  if (!m_spStorage) return MakeResult(Kind::General, Module::FileImage);
  // The earlier file object has to be released before the storage overwrites m_pFile, or its
  // reference would be lost.
  Close();
  // A view need not end in a null character, but the interface takes a bare pointer, hence the
  // copy.
  const WString text(path);
  // The mode crosses as its number, so the values 0, 1 and 2 of FbOpenMode have to keep matching
  // those of CloudAccess.
  return m_spStorage->Open(&m_pFile, text.c_str(), static_cast<CloudAccess>(mode),
                           bUnbufferedAllowed ? 1 : 0, bTemporary ? 1 : 0);
}

void CQxFileCloud::Close() {
  if (m_pFile) m_pFile->Release();
  m_pFile = nullptr;
}

Result CQxFileCloud::Read(Bytes buffer, size_t& nRead) {
  if (!m_pFile) return MakeResult(Kind::General, Module::FileImage);
  uint32_t n = 0;
  QX_TRY(m_pFile->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &n));
  nRead = n;
  return kOk;
}

Result CQxFileCloud::Write(ConstBytes data, size_t& nWritten) {
  if (!m_pFile) return MakeResult(Kind::General, Module::FileImage);
  uint32_t n = 0;
  QX_TRY(m_pFile->Write(data.data(), static_cast<uint32_t>(data.size()), &n));
  nWritten = n;
  // A short write is a failure here even when the storage reports success. nWritten is set before
  // that, so the caller knows how much was taken.
  return n == data.size() ? kOk : MakeResult(Kind::WriteFailed, Module::FileImage);
}

Result CQxFileCloud::Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position) {
  if (!m_pFile) return MakeResult(Kind::General, Module::FileImage);
  return m_pFile->Seek(s64Offset, origin, &s64Position);
}

int64_t CQxFileCloud::GetSize() const {
  int64_t s64Size = -1;
  if (!m_pFile || Failed(m_pFile->GetSize(&s64Size))) return -1;
  return s64Size;
}

Result CQxFileCloud::Flush() {
  return m_pFile ? m_pFile->Flush() : MakeResult(Kind::General, Module::FileImage);
}

Result CQxFileCloud::SetEndOfFile() {
  return m_pFile ? m_pFile->SetEnd() : MakeResult(Kind::General, Module::FileImage);
}

Result CQxFlFile::Open(WStringView path, FbOpenMode mode, bool bUnbufferedAllowed,
                       bool bTemporary) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument, Module::FileImage);
  // This flag steers the later calls until the next Open. When it is set, m_spCloud is made just
  // below, which is why the other methods use the pointer untested.
  m_bCloud = IsCloudPath(path);
  if (!m_bCloud) return m_local.Open(path, mode, bUnbufferedAllowed, bTemporary);
  if (!m_spCloud) m_spCloud = std::make_unique<CQxFileCloud>();
  return m_spCloud->Open(path, mode, bUnbufferedAllowed, bTemporary);
}

Result CQxFlFile::Close() {
  // Both parts are closed whichever is in use, as closing an idle one does nothing. Only the local
  // part can report a failure.
  if (m_spCloud) m_spCloud->Close();
  return m_local.Close();
}

Result CQxFlFile::Read(Bytes buffer, size_t& nRead) {
  if (buffer.empty()) return MakeResult(Kind::InvalidArgument, Module::FileImage);
  return m_bCloud ? m_spCloud->Read(buffer, nRead) : m_local.Read(buffer, nRead);
}

Result CQxFlFile::ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead) {
  if (buffer.empty()) return MakeResult(Kind::InvalidArgument, Module::FileImage);
  if (m_bCloud) {
    int64_t s64Position = 0;
    // The cloud part has no positioned read, so it seeks and then reads. Unlike the local ReadAt,
    // this moves the position that the next Read or Write starts from.
    QX_TRY(m_spCloud->Seek(s64Offset, SeekOrigin::Begin, s64Position));
    return m_spCloud->Read(buffer, nRead);
  }
  return m_local.ReadAt(s64Offset, buffer, nRead);
}

Result CQxFlFile::Write(ConstBytes data, size_t& nWritten) {
  if (data.empty()) return MakeResult(Kind::InvalidArgument, Module::FileImage);
  return m_bCloud ? m_spCloud->Write(data, nWritten) : m_local.Write(data, nWritten);
}

Result CQxFlFile::Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position) {
  return m_bCloud ? m_spCloud->Seek(s64Offset, origin, s64Position)
                  : m_local.Seek(s64Offset, origin, s64Position);
}

int64_t CQxFlFile::GetSize() const { return m_bCloud ? m_spCloud->GetSize() : m_local.GetSize(); }

Result CQxFlFile::Flush() { return m_bCloud ? m_spCloud->Flush() : m_local.Flush(); }

Result CQxFlFile::SetEndOfFile() {
  // With no file open the local part returns kOk, the cloud part Kind::General.
  return m_bCloud ? m_spCloud->SetEndOfFile() : m_local.SetEndOfFile();
}

}  // namespace fenwock
