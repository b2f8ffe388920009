/*
 * Asks the image-file service for the files of a chain and sums up the answer. ListChain calls
 * GetImgList twice, first for the count and then for the items; the other functions work on that
 * list alone.
 */
#include "Chain.h"

#include <set>

#include "Objects/Objects.h"
#include "Platform/Process.h"

namespace fenwock::host {

std::optional<std::vector<_tagImgListItem>> ListChain(const WString& anyFile) {
  const platform::Library library = platform::Library::Load(u"Brondel.dll");
  const auto create = library.Find<QXCreateObjectFunc>("QXCreateObject");
  IQxCreator* pCreator = nullptr;
  if (!create || Failed(create(kInterfaceVersion, IBrondel::kClassId, &pCreator))) {
    return std::nullopt;
  }
  const CQxInterfaceHolder<IBrondel> spBrondel = CreateThrough<IBrondel>(pCreator);
  uint32_t nCount = 0;
  if (!spBrondel || Failed(spBrondel->GetImgList(anyFile.c_str(), nullptr, &nCount, 0))) {
    return std::nullopt;
  }
  std::vector<_tagImgListItem> list(nCount);
  if (Failed(spBrondel->GetImgList(anyFile.c_str(), list.data(), &nCount, 0))) {
    return std::nullopt;
  }
  // The second call may report another count: 3 after 5 leaves 3 items, 7 after 5 leaves 5.
  list.resize(std::min<size_t>(nCount, list.size()));
  return list;
}

size_t CountVersions(const std::vector<_tagImgListItem>& list) {
  // Files of the same version count once: 3, 3, 2 makes two versions.
  std::set<uint32_t> versions;
  for (const _tagImgListItem& item : list) versions.insert(item.nVersion);
  return versions.size();
}

uint64_t BytesUpTo(const std::vector<_tagImgListItem>& list, uint32_t nNewestVersion,
                   uint32_t nOldestVersion) {
  uint64_t u64Bytes = 0;
  for (const _tagImgListItem& item : list) {
    if (item.nVersion <= nNewestVersion && item.nVersion >= nOldestVersion &&
        item.s64FileSize > 0) {
      // Only positive sizes get here, so the cast cannot turn a negative one into a huge number.
      u64Bytes += static_cast<uint64_t>(item.s64FileSize);
    }
  }
  return u64Bytes;
}

}  // namespace fenwock::host
