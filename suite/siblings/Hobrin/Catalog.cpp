/*
 * Turns the catalog text into a tree of items held in one vector, where an item's id is its index
 * and a folder lists the ids of its children. Parse feeds the lines one by one to AddLine, which
 * splits off the path, finds or makes each folder on the way through FolderOf and hangs the item
 * below the last one. One line of neither form discards the whole catalog.
 */
#include "Catalog.h"

#include <charconv>

#include "Platform/Text.h"

namespace fenwock::hobrin {
namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t nStart = 0;;) {
    const size_t nEnd = text.find(separator, nStart);
    // After the last separator nEnd is npos, and substr cuts the oversized count to the rest of
    // the text. Empty text gives one empty part, never an empty vector, so back() and fields[0]
    // are valid for the callers.
    parts.push_back(text.substr(nStart, nEnd - nStart));
    if (nEnd == std::string_view::npos) return parts;
    nStart = nEnd + 1;
  }
}

}  // namespace

std::optional<CCatalog> CCatalog::Parse(std::string_view text) {
  CCatalog catalog;
  for (std::string_view line : Split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (!catalog.AddLine(line)) return std::nullopt;
  }
  return catalog;
}

bool CCatalog::AddLine(std::string_view line) {
  const std::vector<std::string_view> fields = Split(line, '\t');
  const bool bFolder = fields.size() == 2 && fields[0] == "D";
  uint64_t u64Size = 0;
  if (!bFolder) {
    if (fields.size() != 3 || fields[0] != "F") return false;
    const auto [pEnd, error] =
        std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), u64Size);
    // The pEnd test refuses a size with anything after its digits, such as "12x", which from_chars
    // alone would accept as 12.
    if (error != std::errc() || pEnd != fields[1].data() + fields[1].size()) return false;
  }

  // Walk down from the root, making the folders that have no line of their own.
  const std::vector<std::string_view> names = Split(fields.back(), '\\');
  uint64_t u64Parent = 0;
  // The last name is left out, as it is the item itself. For C:\Users\report.txt the loop goes
  // from root 0 to "C:" and then "Users", and report.txt is added below that.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    u64Parent = FolderOf(u64Parent, platform::FromUtf8(names[i]));
  }
  WString name = platform::FromUtf8(names.back());
  if (bFolder) {
    FolderOf(u64Parent, std::move(name));
  } else {
    AddItem(std::move(name), u64Parent, false, u64Size);
  }
  return true;
}

uint64_t CCatalog::FolderOf(uint64_t u64Parent, WString name) {
  // The key takes a copy of the name, so it can still be moved into the item. A folder that an
  // earlier path has already made is found here, so its own "D" line adds no second item.
  const auto [it, bNew] = m_folders.try_emplace({u64Parent, name}, 0);
  if (bNew) it->second = AddItem(std::move(name), u64Parent, true, 0);
  return it->second;
}

uint64_t CCatalog::AddItem(WString name, uint64_t u64Parent, bool bFolder, uint64_t u64Size) {
  const uint64_t u64Id = m_items.size();
  m_items.push_back({std::move(name), bFolder, u64Size, {}});
  // The parent is looked up after push_back, which may move the items to new storage. u64Parent
  // must be the id of an existing item.
  m_items[u64Parent].children.push_back(u64Id);
  return u64Id;
}

_tagTorvelItemCounts CCatalog::Counts() const {
  _tagTorvelItemCounts counts{};
  // Starts at 1 so that the root, which no line describes, is not counted as a folder.
  for (size_t i = 1; i < m_items.size(); ++i) {
    if (m_items[i].bFolder) {
      ++counts.u64Folders;
    } else {
      ++counts.u64Files;
      counts.u64Bytes += m_items[i].u64Size;
    }
  }
  return counts;
}

}  // namespace fenwock::hobrin
