/*
 * Lists a chain of Torvel images, where the header at the start of each file gives its version and
 * chain, and a copy at the end marks it as complete. ReadTorvelFile tells three cases apart: a
 * Torvel file, a file of the other image format, and a failure. ReadTorvelChainFiles drops the
 * second and stops at the third, and ListTorvelChain turns the rest into list items.
 */
#include "TorvelList.h"

#include <algorithm>
#include <cstring>

#include "../common/Files.h"
#include "Chain.h"
#include "Interfaces/Torvel.h"
#include "crypto/Crc.h"

namespace fenwock::suite {
namespace {

constexpr size_t kHeaderSize = sizeof(_tagTorvelImageHeader);

struct TorvelFile {
  _tagTorvelImageHeader header;
  WString path;
  int64_t s64Size;
  bool bEndsWithHeader;
};

std::optional<_tagTorvelImageHeader> ReadHeader(const WString& path, int64_t s64Offset) {
  const auto bytes = ReadAt(path, s64Offset, kHeaderSize);
  if (!bytes || bytes->size() != kHeaderSize) return std::nullopt;
  _tagTorvelImageHeader header;
  std::memcpy(&header, bytes->data(), kHeaderSize);
  return header;
}

bool IsSealed(const _tagTorvelImageHeader& header) {
  _tagTorvelImageHeader unsealed = header;
  unsealed.nCrc = 0;
  return Crc32Update(0, BytesOf(unsealed)) == header.nCrc;
}

// Nothing for a file that cannot be read; a file of another format comes back without its magic. A
// file that is of no format at all may be a damaged version of this chain: the listing then fails
// rather than leave it out.
std::optional<TorvelFile> ReadTorvelFile(const WString& path) {
  const std::optional<int64_t> s64Size = SizeOf(path);
  const std::optional<_tagTorvelImageHeader> header = ReadHeader(path, 0);
  if (!s64Size || !header) return std::nullopt;
  TorvelFile file{*header, path, *s64Size, false};
  // The other format's file is returned with bEndsWithHeader still false; callers must test
  // HasMagic before they use its header fields.
  if (!header->HasMagic()) return HasSealedImgHead(path) ? std::optional(file) : std::nullopt;
  if (!IsSealed(*header)) return std::nullopt;
  if (*s64Size >= static_cast<int64_t>(2 * kHeaderSize)) {
    const auto trailer = ReadHeader(path, *s64Size - static_cast<int64_t>(kHeaderSize));
    if (!trailer) return std::nullopt;
    // The comparison covers the whole header with its checksum, so the copy needs no IsSealed call
    // of its own.
    file.bEndsWithHeader = std::memcmp(&*trailer, &*header, kHeaderSize) == 0;
  }
  return file;
}

std::optional<ImgType> TypeOf(const _tagTorvelImageHeader& header) {
  switch (header.VersionKind()) {
    case _tagTorvelImageHeader::kKindFull: return ImgType::Full;
    case _tagTorvelImageHeader::kKindIncremental: return ImgType::Incremental;
    case _tagTorvelImageHeader::kKindDifferential: return ImgType::Differential;
    default: return std::nullopt;
  }
}

std::optional<std::vector<TorvelFile>> ReadTorvelChainFiles(const WString& path) {
  const std::optional<TorvelFile> named = ReadTorvelFile(path);
  const WString folder = FolderOf(path);
  const auto entries = ListFolder(folder, u"*.tvd");
  // ReadTorvelFile also succeeds for a file of the other format, hence the separate test of the
  // magic.
  if (!named || !named->header.HasMagic() || !entries) return std::nullopt;

  std::vector<TorvelFile> files;
  for (const platform::FindData& entry : *entries) {
    if (entry.attributes & platform::kAttributeFolder) continue;
    std::optional<TorvelFile> file = ReadTorvelFile(folder + entry.name);
    if (!file) return std::nullopt;
    // The magic comes first because in a file of the other format the bytes at chainId mean
    // something else.
    if (file->header.HasMagic() && file->header.chainId == named->header.chainId) {
      files.push_back(std::move(*file));
    }
  }
  return files;
}

}  // namespace

// Looks at the magic alone, not the checksum: a Torvel file with a damaged header still goes to
// ListTorvelChain, which then refuses it. An unreadable or too short file gives false.
bool IsTorvelImage(const WString& path) {
  const std::optional<_tagTorvelImageHeader> header = ReadHeader(path, 0);
  return header && header->HasMagic();
}

std::optional<std::vector<_tagImgListItem>> ListTorvelChain(const WString& path) {
  std::optional<std::vector<TorvelFile>> files = ReadTorvelChainFiles(path);
  if (!files || files->empty()) return std::nullopt;
  std::sort(files->begin(), files->end(), [](const TorvelFile& a, const TorvelFile& b) {
    return a.header.nVersion > b.header.nVersion;
  });

  std::vector<_tagImgListItem> list;
  for (const TorvelFile& file : *files) {
    const std::optional<ImgType> type = TypeOf(file.header);
    // After the sort only the first file finds the list empty, so it alone may lack the header
    // copy.
    const bool bNewest = list.empty();
    if (!type || (!bNewest && !file.bEndsWithHeader)) return std::nullopt;

    _tagImgListItem item{};
    item.nVersion = file.header.nVersion;
    // A version is one file here, so its number serves as file and image number too: version 4
    // gives nFileNo 4 and nImgNo 4.
    item.nFileNo = file.header.nVersion;
    item.u64SizeUnits = static_cast<uint64_t>(file.s64Size);
    item.s64FileSize = file.s64Size;
    item.nImgNo = file.header.nVersion;
    item.nImgType = *type;
    item.nFlags =
        _tagImgListItem::kTorvel | (file.bEndsWithHeader ? _tagImgListItem::kLastOfVersion : 0);
    if (!item.szPath.Assign(file.path)) return std::nullopt;
    list.push_back(item);
  }
  return list;
}

}  // namespace fenwock::suite
