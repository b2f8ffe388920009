/*
 * Reads and writes files through one interface, whether the path is local or leads to cloud
 * storage. CCommonFile decides between the two in Open and remembers it in m_bCloud, which its
 * other methods follow. When a read fails or the disk is full, it asks the storage client whether
 * to try again. CYmCommonFile puts a fixed kind of access on top of it, and CYmCacheFile a write
 * cache, whose bytes reach the file only as the cache hands them on or is drained.
 */
#include "ExchangeBackup/ImageProc/CommonFile.h"

#include <algorithm>
#include <new>

#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Include/NetPathAccess.h"
#include "Utility/SiblingLoader.h"
#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

platform::OpenOptions OptionsOf(CCommonFile::Mode mode) {
  using platform::Access;
  using platform::Disposition;
  // The modes below change only what differs from this. Update takes it as it is, so it needs a
  // file that already exists.
  platform::OpenOptions options{Access::ReadWrite, platform::Share::ReadWrite,
                                Disposition::OpenExisting};
  switch (mode) {
    case CCommonFile::Mode::Read:
      options.access = Access::Read;
      // Volumes are read for a merge from front to back.
      options.bSequential = true;
      break;
    case CCommonFile::Mode::Append:
      // A file left over under the name of a new one must not lend it its bytes.
      options.disposition = Disposition::CreateAlways;
      options.bUnbuffered = true;
      break;
    case CCommonFile::Mode::Update: break;
    case CCommonFile::Mode::Create: options.disposition = Disposition::CreateAlways; break;
  }
  return options;
}

CloudAccess CloudAccessOf(CCommonFile::Mode mode) {
  switch (mode) {
    case CCommonFile::Mode::Read: return CloudAccess::ExchangeRead;
    case CCommonFile::Mode::Append: return CloudAccess::ExchangeAppend;
    case CCommonFile::Mode::Update: return CloudAccess::ExchangeUpdate;
    case CCommonFile::Mode::Create: break;
  }
  return CloudAccess::ExchangeOpenAlways;
}

}  // namespace

Result CCommonFile::Open(WStringView path, Mode mode) {
  // Close looks at m_bCloud to know which kind of file to let go, so it has to run before the new
  // path changes that flag.
  QX_TRY(Close());
  if (path.empty()) return ExchFail(Kind::InvalidArgument, Module::Exchange);
  m_bCloud = IsCloudPath(path);
  if (m_bCloud) {
    // The cloud library is loaded for the first cloud path and kept for later ones opened by this
    // object.
    if (!m_spCloud) m_spCloud = LoadKalmuth();
    if (!m_spCloud) return ExchFail(Kind::General, Module::Exchange);
    const WString name(path);
    const bool bTruncate = mode == Mode::Create || mode == Mode::Append;
    QX_TRY(ExchLogged(m_spCloud->Open(&m_pCloudFile, name.c_str(), CloudAccessOf(mode),
                                      mode == Mode::Append, mode == Mode::Create)));
    // The storage may open a file for appending at its end; a new one is cut back to nothing, so
    // that a file left over under its name lends it none of its bytes.
    if (bTruncate && m_pCloudFile) {
      int64_t s64Position = 0;
      // SetEnd cuts at the current position, so the move to the start has to come first.
      QX_TRY(ExchLogged(m_pCloudFile->Seek(0, SeekOrigin::Begin, &s64Position)));
      QX_TRY(ExchLogged(m_pCloudFile->SetEnd()));
    }
    return kOk;
  }
  m_file = NETPATHACCESS::CreateFile(TranslateSecurePath(path), OptionsOf(mode));
  return m_file ? kOk : ExchFileFail(Kind::CreateFailed);
}

