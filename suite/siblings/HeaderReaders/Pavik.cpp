// Pavik reads the information block of Torvel images from their header: the version, which is
// also the image number, and the date.
#include <cstring>

#include "../common/Export.h"
#include "../common/Files.h"
#include "HeaderReader.h"
#include "Interfaces/Torvel.h"

namespace fenwock::suite {
namespace {

Result ReadTorvelImgInfo(const WString& path, _tagImgInfo& info) {
  const auto bytes = ReadAt(path, 0, sizeof(_tagTorvelImageHeader));
  if (!bytes) return MakeResult(Kind::OpenFailed);
  if (bytes->size() != sizeof(_tagTorvelImageHeader)) return MakeResult(Kind::ReadFailed);
  _tagTorvelImageHeader header;
  std::memcpy(&header, bytes->data(), sizeof header);
  if (!header.HasMagic()) return MakeResult(Kind::InvalidData);

  info = {};
  info.nVersion = header.nVersion;
  info.nFileNo = header.nVersion;
  std::memcpy(&info.date, header.date, sizeof info.date);
  info.nImgNameNo = header.nVersion;
  return kOk;
}

using CTorvelReader = CHeaderReader<IFileImgInfo, ReadTorvelImgInfo>;

}  // namespace
}  // namespace fenwock::suite

FENWOCK_SERVE_CREATOR(fenwock::IFileImgInfo, fenwock::suite::CTorvelReader)
