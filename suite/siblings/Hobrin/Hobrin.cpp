// The catalog stand-in for Torvel images. It reads the catalog that lies between the two header
// copies of a ".tvd" file, checks it against the header's catalog checksum, and serves its items,
// their information and the image's summary as the merge asks for them.

#include <atomic>
#include <map>
#include <memory>

#include "Catalog.h"
#include "crypto/Crc.h"

namespace fenwock::hobrin {
namespace {

// Lets unique_ptr give back a reference through Release, as these interfaces are not destroyed
// with delete by their users.
struct ReleaseStorage {
  void operator()(IBackupStorage* p) const { p->Release(); }
};
struct ReleaseStream {
  void operator()(IBackupStream* p) const { p->Release(); }
};

// A position in one folder's list of children. pItems points into the catalog, so a search must
// not outlive it.
struct Search {
  const std::vector<uint64_t>* pItems;
  size_t nNext;
};

// Serves one open image at a time to a caller that counts references. OpenImage reads and checks
// the whole catalog into memory, after which searches and streams work from that copy alone and
// the file is no longer needed. Searches and streams are known to the caller by handles from one
// common counter, while an item's handle is simply its id.
class CYmHobrin final : public IYmHobrin {
 public:
  uint32_t AddRef() override { return ++m_nReferences; }

  uint32_t Release() override {
    const uint32_t nLeft = --m_nReferences;
    if (nLeft == 0) delete this;
    return nLeft;
  }

  Result OpenImage(IBackupStorage* pStorage, const char16_t* szFileName,
                   const char16_t* /*szPassword*/, uint32_t /*nMode*/) override {
    // The caller's reference to the storage passes to this call: it is given up on every way out,
    // failures included, so a caller that still needs the storage must hold another reference.
    const std::unique_ptr<IBackupStorage, ReleaseStorage> spStorage(pStorage);
    if (!pStorage || !szFileName) return MakeResult(Kind::InvalidArgument);
    // A second image is refused until CloseImage has run, since open searches point into the
    // present catalog.
    if (m_catalog) return MakeResult(Kind::BadState);

    IBackupStream* pStream = nullptr;
    QX_TRY(pStorage->OpenFile(szFileName, &pStream));
    const std::unique_ptr<IBackupStream, ReleaseStream> spStream(pStream);
    uint64_t u64Size = 0;
    QX_TRY(pStream->GetSize(&u64Size));
    constexpr uint64_t kHeaderSize = sizeof(_tagTorvelImageHeader);
    // The lower bound comes first, as the subtraction would wrap for a file shorter than two
    // headers. The upper bound keeps the catalog's length within the 32 bits that ReadExactly
    // passes on.
    if (u64Size < 2 * kHeaderSize || u64Size - 2 * kHeaderSize > UINT32_MAX) {
      return MakeResult(Kind::InvalidData);
    }

    _tagTorvelImageHeader header{};
    std::string text(u64Size - 2 * kHeaderSize, '\0');
    QX_TRY(ReadExactly(*pStream, 0, WritableBytesOf(header)));
    // The catalog starts right behind the first header. The second header copy is allowed for in
    // the size but is not read.
    QX_TRY(ReadExactly(*pStream, kHeaderSize,
                       Bytes(reinterpret_cast<uint8_t*>(text.data()), text.size())));
    const auto catalogBytes =
        ConstBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // The checksum covers the raw bytes between the headers, line ends included, so it is taken
    // before any parsing.
    if (!header.HasMagic() || header.nCatalogCrc != Crc32Update(0, catalogBytes)) {
      return MakeResult(Kind::InvalidData);
    }
    std::optional<CCatalog> catalog = CCatalog::Parse(text);
    if (!catalog) return MakeResult(Kind::InvalidData);
    // Set last, so that an open that fails at any step leaves the object without an image and
    // OpenImage can be tried again.
    m_catalog = std::move(catalog);
    return kOk;
  }

  Result CloseImage(uint32_t /*nReserved*/) override {
    m_catalog.reset();
    // The searches go together with the catalog they point into. m_nLastHandle keeps counting, so
    // a handle from this image cannot match one given out for the next.
    m_searches.clear();
    m_streams.clear();
    return kOk;
  }

  Result FindFirst(uint64_t /*u64Reserved*/, uint32_t /*nReserved*/, _tagTorvelFindData* pFound,
                   uint64_t* phFind) override {
    return FindFirstChild(0, pFound, phFind);
  }

  Result FindFirstChild(uint64_t u64ItemId, _tagTorvelFindData* pFound, uint64_t* phFind) override {
    if (!pFound || !phFind) return MakeResult(Kind::InvalidArgument);
    if (!m_catalog) return MakeResult(Kind::BadState);
    const CatalogItem* pItem = m_catalog->Find(u64ItemId);
    if (!pItem) return MakeResult(Kind::InvalidArgument);
    // An empty folder, or a file, ends here before a handle is made, so the caller has nothing to
    // close.
    if (pItem->children.empty()) return MakeResult(Kind::EndOfCatalog);
    // Counting up before use makes 1 the first handle, and 0 never names a search or a stream.
    const uint64_t hFind = ++m_nLastHandle;
    m_searches[hFind] = {&pItem->children, 0};
    *phFind = hFind;
    // The first child is fetched by the same step as the later ones: the search starts at 0 and
    // stands at 1 when this returns.
    return FindNext(hFind, pFound);
  }

