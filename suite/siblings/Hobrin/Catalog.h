// A Torvel version's catalog: one UTF-8 line for each item, parents before children, with tabs
// between the fields:
//
//   D	C:\Users
//   F	1234	C:\Users\report.txt
//
// A folder that a line's path passes through and that has no line of its own is an item all the
// same, so that every item hangs below the root.
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "Interfaces/Torvel.h"

namespace fenwock::hobrin {

struct CatalogItem {
  WString name;
  bool bFolder = true;
  uint64_t u64Size = 0;
  std::vector<uint64_t> children;  // item ids, in the order of the lines
};

class CCatalog {
 public:
  // Nothing for a line that is neither form.
  static std::optional<CCatalog> Parse(std::string_view text);

  // Id 0 is the root; null for an id that does not exist.
  const CatalogItem* Find(uint64_t u64Id) const {
    return u64Id < m_items.size() ? &m_items[u64Id] : nullptr;
  }

  _tagTorvelItemCounts Counts() const;

 private:
  CCatalog() : m_items(1) {}

  uint64_t AddItem(WString name, uint64_t u64Parent, bool bFolder, uint64_t u64Size);

  // The folder of that name below the parent, made when there is none yet.
  uint64_t FolderOf(uint64_t u64Parent, WString name);
  [[nodiscard]] bool AddLine(std::string_view line);

  std::vector<CatalogItem> m_items;
  std::map<std::pair<uint64_t, WString>, uint64_t> m_folders;
};

}  // namespace fenwock::hobrin