// kOk means that the caller should run the operation again; anything else is the result to hand
// back. Only a full disk and a failed read are put to the storage client.
Result CCommonFile::AskRetry(Result failure) const {
  // With no client to ask, this has to be a failure whatever came in, or the loops in Read and
  // Write would go round for ever.
  if (!m_storage) return Failed(failure) ? failure : MakeResult(Kind::General);
  Result answer = kOk;
  if (KindOf(failure) == Kind::NoRoom) {
    answer = m_storage.RequestRetry(m_bCloud ? CallBackCode::CloudFull : CallBackCode::DiskFull);
  } else if (KindOf(failure) == Kind::ReadFailed) {
    answer = m_storage.RequestRetry(CallBackCode::ReadFailed);
  } else {
    return failure;
  }
  if (!Failed(answer)) return kOk;
  // A refusal or a stop becomes RetryDeclined, so that callers can tell it from the error itself.
  // If the question failed for some other reason, the first error is returned.
  const Kind kind = KindOf(answer);
  return kind == Kind::Stopped || kind == Kind::RetryDeclined
             ? MakeResult(Kind::RetryDeclined, Module::Exchange)
             : failure;
}

Result CCommonFile::Read(Bytes buffer, uint32_t& nRead) {
  nRead = 0;
  if (buffer.empty()) return ExchFail(Kind::InvalidArgument);
  if (!m_bCloud && !m_file) return ExchFail(Kind::General, Module::Exchange);
  if (m_bCloud && !m_pCloudFile) return ExchFail(Kind::CreateFailed, Module::Exchange);
  for (;;) {
    if (m_bCloud) {
      if (!Failed(
              m_pCloudFile->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &nRead))) {
        return kOk;
      }
    } else if (const std::optional<size_t> count = m_file.Read(buffer)) {
      // kOk does not promise a full buffer: nRead has the count, which can be smaller near the end
      // of the file.
      nRead = static_cast<uint32_t>(*count);
      return kOk;
    }
    const Result failure = ExchFileFail(Kind::ReadFailed);
    if (const Result answer = AskRetry(failure); Failed(answer)) return answer;
  }
}

Result CCommonFile::Write(ConstBytes data, uint32_t& nWritten) {
  nWritten = 0;
  if (data.empty()) return ExchFail(Kind::InvalidArgument);
  if (!m_bCloud && !m_file) return ExchFail(Kind::General, Module::Exchange);
  if (m_bCloud && !m_pCloudFile) return ExchFail(Kind::CreateFailed, Module::Exchange);
  for (;;) {
    // A failed write leaves the position where it was, so the retry writes the same bytes once.
    if (m_bCloud) {
      if (!Failed(
              m_pCloudFile->Write(data.data(), static_cast<uint32_t>(data.size()), &nWritten))) {
        return kOk;
      }
    } else if (m_file.Write(data)) {
      nWritten = static_cast<uint32_t>(data.size());
      return kOk;
    }
    // Errors other than a full disk are returned at once, without a question. The last error is
    // looked at before other calls can replace it.
    if (!platform::IsDiskFull(platform::LastError())) return ExchFileFail(Kind::WriteFailed);
    const Result failure = ExchFileFail(Kind::NoRoom);
    if (const Result answer = AskRetry(failure); Failed(answer)) return answer;
  }
}

Result CCommonFile::Seek(int64_t s64Offset, SeekOrigin origin) {
  if (m_bCloud) {
    if (!m_pCloudFile) return ExchFail(Kind::CreateFailed, Module::Exchange);
    int64_t s64Position = 0;
    return ExchLogged(m_pCloudFile->Seek(s64Offset, origin, &s64Position));
  }
  if (!m_file) return ExchFail(Kind::General, Module::Exchange);
  return m_file.Seek(s64Offset, origin) ? kOk : ExchFileFail(Kind::SeekFailed);
}

Result CCommonFile::Flush() {
  if (m_bCloud) {
    return m_pCloudFile ? ExchLogged(m_pCloudFile->Flush())
                        : ExchFail(Kind::CreateFailed, Module::Exchange);
  }
  if (!m_file) return ExchFail(Kind::General, Module::Exchange);
  return m_file.Flush() ? kOk : ExchFileFail(Kind::WriteFailed);
}