  Result FindNext(uint64_t hFind, _tagTorvelFindData* pFound) override {
    if (!pFound) return MakeResult(Kind::InvalidArgument);
    const auto it = m_searches.find(hFind);
    if (it == m_searches.end()) return MakeResult(Kind::InvalidArgument);
    Search& search = it->second;
    // The end leaves the search in place, so the caller still has to pass its handle to FindClose.
    if (search.nNext >= search.pItems->size()) return MakeResult(Kind::EndOfCatalog);
    const uint64_t u64Id = (*search.pItems)[search.nNext++];
    // Find cannot return null here, because the ids in a children list come from AddItem and items
    // are never removed.
    if (!pFound->szName.Assign(m_catalog->Find(u64Id)->name)) return MakeResult(Kind::InvalidData);
    pFound->u64ItemId = u64Id;
    return kOk;
  }

  Result FindClose(uint64_t hFind) override {
    return m_searches.erase(hFind) ? kOk : MakeResult(Kind::InvalidArgument);
  }

  Result OpenItem(uint64_t u64ItemId, uint64_t* phItem) override {
    if (!phItem) return MakeResult(Kind::InvalidArgument);
    if (!m_catalog) return MakeResult(Kind::BadState);
    // Id 0 is refused because OpenStream takes handle 0 to mean the image as a whole.
    if (u64ItemId == 0 || !m_catalog->Find(u64ItemId)) return MakeResult(Kind::InvalidArgument);
    *phItem = u64ItemId;
    return kOk;
  }

  // OpenItem sets nothing aside, so there is nothing to free and any handle is accepted.
  Result CloseItem(uint64_t /*hItem*/, uint32_t /*nReserved*/) override { return kOk; }

  Result OpenStream(uint64_t hItem, uint32_t nKind, const char16_t* /*szName*/, uint64_t* phStream,
                    uint32_t /*nReserved*/) override {
    if (!phStream) return MakeResult(Kind::InvalidArgument);
    if (!m_catalog) return MakeResult(Kind::BadState);
    if (nKind != kInfoStream) return MakeResult(Kind::NotSupported);
    std::vector<uint8_t> data;
    // Handle 0 asks for the image's summary, the counts over all items. Any other handle is an
    // item id and gives that item's information.
    if (hItem == 0) {
      const _tagTorvelItemCounts counts = m_catalog->Counts();
      data.assign(BytesOf(counts).begin(), BytesOf(counts).end());
    } else {
      const CatalogItem* pItem = m_catalog->Find(hItem);
      if (!pItem) return MakeResult(Kind::InvalidArgument);
      _tagTorvelItemInfo info{};
      info.nAttributes = pItem->bFolder ? _tagTorvelItemInfo::kFolder : 0x20;
      info.u64Size = pItem->u64Size;
      data.assign(BytesOf(info).begin(), BytesOf(info).end());
    }
    const uint64_t hStream = ++m_nLastHandle;
    // The stream owns its copy of the data with a read position of 0, so it does not depend on the
    // catalog's items.
    m_streams[hStream] = {std::move(data), 0};
    *phStream = hStream;
    return kOk;
  }

  Result ReadStream(uint64_t hStream, void* pBuffer, uint32_t /*nReserved*/, uint32_t nLength,
                    uint32_t* pnRead) override {
    if (!pBuffer || !pnRead) return MakeResult(Kind::InvalidArgument);
    const auto it = m_streams.find(hStream);
    if (it == m_streams.end()) return MakeResult(Kind::InvalidArgument);
    auto& [data, nPosition] = it->second;
    // A read past the rest is cut short: with 24 bytes of data and position 16, a request for 100
    // gives 8. The next one gives 0 bytes and kOk, which is how the caller sees the end.
    const size_t nCount = std::min<size_t>(nLength, data.size() - nPosition);
    std::copy_n(data.begin() + static_cast<ptrdiff_t>(nPosition), nCount,
                static_cast<uint8_t*>(pBuffer));
    nPosition += nCount;
    *pnRead = static_cast<uint32_t>(nCount);
    return kOk;
  }

  Result CloseStream(uint64_t hStream, uint32_t /*nReserved*/) override {
    return m_streams.erase(hStream) ? kOk : MakeResult(Kind::InvalidArgument);
  }

 private:
  // Private, so that the object can only go through Release.
  ~CYmHobrin() = default;

  static Result ReadExactly(IBackupStream& stream, uint64_t u64Offset, Bytes buffer) {
    uint32_t nRead = 0;
    QX_TRY(stream.ReadAt(u64Offset, buffer.data(), static_cast<uint32_t>(buffer.size()), &nRead));
    // A short read counts as a failure, so OpenImage never goes on with a half-filled header or
    // catalog.
    return nRead == buffer.size() ? kOk : MakeResult(Kind::ReadFailed);
  }

  // Starts at 1, the reference that belongs to whoever called GetImp_IYmHobrin.
  std::atomic<uint32_t> m_nReferences{1};
  std::optional<CCatalog> m_catalog;
  uint64_t m_nLastHandle = 0;
  std::map<uint64_t, Search> m_searches;
  std::map<uint64_t, std::pair<std::vector<uint8_t>, size_t>> m_streams;
};

}  // namespace
}  // namespace fenwock::hobrin

// Returns null when there is no memory for the object, instead of throwing across the C interface.
// Otherwise the caller owns one reference.
extern "C" fenwock::IYmHobrin* GetImp_IYmHobrin() {
  return new (std::nothrow) fenwock::hobrin::CYmHobrin;
}
