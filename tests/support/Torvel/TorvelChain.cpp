/*
 * Builds chains of versions in a folder and works out what each one restores. The writer keeps the
 * chain's files in memory; adding a version updates that state, picks the files to store by
 * comparing it with an earlier state, and hands catalog and files to one routine that lays out the
 * disk. The free functions work from the disk alone, so they can also check folders that the
 * writer did not make. Both sides share the header offsets, the checksum helpers and the mapping
 * from catalog paths to data paths.
 */
#include "support/Torvel/TorvelChain.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "crypto/Md5.h"

namespace fenwock::test {
namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kHeaderCrcAt = 12;   // of the header's 128 bytes with this field 0
constexpr size_t kCatalogCrcAt = 44;  // of the catalog's text
using HeaderBytes = std::array<uint8_t, kHeaderSize>;

// zlib inverts the checksum on entry and on exit. Passing all ones makes its inner register start
// at 0, and the outer ~ undoes the last inversion. An empty catalog therefore gives 0.
uint32_t RawCrc32(const uint8_t* pData, size_t nLength) {
  return ~static_cast<uint32_t>(crc32(0xFFFFFFFFUL, pData, static_cast<uInt>(nLength)));
}

// Writes exactly sizeof(T) bytes in the machine's byte order, so call sites name T to fix the
// field's width. memcpy also works at offsets that are not aligned for T, such as the 8-byte field
// at 92.
template <class T>
void Put(HeaderBytes& bytes, size_t nOffset, T value) {
  std::memcpy(bytes.data() + nOffset, &value, sizeof value);
}

// Takes a copy, so clearing the field leaves the caller's header as it was, and a sealed header
// gives the same result as one not yet sealed.
uint32_t HeaderCrc(HeaderBytes header) {
  Put<uint32_t>(header, kHeaderCrcAt, 0);
  return RawCrc32(header.data(), header.size());
}

// Gives the header the checksums of the catalog and of itself, as the writer of a version does.
void SealHeader(HeaderBytes& header, const std::string& catalogText) {
  // The catalog checksum lies inside the bytes that the header checksum covers, so it has to be
  // stored first.
  Put<uint32_t>(header, kCatalogCrcAt,
                RawCrc32(reinterpret_cast<const uint8_t*>(catalogText.data()), catalogText.size()));
  Put<uint32_t>(header, kHeaderCrcAt, HeaderCrc(header));
}

template <class T>
T Get(const uint8_t* pBytes, size_t nOffset) {
  T value;
  std::memcpy(&value, pBytes + nOffset, sizeof value);
  return value;
}

const char* KindName(TorvelKind kind) {
  switch (kind) {
    case TorvelKind::Full: return "Full";
    case TorvelKind::Incremental: return "Inc";
    case TorvelKind::Differential: return "Diff";
  }
  // Reached only by a value outside the three enumerators.
  return "Full";
}

// Cuts each path at every backslash: "C:\Users\a.txt" gives "C:" and "C:\Users". The set drops
// repeats and sorts a parent before its children.
std::set<std::string> FoldersOf(const FileSet& files) {
  std::set<std::string> folders;
  for (const auto& [path, content] : files) {
    for (size_t n = path.find('\\'); n != std::string::npos; n = path.find('\\', n + 1)) {
      folders.insert(path.substr(0, n));
    }
  }
  return folders;
}

std::string CatalogText(const FileSet& files) {
  std::string text;
  for (const std::string& folder : FoldersOf(files)) text += "D\t" + folder + "\n";
  for (const auto& [path, content] : files) {
    // Five bytes at "C:\a.txt" become "F", tab, "5", tab, "C:\a.txt".
    text += "F\t" + std::to_string(content.size()) + "\t" + path + "\n";
  }
  return text;
}

// Yields new and changed files only. A removed file leaves no trace here; it shows only by its
// absence from the catalog.
FileSet Differing(const FileSet& now, const FileSet& base) {
  FileSet stored;
  for (const auto& [path, content] : now) {
    const auto it = base.find(path);
    if (it == base.end() || it->second != content) stored.emplace(path, content);
  }
  return stored;
}

std::vector<std::string> CatalogFiles(const std::string& text) {
  std::vector<std::string> files;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The search starts at 2, past the first tab, and so finds the tab after the size; the path is
    // all that follows. Folder lines are skipped.
    if (line.rfind("F\t", 0) == 0) files.push_back(line.substr(line.find('\t', 2) + 1));
  }
  return files;
}

}  // namespace

