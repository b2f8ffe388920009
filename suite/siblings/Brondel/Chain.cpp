/*
 * Turns one image path into the listing of its whole chain. ReadChainFile checks a single file,
 * ReadChainFiles applies it to the "*.tvd" entries of the folder and keeps those of the same
 * chain, and ListChain sorts and converts them. Failure at one step passes up as an empty
 * optional, so a caller gets a complete list or none.
 */
#include "Chain.h"

#include <algorithm>
#include <cstring>

#include "../common/Files.h"
#include "crypto/Crc.h"

namespace fenwock::suite {
namespace {

std::optional<ChainFile> ReadChainFile(const WString& path) {
  const std::optional<int64_t> size = SizeOf(path);
  const auto head = ReadAt(path, 0, sizeof(ImgHead));
  if (!size || !head || head->size() != sizeof(ImgHead)) return std::nullopt;

  ChainFile file{{}, path, *size, false};
  std::memcpy(&file.head, head->data(), sizeof(ImgHead));
  // The checksum field is zeroed in a copy, since file.head must keep the stored value for the
  // comparison.
  ImgHead unsealed = file.head;
  unsealed.nCrc = 0;
  if (Crc16Of(BytesOf(unsealed)) != file.head.nCrc) return std::nullopt;

  // Below 256 bytes a head and its copy would overlap; a file of 128 bytes would match itself.
  if (*size >= static_cast<int64_t>(2 * sizeof(ImgHead))) {
    const auto copy = ReadAt(path, *size - static_cast<int64_t>(sizeof(ImgHead)), sizeof(ImgHead));
    if (!copy) return std::nullopt;
    file.bEndsWithHead = *copy == *head;
  }
  return file;
}

}  // namespace

bool HasSealedImgHead(const WString& path) { return ReadChainFile(path).has_value(); }

std::optional<std::vector<ChainFile>> ReadChainFiles(const WString& path) {
  const std::optional<ChainFile> named = ReadChainFile(path);
  const WString folder = FolderOf(path);
  const auto entries = ListFolder(folder, u"*.tvd");
  if (!named || !entries) return std::nullopt;

  std::vector<ChainFile> files;
  for (const platform::FindData& entry : *entries) {
    if (entry.attributes & platform::kAttributeFolder) continue;
    std::optional<ChainFile> file = ReadChainFile(folder + entry.name);
    // The chain identity is compared only after a successful read, so an unreadable file of
    // another chain also ends the listing.
    if (!file) return std::nullopt;
    if (std::memcmp(file->head.chainId, named->head.chainId, sizeof named->head.chainId) == 0) {
      files.push_back(std::move(*file));
    }
  }
  return files;
}

std::optional<std::vector<_tagImgListItem>> ListChain(const WString& path) {
  std::optional<std::vector<ChainFile>> files = ReadChainFiles(path);
  if (!files || files->empty()) return std::nullopt;
  std::sort(files->begin(), files->end(), [](const ChainFile& a, const ChainFile& b) {
    return a.head.nVersion != b.head.nVersion ? a.head.nVersion > b.head.nVersion
                                              : a.head.nFileNo > b.head.nFileNo;
  });

  std::vector<_tagImgListItem> list;
  for (const ChainFile& file : *files) {
    // Files sort by falling file number within a version, so the first one met is the version's
    // last. With files 3 and 2 of version 2 and 1 and 0 of version 1, only file 1 must end with
    // the head copy.
    const bool bLastOfVersion = list.empty() || list.back().nVersion != file.head.nVersion;
    const bool bNewest = file.head.nVersion == files->front().head.nVersion;
    if (bLastOfVersion && !bNewest && !file.bEndsWithHead) return std::nullopt;

    _tagImgListItem item{};
    item.nVersion = file.head.nVersion;
    item.nFileNo = file.head.nFileNo;
    item.u64SizeUnits = static_cast<uint64_t>(file.s64Size);
    item.s64FileSize = file.s64Size;
    item.nImgNo = file.head.nImgNo;
    item.nImgType = file.head.nImgType;
    item.nFlags = file.bEndsWithHead ? _tagImgListItem::kLastOfVersion : 0;
    if (!item.szPath.Assign(file.path)) return std::nullopt;
    list.push_back(item);
  }
  return list;
}

}  // namespace fenwock::suite
