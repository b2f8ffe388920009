#include "FileBackup/mod.Glemtor/StreamManagers.h"

#include <vector>

#include "FileBackup/mod.Glemtor/BlockFormat.h"
#include "FileBackup/mod.Glemtor/FbCodec.h"
#include "FileBackup/mod.Glemtor/FbLog.h"
#include "Include/NetPathAccess.h"
#include "Utility/Log.h"
#include "crypto/Crc.h"

namespace fenwock {

Result CDataIdxChkManager::Open(WStringView path) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  m_file = CreateFbFile(FbFileKind::Memory);
  if (!m_file) return FbFail(Kind::General);
  QX_TRY(FbLogged(m_file->Open(path, FbOpenMode::OpenAlways)));
  m_name = path;
  return kOk;
}

Result CDataIdxChkManager::ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead) {
  if (buffer.empty()) return MakeResult(Kind::InvalidArgument);
  const CAutoLock lock(m_lock);
  if (!m_file) return MakeResult(Kind::General);
  return m_file->ReadAt(s64Offset, buffer, nRead);
}

void CDataIdxChkManager::Close() {
  if (m_file) {
    Ignore(m_file->Close());
    m_file.Release();
  }
  if (!m_name.empty()) static_cast<void>(NETPATHACCESS::DeleteFile(m_name));
}

Result CDataIdxChkMgrEx::OpenAs(WStringView path, FbFileKind kind, FbOpenMode mode) {
  if (path.empty()) return MakeResult(Kind::InvalidArgument);
  if (m_file) return MakeResult(Kind::General);
  m_file = CreateFbFile(kind);
  if (!m_file) return MakeResult(Kind::General);
  const Result result = m_file->Open(path, mode);
  if (Failed(result)) m_file.Release();
  return result;
}

Result CDataIdxChkMgrEx::Create(WStringView path, FbFileKind kind) {
  QX_TRY(OpenAs(path, kind, FbOpenMode::OpenAlways));
  // A leftover of that name from an earlier attempt must not show through.
  if (kind == FbFileKind::Disk) {
    if (const Result result = m_file->SetEndOfFile(); Failed(result)) {
      Ignore(Close());
      return result;
    }
  }
  return kOk;
}

Result CDataIdxChkMgrEx::OpenRead(WStringView path) {
  return OpenAs(path, FbFileKind::Disk, FbOpenMode::Read);
}

Result CDataIdxChkMgrEx::OpenReadWrite(WStringView path) {
  return OpenAs(path, FbFileKind::Disk, FbOpenMode::Update);
}

Result CDataIdxChkMgrEx::Seek(int64_t s64Offset, SeekOrigin origin, int64_t& s64Position) {
  return m_file ? m_file->Seek(s64Offset, origin, s64Position) : MakeResult(Kind::General);
}

Result CDataIdxChkMgrEx::Read(Bytes buffer, size_t& nRead) {
  return m_file ? m_file->Read(buffer, nRead) : MakeResult(Kind::General);
}

Result CDataIdxChkMgrEx::ReadAt(int64_t s64Offset, Bytes buffer, size_t& nRead) {
  return m_file ? m_file->ReadAt(s64Offset, buffer, nRead) : MakeResult(Kind::General);
}

Result CDataIdxChkMgrEx::Write(ConstBytes data, size_t& nWritten) {
  return m_file ? m_file->Write(data, nWritten) : MakeResult(Kind::General);
}

Result CDataIdxChkMgrEx::Flush() { return m_file ? m_file->Flush() : MakeResult(Kind::General); }

Result CDataIdxChkMgrEx::SetEndOfFile() {
  return m_file ? m_file->SetEndOfFile() : MakeResult(Kind::General);
}

Result CDataIdxChkMgrEx::Close() {
  if (!m_file) return kOk;
  const Result result = m_file->Close();
  m_file.Release();
  return result;
}

Result CheckStoredStream(CQxFileEx& file) {
  const int64_t s64Size = file.GetSize();
  std::vector<uint8_t> stored(kFbMaxChunk);
  std::vector<uint8_t> plain(kFbMaxChunk);
  for (int64_t s64At = 0; s64At < s64Size;) {
    FbStreamChunkHeader header{};
    if (s64At + static_cast<int64_t>(sizeof header) > s64Size) return FbFail(Kind::InvalidData);
    QX_TRY(FbLogged(file.ReadExactAt(s64At, WritableBytesOf(header))));
    s64At += static_cast<int64_t>(sizeof header);
    if (!IsChunkHeaderSealed(header) || header.nPlainLength > kFbMaxChunk ||
        s64At + int64_t{header.PayloadLength()} > s64Size) {
      return FbFail(Kind::InvalidData);
    }
    const Bytes payload = Bytes(stored).first(header.PayloadLength());
    if (!payload.empty()) QX_TRY(FbLogged(file.ReadExactAt(s64At, payload)));
    s64At += static_cast<int64_t>(payload.size());
    ConstBytes data = payload;
    if (header.IsCompressed()) {
      // Stream chunks are deflated with zlib, whatever the image's method.
      size_t nLength = header.nPlainLength;
      QX_TRY(FbLogged(FbDecompress(static_cast<uint32_t>(Method::Zlib3), payload, plain, nLength)));
      if (nLength != header.nPlainLength) return FbFail(Kind::InvalidData);
      data = ConstBytes(plain).first(nLength);
    }
    if (Crc64Of(data) != header.u64DataCrc) return FbFail(Kind::InvalidData);
  }
  return kOk;
}

}  // namespace fenwock
