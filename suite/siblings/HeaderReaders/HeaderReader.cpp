/*
 * Reads the first 128 bytes of an image file and copies four of their fields into the information
 * block, for the readers that keep the default read function.
 */
#include "HeaderReader.h"

#include <cstring>

#include "../common/Files.h"

namespace fenwock::suite {
namespace {

// Where the header of both formats keeps what the information block reports.
struct HeaderFields {
  // The arrays named other only keep the distances: nFileNo lies at byte 32, nVersion at 36, date
  // at 48 and nImgNo at 84.
  uint8_t other1[32];
  uint32_t nFileNo;
  uint32_t nVersion;
  uint8_t other2[8];
  ImgDate date;
  uint8_t other3[28];
  uint32_t nImgNo;
  uint8_t other4[40];
};
static_assert(sizeof(HeaderFields) == 128);

}  // namespace

Result ReadImgHeaderInfo(const WString& path, _tagImgInfo& info) {
  const auto bytes = ReadAt(path, 0, sizeof(HeaderFields));
  if (!bytes) return MakeResult(Kind::OpenFailed);
  if (bytes->size() != sizeof(HeaderFields)) return MakeResult(Kind::ReadFailed);

  // Copied rather than cast, since the byte buffer need not be aligned for the struct.
  HeaderFields header;
  std::memcpy(&header, bytes->data(), sizeof header);
  info = {};
  info.nVersion = header.nVersion;
  info.nFileNo = header.nFileNo;
  info.date = header.date;
  info.nImgNameNo = header.nImgNo;
  return kOk;
}

}  // namespace fenwock::suite