Result CCommonFile::Close() {
  if (m_bCloud) {
    // The pointer is cleared as it is taken, so a second Close, or one from the next Open, does
    // not release the file twice.
    if (IKalmuthFile* pFile = std::exchange(m_pCloudFile, nullptr)) pFile->Release();
    return kOk;
  }
  if (!m_file) return kOk;
  return m_file.Close() ? kOk : ExchFileFail(Kind::CloseFailed);
}

// -1 stands for no size, whether no file is open or the query failed.
int64_t CCommonFile::GetSize() {
  if (m_bCloud) {
    int64_t s64Size = -1;
    return m_pCloudFile && !Failed(m_pCloudFile->GetSize(&s64Size)) ? s64Size : -1;
  }
  const std::optional<int64_t> size = m_file ? m_file.Size() : std::nullopt;
  if (!size) Ignore(ExchFileFail(Kind::SeekFailed));
  return size.value_or(-1);
}

Result CCommonFile::SetEnd() {
  if (m_bCloud) {
    return m_pCloudFile ? ExchLogged(m_pCloudFile->SetEnd())
                        : ExchFail(Kind::CreateFailed, Module::Exchange);
  }
  if (!m_file) return kOk;
  return m_file.SetEnd() ? kOk : ExchFileFail(Kind::WriteFailed);
}

// A Temp file is created, or emptied if it is there; kinds other than Temp and ReadOnly change a
// file that has to exist.
Result CYmCommonFile::Open(WStringView path) {
  const CCommonFile::Mode mode = m_kind == YmFileKind::ReadOnly ? CCommonFile::Mode::Read
                                 : m_kind == YmFileKind::Temp   ? CCommonFile::Mode::Create
                                                                : CCommonFile::Mode::Update;
  return m_file.Open(path, mode);
}

Result CYmCommonFile::Write(ConstBytes data, uint32_t& nWritten) {
  // Refused here, so the storage client is not asked about a write that could never succeed.
  if (m_kind == YmFileKind::ReadOnly) return ExchFail(Kind::NotWritable);
  return m_file.Write(data, nWritten);
}

// The cache writes through this callback, which holds the object's address. The object therefore
// has to stay where it was built: in a copy, the callback would still write to the first one's
// file.
CYmCacheFile::CYmCacheFile(uint32_t nSpeedLimit, const CStorageClient& storage)
    : m_file(storage), m_cache(nSpeedLimit, [this](ConstBytes data, size_t& nTaken) {
        uint32_t nWritten = 0;
        const Result result = m_file.Write(data, nWritten);
        // The count may come from the cloud storage; the cap keeps the cache from being told that
        // more was taken than it offered.
        nTaken = std::min<size_t>(nWritten, data.size());
        return result;
      }) {}

// Nothing is drained here. A file still being written has to go through Close first, which does
// that.
Result CYmCacheFile::Open(WStringView path) {
  m_cache.Restart();
  return m_file.Open(path, CCommonFile::Mode::Append);
}

Result CYmCacheFile::Write(ConstBytes data, uint32_t& nWritten) {
  if (!m_cache.IsValid()) return ExchFail(Kind::InvalidArgument);
  size_t nAccepted = 0;
  const Result result = m_cache.Write(data, nAccepted);
  // Counts what the cache accepted, not what is in the file. An error on the disk may therefore
  // show only in a later Write, in Flush or in Close.
  nWritten = static_cast<uint32_t>(nAccepted);
  return ExchLogged(result);
}

Result CYmCacheFile::Flush() {
  // The cache has to be emptied before the file is flushed; the other way round, its bytes would
  // miss the flush.
  QX_TRY(ExchLogged(m_cache.Drain()));
  return m_file.Flush();
}

Result CYmCacheFile::Close() {
  // If this fails, the result goes back at once and the file stays open.
  QX_TRY(Flush());
  return m_file.Close();
}

int64_t CYmCacheFile::GetSize() {
  const int64_t s64Size = m_file.GetSize();
  // Bytes still in the cache count as part of the file: 4096 written and 100 pending give 4196. A
  // failed query stays -1 and has nothing added to it.
  return s64Size < 0 ? -1 : s64Size + static_cast<int64_t>(m_cache.Pending());
}

}  // namespace fenwock
