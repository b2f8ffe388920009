/*
 * Copies a record map out in ascending order of file number, and steps through the saved chain
 * whether or not its numbers have gaps.
 */
#include "Fenwock/Database/DBNewBlocksMap.h"

#include "ExchangeBackup/ImageProc/ExchLog.h"

namespace fenwock {

std::vector<_tagImgVolumeIndex> CDBFenwockNewBlocksMap::Records(const Map& map) {
  std::vector<_tagImgVolumeIndex> records;
  records.reserve(map.size());
  for (const auto& [nFileNo, record] : map) records.push_back(record);
  return records;
}

Result CDBFenwockNewBlocksMap::FindNext(uint32_t nFileNo, _tagImgVolumeIndex& record) const {
  // With 3, 5 and 9 saved, 5 gives 9, and 9 fails.
  const auto next = saved.upper_bound(nFileNo);
  if (next == saved.end()) return ExchFail(Kind::InvalidData);
  record = next->second;
  return kOk;
}

}  // namespace fenwock
