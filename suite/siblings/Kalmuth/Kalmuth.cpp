// Kalmuth, the cloud storage: "Cloud\<rest>" is the file <rest> below the folder that
// FENWOCK_CLOUD_ROOT names. Without that variable every open fails.
#include "Interfaces/Kalmuth.h"
#include "Objects/Objects.h"
#include "Platform/Console.h"
#include "Platform/File.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace fenwock::suite {
namespace {

// An open cloud file, made by CKalmuth::Open. The calls pass straight to the platform file, and
// its empty results or false become Kinds of the suite.
class CCloudFile final : public IKalmuthFile {
 public:
  explicit CCloudFile(platform::File file) : m_file(std::move(file)) {}

  // There is no count here: the first Release destroys the object, so it has exactly one owner and
  // must not be used afterwards.
  uint32_t Release() override {
    delete this;
    return 0;
  }

  Result Read(void* pBuffer, uint32_t nLength, uint32_t* pnRead) override {
    if (!pBuffer || !pnRead) return MakeResult(Kind::InvalidArgument);
    const std::optional<size_t> read = m_file.Read({static_cast<uint8_t*>(pBuffer), nLength});
    // An empty result is a failure, while a read of 0 bytes is passed on as a success with a count
    // of 0.
    if (!read) return MakeResult(Kind::ReadFailed);
    *pnRead = static_cast<uint32_t>(*read);
    return kOk;
  }

  Result Write(const void* pData, uint32_t nLength, uint32_t* pnWritten) override {
    if (!pData || !pnWritten) return MakeResult(Kind::InvalidArgument);
    *pnWritten = 0;
    if (!m_file.Write({static_cast<const uint8_t*>(pData), nLength})) {
      // The last error has to be asked for straight after the failed write, before another
      // platform call can replace it. A full disk gets a Kind of its own so that the caller can
      // tell it from other failures.
      return MakeResult(platform::IsDiskFull(platform::LastError()) ? Kind::NoRoom
                                                                    : Kind::WriteFailed);
    }
    *pnWritten = nLength;
    return kOk;
  }

  Result Seek(int64_t s64Offset, SeekOrigin nOrigin, int64_t* ps64Position) override {
    if (!ps64Position) return MakeResult(Kind::InvalidArgument);
    const std::optional<int64_t> position = m_file.Seek(s64Offset, nOrigin);
    if (!position) return MakeResult(Kind::SeekFailed);
    *ps64Position = *position;
    return kOk;
  }

  Result GetSize(int64_t* ps64Size) override {
    if (!ps64Size) return MakeResult(Kind::InvalidArgument);
    const std::optional<int64_t> size = m_file.Size();
    if (!size) return MakeResult(Kind::SeekFailed);
    *ps64Size = *size;
    return kOk;
  }

  Result Flush() override { return m_file.Flush() ? kOk : MakeResult(Kind::WriteFailed); }
  Result SetEnd() override { return m_file.SetEnd() ? kOk : MakeResult(Kind::WriteFailed); }

 private:
  platform::File m_file;
};

// Maps a cloud path to a file below the root folder and opens it with the access asked for. It
// keeps nothing between calls: the root is read from the environment at each Open, so a changed
// variable applies to the next file.
class CKalmuth final : public CInterfaceImpl<IKalmuth> {
 public:
  Result Open(IKalmuthFile** ppFile, const char16_t* szPath, CloudAccess nAccess,
              uint32_t bUnbuffered, uint32_t bTemporary) override {
    constexpr WStringView kPrefix = u"Cloud\\";
    if (!ppFile || !szPath) return MakeResult(Kind::InvalidArgument);
    *ppFile = nullptr;
    const WStringView path(szPath);
    const std::optional<WString> root = platform::GetEnvironment(u"FENWOCK_CLOUD_ROOT");
    // The comparison includes equality, so "Cloud\" alone, 6 characters long with nothing behind
    // it, fails as well. It also keeps the substr below within the path.
    if (!root || root->empty() || path.size() <= kPrefix.size()) {
      return MakeResult(Kind::OpenFailed);
    }
    platform::OpenOptions options;
    options.bUnbuffered = bUnbuffered != 0;
    options.bTemporary = bTemporary != 0;
    // Set for every kind of access, so that others may read and write the file while it is open
    // here.
    options.share = platform::Share::ReadWrite;
    switch (nAccess) {
      case CloudAccess::Read:
      // Reading changes nothing in the options and relies on their defaults for access and
      // disposition.
      case CloudAccess::ExchangeRead: break;
      case CloudAccess::Update:
      // Update asks for writing too but leaves the disposition at its default, unlike the group
      // below, which sets OpenAlways.
      case CloudAccess::ExchangeUpdate: options.access = platform::Access::ReadWrite; break;
      case CloudAccess::OpenAlways:
      case CloudAccess::ExchangeAppend:
      case CloudAccess::ExchangeOpenAlways:
        options.access = platform::Access::ReadWrite;
        options.disposition = platform::Disposition::OpenAlways;
        break;
      // A value outside the enumeration is turned away before any file is touched.
      default: return MakeResult(Kind::InvalidArgument);
    }
    // The root is in the platform's own path form and is converted first, while the rest of the
    // path already uses backslashes. "Cloud\a\b.img" drops its first 6 characters and becomes the
    // root, a backslash and "a\b.img".
    const WString full = platform::FromNativePath(platform::ToUtf8(*root)) + u"\\" +
                         WString(path.substr(kPrefix.size()));
    platform::File file = platform::File::Open(full, options);
    if (!file) return MakeResult(Kind::OpenFailed);
    // The position is moved to the end once, at opening. It is not an append mode: a later Seek
    // moves the place where the next Write goes.
    if (nAccess == CloudAccess::ExchangeAppend && !file.Seek(0, SeekOrigin::End)) {
      return MakeResult(Kind::SeekFailed);
    }
    *ppFile = new CCloudFile(std::move(file));
    return kOk;
  }
};

}  // namespace
}  // namespace fenwock::suite

extern "C" fenwock::Result QXCreateObject(uint32_t nVersion, uint32_t nClassId,
                                          fenwock::IQxCreator** ppCreator) {
  return fenwock::ServeCreator<fenwock::IKalmuth, fenwock::suite::CKalmuth>(nVersion, nClassId,
                                                                            ppCreator);
}
