// How the image-file service finds a chain: by the headers of the files, never by their names.
#pragma once

#include <optional>
#include <vector>

#include "Interfaces/Brondel.h"

namespace fenwock::suite {

// The header fields of a file image or a database image that the listing reads.
struct ImgHead {
  uint8_t magicAndSizes[12];
  uint32_t nCrc;  // CRC-16 of the 128 bytes with this field 0
  uint8_t chainId[16];
  uint32_t nFileNo;  // the index through the whole chain
  uint32_t nVersion;
  ImgType nImgType;
  uint8_t other1[40];
  uint32_t nImgNo;
  uint8_t other2[40];
};
static_assert(sizeof(ImgHead) == 128);

struct ChainFile {
  ImgHead head;
  WString path;
  int64_t s64Size;
  bool bEndsWithHead;
};

// Whether the file opens with a sealed header of a file image or a database image.
bool HasSealedImgHead(const WString& path);

// Every "*.tvd" of the folder whose chain identity is that of the given file. Nothing when one of
// them cannot be read or has a wrong header checksum.
std::optional<std::vector<ChainFile>> ReadChainFiles(const WString& path);

// The list, newest first. Nothing when a version other than the newest lacks its file list.
std::optional<std::vector<_tagImgListItem>> ListChain(const WString& path);

}  // namespace fenwock::suite
