// Kind 3: a write-only file on optical media. The disc writer takes a file from its first byte to
// its last, so nothing here can seek or read.
#include <algorithm>
#include <new>

#include "ExchangeBackup/ImageProc/CommonFile.h"
#include "ExchangeBackup/ImageProc/ExchLog.h"
#include "Objects/Objects.h"
#include "Utility/SiblingLoader.h"

namespace fenwock {
namespace {

class CYmCDCacheFile final : public CYmFile {
 public:
  explicit CYmCDCacheFile(CQxInterfaceHolder<IQxFile> spDisc)
      : m_spDisc(std::move(spDisc)), m_cache(0, [this](ConstBytes data, size_t& nTaken) {
          // The cache hands its bytes over here. The count is clipped to what was offered and
          // added to the total before the result is looked at, so bytes that a failing write did
          // place still count in GetSize.
          uint32_t nWritten = 0;
          const Result result =
              m_spDisc->Write(data.data(), static_cast<uint32_t>(data.size()), &nWritten);
          nTaken = std::min<size_t>(nWritten, data.size());
          m_u64Total += nTaken;
          QX_TRY(ExchLogged(result));
          return nTaken == data.size() ? kOk : ExchFail(Kind::WriteFailed, Module::Exchange);
        }) {}
  ~CYmCDCacheFile() override { Ignore(m_spDisc->Close()); }

  bool IsValid() const { return m_cache.IsValid(); }

  Result Open(WStringView path) override {
    if (path.empty()) return ExchFail(Kind::InvalidArgument);
    m_u64Total = 0;
    // The total and the cache start over together, since GetSize is their sum.
    m_cache.Restart();
    const WString name(path);
    return ExchLogged(m_spDisc->Open(name.c_str(), 0, nullptr));
  }
  Result Read(Bytes, uint32_t& nRead) override {
    nRead = 0;
    return ExchFail(Kind::BadState);
  }
  Result Write(ConstBytes data, uint32_t& nWritten) override {
    size_t nAccepted = 0;
    const Result result = m_cache.Write(data, nAccepted);
    nWritten = static_cast<uint32_t>(nAccepted);
    return result;
  }
  // Succeeds without moving, so WriteAt, which seeks first, works for a caller that goes from
  // front to back; its data lands after the bytes already written, whatever the offset.
  Result Seek(int64_t, SeekOrigin) override { return kOk; }
  Result Flush() override { return m_cache.Drain(); }
  Result Close() override {
    // A failed drain returns before the disc file is closed; the destructor closes it then.
    QX_TRY(Flush());
    return ExchLogged(m_spDisc->Close());
  }
  // With 1000 bytes accepted and 600 of them passed to the disc, 400 are pending and the size is
  // 1000.
  int64_t GetSize() override { return static_cast<int64_t>(m_u64Total + m_cache.Pending()); }
  Result SetEnd() override { return kOk; }

 private:
  CQxInterfaceHolder<IQxFile> m_spDisc;
  CWriteCache m_cache;
  uint64_t m_u64Total = 0;
};

}  // namespace

CYmFile* NewDiscCacheFile() {
  CQxInterfaceHolder<IQxFile> spDisc = LoadTalveskFile();
  if (!spDisc) return nullptr;
  auto* pFile = new (std::nothrow) CYmCDCacheFile(std::move(spDisc));
  if (pFile && !pFile->IsValid()) {
    // No holder has the object yet, so it is deleted directly.
    Ignore(ExchFail(Kind::CreationFailed));
    delete pFile;
    return nullptr;
  }
  return pFile;
}

}  // namespace fenwock