fs::path DataRelativePath(const std::string& catalogPath) {
  std::string relative;
  for (char c : catalogPath) {
    if (c != ':') relative += c == '\\' ? '/' : c;
  }
  return relative;
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A file that can't be opened reads as empty, which ReadTorvelHeader then turns into nullopt.
std::string ReadFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

std::u16string LibraryPath(const fs::path& path) {
  // "/tmp/a" becomes "Z:\tmp\a"; the path has to be absolute for the drive prefix to make sense.
  std::u16string text = u"Z:" + fs::absolute(path).u16string();
  std::replace(text.begin(), text.end(), u'/', u'\\');
  return text;
}

TorvelChainWriter::TorvelChainWriter(fs::path folder, std::string backupName)
    : m_folder(std::move(folder)), m_backupName(std::move(backupName)) {
  fs::create_directories(m_folder);
  for (size_t i = 0; i < m_chainId.size(); ++i) m_chainId[i] = static_cast<uint8_t>(0xC0 + i);
}

fs::path TorvelChainWriter::AddVersion(TorvelKind kind, const FileSet& changes,
                                       const std::vector<std::string>& removed) {
  for (const auto& [path, content] : changes) m_state[path] = content;
  // Removals come after changes, so a path given in both ends up removed.
  for (const std::string& path : removed) m_state.erase(path);
  // Incremental compares with the version added before, whatever its kind; Differential with the
  // last Full. Before any such version the base is empty and every file is stored.
  const FileSet stored = kind == TorvelKind::Full          ? m_state
                         : kind == TorvelKind::Incremental ? Differing(m_state, m_previous)
                                                           : Differing(m_state, m_lastFull);
  const fs::path tvd = Write(kind, CatalogText(m_state), stored);
  // The bases move on only after the comparison above, which would otherwise find nothing to
  // store.
  m_previous = m_state;
  if (kind == TorvelKind::Full) m_lastFull = m_state;
  return tvd;
}

fs::path TorvelChainWriter::AddRawVersion(TorvelKind kind, const std::string& catalogText,
                                          const FileSet& stored) {
  // Uses up a version number but leaves the state and both bases alone, so the next AddVersion
  // compares as if this version had not been added.
  return Write(kind, catalogText, stored);
}

fs::path TorvelChainWriter::Write(TorvelKind kind, const std::string& catalogText,
                                  const FileSet& stored) {
  ++m_nVersion;
  // The day in the name is the version number plus one, padded to two digits: version 1 gives
  // "_20250102_", version 9 "_20250110_". The header's date fields below hold the same date.
  const std::string stem = m_backupName + "_202501" + (m_nVersion + 1 < 10 ? "0" : "") +
                           std::to_string(m_nVersion + 1) + "_" + KindName(kind) + "_v1";
  HeaderBytes header{};
  // Bytes that no field sets keep a nonzero filler that differs between versions (0x5B in version
  // 1), so a test can tell which version they came from.
  std::fill(header.begin(), header.end(), static_cast<uint8_t>(0x5A + m_nVersion));
  std::memcpy(header.data(), "KXRM", 4);
  std::copy(m_chainId.begin(), m_chainId.end(), header.begin() + 16);
  Put<uint32_t>(header, 32, m_nVersion);
  Put<uint16_t>(header, 36, 2025);
  header[38] = 1;
  header[39] = static_cast<uint8_t>(m_nVersion + 1);
  const std::u16string& password = m_password;
  const Md5Hash digest = Md5Digest(
      {reinterpret_cast<const uint8_t*>(password.data()), password.size() * sizeof(char16_t)});
  // The header holds the MD5 of the password's MD5, taken over its UTF-16 bytes. It is filled in
  // for an empty password too; byte 81 tells the two cases apart.
  const Md5Hash verifier = Md5Digest(digest);
  std::copy(verifier.begin(), verifier.end(), header.begin() + 48);
  Put<uint32_t>(header, 64, 0x1200 | static_cast<uint32_t>(kind));
  header[80] = 0;
  header[81] = password.empty() ? 0 : 1;
  Put<uint64_t>(header, 92, 1000 + m_nVersion);
  Put<uint64_t>(header, 100, 2000 + m_nVersion);
  // Sealing comes last, as a field set afterwards would not match the checksum.
  SealHeader(header, catalogText);

  const fs::path tvd = m_folder / (stem + ".tvd");
  std::ofstream file(tvd, std::ios::binary);
  file.write(reinterpret_cast<const char*>(header.data()), kHeaderSize);
  file << catalogText;
  file.write(reinterpret_cast<const char*>(header.data()), kHeaderSize);
  file.close();

  const fs::path data = m_folder / stem;
  fs::create_directories(data);
  // Folders come from the chain's state, not from catalogText, so a raw version gets those of the
  // state as well.
  for (const std::string& folder : FoldersOf(m_state)) {
    fs::create_directories(data / DataRelativePath(folder));
  }
  for (const auto& [path, content] : stored) {
    // Files of a raw version may lie in folders that the state doesn't know.
    fs::create_directories((data / DataRelativePath(path)).parent_path());
    WriteFile(data / DataRelativePath(path), content);
  }
  return tvd;
}

std::optional<TorvelHeaderFields> ReadTorvelHeader(const fs::path& tvd, bool bTrailer) {
  const std::string bytes = ReadFile(tvd);
  // Two headers are the least a file can hold, 256 bytes with an empty catalog. Magic and
  // checksums are not judged here; they are returned for the caller to compare.
  if (bytes.size() < 2 * kHeaderSize) return std::nullopt;
  const auto* p =
      reinterpret_cast<const uint8_t*>(bytes.data()) + (bTrailer ? bytes.size() - kHeaderSize : 0);
  TorvelHeaderFields fields;
  fields.magic.assign(reinterpret_cast<const char*>(p), 4);
  std::copy(p + 16, p + 32, fields.chainId.begin());
  fields.nVersion = Get<uint32_t>(p, 32);
  fields.nCatalogCrc = Get<uint32_t>(p, kCatalogCrcAt);
  std::copy(p + 48, p + 64, fields.verifier.begin());
  fields.nFlags = Get<uint32_t>(p, 64);
  fields.bEncrypted = p[81] != 0;
  fields.u64Origin1 = Get<uint64_t>(p, 92);
  fields.u64Origin2 = Get<uint64_t>(p, 100);
  fields.nCrc = Get<uint32_t>(p, kHeaderCrcAt);
  return fields;
}

// Computed from the bytes on disk, to be compared with nCrc of the same copy. The file must hold
// at least one whole header.
uint32_t ExpectedHeaderCrc(const fs::path& tvd, bool bTrailer) {
  const std::string bytes = ReadFile(tvd);
  HeaderBytes header{};
  std::memcpy(header.data(), bytes.data() + (bTrailer ? bytes.size() - kHeaderSize : 0),
              kHeaderSize);
  return HeaderCrc(header);
}

std::string ReadCatalog(const fs::path& tvd) {
  const std::string bytes = ReadFile(tvd);
  // The file must hold both headers: one of 300 bytes has 44 bytes of catalog, starting at 128.
  return bytes.substr(kHeaderSize, bytes.size() - 2 * kHeaderSize);
}

void WriteCatalog(const fs::path& tvd, const std::string& catalogText) {
  const std::string bytes = ReadFile(tvd);
  std::string copies[] = {bytes.substr(0, kHeaderSize), bytes.substr(bytes.size() - kHeaderSize)};
  // Each copy is sealed from its own bytes, so any other difference between the two headers
  // survives.
  for (std::string& copy : copies) {
    HeaderBytes header{};
    std::memcpy(header.data(), copy.data(), kHeaderSize);
    SealHeader(header, catalogText);
    copy.assign(reinterpret_cast<const char*>(header.data()), kHeaderSize);
  }
  WriteFile(tvd, copies[0] + catalogText + copies[1]);
}

std::map<std::string, RestoredVersion> RestoreAll(const fs::path& folder) {
  struct Version {
    fs::path tvd;
    uint32_t nVersion;
    TorvelKind kind;
    std::vector<std::string> files;
  };
  std::vector<Version> versions;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".tvd" || !entry.is_regular_file()) continue;
    const std::string bytes = ReadFile(entry.path());
    const auto header = ReadTorvelHeader(entry.path());
    // Also keeps the subtraction below from wrapping on a file shorter than two headers.
    if (!header) continue;
    versions.push_back({entry.path(), header->nVersion, TorvelKind(header->nFlags & 3),
                        CatalogFiles(bytes.substr(kHeaderSize, bytes.size() - 2 * kHeaderSize))});
  }
  // Directory order is unspecified, and the walk below needs older versions at lower indexes.
  std::sort(versions.begin(), versions.end(),
            [](const Version& a, const Version& b) { return a.nVersion < b.nVersion; });

  std::map<std::string, RestoredVersion> restored;
  for (size_t i = 0; i < versions.size(); ++i) {
    // The version itself, then what it rests on.
    std::vector<const Version*> chain{&versions[i]};
    // Walks back to older versions. An Incremental takes the one just before it, a Differential
    // skips to the nearest Full, and a Full ends the walk. With Full 1, Inc 2, Diff 3 and Inc 4,
    // the chain of 4 is 4, 3, 1.
    for (size_t j = i; j-- > 0;) {
      const TorvelKind last = chain.back()->kind;
      if (last == TorvelKind::Full) break;
      if (last == TorvelKind::Differential && versions[j].kind != TorvelKind::Full) continue;
      chain.push_back(&versions[j]);
    }
    RestoredVersion version{versions[i].nVersion, versions[i].kind, {}, {}};
    for (const std::string& file : versions[i].files) {
      // The chain runs from newest to oldest, so the first hit is the content in force. Dropping
      // ".tvd" from the path gives the data folder.
      const auto holder = std::find_if(chain.begin(), chain.end(), [&](const Version* pVersion) {
        return fs::is_regular_file(fs::path(pVersion->tvd).replace_extension() /
                                   DataRelativePath(file));
      });
      if (holder == chain.end()) {
        version.missing.push_back(file);
      } else {
        version.files[file] =
            ReadFile(fs::path((*holder)->tvd).replace_extension() / DataRelativePath(file));
      }
    }
    restored[versions[i].tvd.filename().string()] = std::move(version);
  }
  return restored;
}

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // The slash keeps an empty folder apart from an empty file: a folder "a" replaced by a file
    // "a" shows up as gone and new.
    tree[entry.is_directory() ? name + "/" : name] = entry.is_directory() ? "" : ReadFile(entry);
  }
  return tree;
}

// Empty when the snapshots are equal. Entries gone or changed come first, then new ones, each
// group in name order.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string text;
  for (const auto& [name, content] : before) {
    const auto it = after.find(name);
    if (it == after.end())
      text += " gone:" + name;
    else if (it->second != content)
      text += " changed:" + name;
  }
  for (const auto& [name, content] : after) {
    if (!before.contains(name)) text += " new:" + name;
  }
  return text;
}

}  // namespace fenwock::test
