// The storage stand-in for Torvel images: the files of one folder, as streams to read.

#include <atomic>

#include "Interfaces/Torvel.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"

namespace fenwock {
namespace {

// One open file, read by offset. It owns its platform file and holds no link to the storage, so it
// stays usable after the storage has been released.
class CBackupStream final : public IBackupStream {
 public:
  explicit CBackupStream(platform::File file) : m_file(std::move(file)) {}

  uint32_t Release() override {
    // The new count is kept in a local, because the member is gone once the object has been
    // deleted.
    const uint32_t nLeft = --m_nReferences;
    if (nLeft == 0) delete this;
    return nLeft;
  }

  Result ReadAt(uint64_t u64Offset, void* pBuffer, uint32_t nLength, uint32_t* pnRead) override {
    if (!pBuffer || !pnRead) return MakeResult(Kind::InvalidArgument);
    const std::optional<size_t> nRead = m_file.ReadAt(
        static_cast<int64_t>(u64Offset), Bytes(static_cast<uint8_t*>(pBuffer), nLength));
    // Only a failed read is an error. A short count is passed on as it is, so a caller that needs
    // the full length must compare it, as Hobrin's ReadExactly does.
    if (!nRead) return MakeResult(Kind::ReadFailed);
    *pnRead = static_cast<uint32_t>(*nRead);
    return kOk;
  }

  Result GetSize(uint64_t* pu64Size) override {
    if (!pu64Size) return MakeResult(Kind::InvalidArgument);
    const std::optional<int64_t> s64Size = m_file.Size();
    if (!s64Size) return MakeResult(Kind::SeekFailed);
    *pu64Size = static_cast<uint64_t>(*s64Size);
    return kOk;
  }

 private:
  // Private, so that neither a local variable nor a delete from outside can get round the
  // reference count.
  ~CBackupStream() = default;

  std::atomic<uint32_t> m_nReferences{1};
  platform::File m_file;
};

// Hands out streams for the files of one folder. OpenFolder must succeed before OpenFile, which
// takes an empty m_folder as the sign that no folder has been chosen.
class CBackupStorage final : public IBackupStorage {
 public:
  uint32_t Release() override {
    const uint32_t nLeft = --m_nReferences;
    if (nLeft == 0) delete this;
    return nLeft;
  }

  uint32_t AddRef() override { return ++m_nReferences; }

  Result OpenFolder(const char16_t* /*szReserved*/, const char16_t* szFolder) override {
    if (!szFolder || !*szFolder) return MakeResult(Kind::InvalidArgument);
    const std::optional<platform::Attributes> attributes = platform::GetAttributes(szFolder);
    // A path that does not exist and one that names a file fail alike. m_folder is set only after
    // this, so a failed call keeps the folder chosen before.
    if (!attributes || !(*attributes & platform::kAttributeFolder)) {
      return MakeResult(Kind::OpenFailed);
    }
    m_folder = szFolder;
    return kOk;
  }

  Result OpenFile(const char16_t* szName, IBackupStream** ppStream) override {
    if (!szName || !*szName || !ppStream) return MakeResult(Kind::InvalidArgument);
    if (m_folder.empty()) return MakeResult(Kind::BadState);
    // The name is simply joined to the folder with a backslash, and the empty braces open the file
    // with the default options.
    platform::File file = platform::File::Open(m_folder + u'\\' + szName, {});
    if (!file) return MakeResult(Kind::OpenFailed);
    *ppStream = new CBackupStream(std::move(file));
    return kOk;
  }

 private:
  ~CBackupStorage() = default;

  std::atomic<uint32_t> m_nReferences{1};
  WString m_folder;
};

}  // namespace
}  // namespace fenwock

// The object comes with one reference, which the caller must release, or as null when memory runs
// out. OpenImage gives up a reference itself.
extern "C" fenwock::IBackupStorage* GetImp_IBackupStorage() {
  return new (std::nothrow) fenwock::CBackupStorage;
}
