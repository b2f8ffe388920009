// Torvel chains for tests, written and read back byte by byte, with no code of the merge: each
// version is a ".tvd" file (header, catalog lines, header copy) and a data folder beside it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fenwock::test {

namespace fs = std::filesystem;

enum class TorvelKind : uint32_t { Full = 0, Incremental = 1, Differential = 2 };

// The header fields that tests set or look at, by their offsets.
struct TorvelHeaderFields {
  std::string magic = "KXRM";
  std::array<uint8_t, 16> chainId{};
  uint32_t nVersion = 0;
  uint32_t nFlags = 0;  // the kind in the low two bits
  bool bEncrypted = false;
  std::array<uint8_t, 16> verifier{};
  uint64_t u64Origin1 = 0;  // at 92
  uint64_t u64Origin2 = 0;  // at 100
  uint32_t nCrc = 0;
  uint32_t nCatalogCrc = 0;
};

// Catalog paths use backslashes, as in "C:\Users\a.txt"; contents are kept in memory.
using FileSet = std::map<std::string, std::string>;

// Builds a chain version by version. Each version's catalog lists every file of the chain's state
// after it; its data folder holds every catalog folder and the files that it has to store itself.
class TorvelChainWriter {
 public:
  TorvelChainWriter(fs::path folder, std::string backupName);

  void SetPassword(const std::u16string& password) { m_password = password; }

  // Files to add or change, and files to drop. Returns the ".tvd" path.
  fs::path AddVersion(TorvelKind kind, const FileSet& changes,
                      const std::vector<std::string>& removed = {});

  // Lines written as they stand, for odd catalogs; the data folder gets the given files.
  fs::path AddRawVersion(TorvelKind kind, const std::string& catalogText, const FileSet& stored);

  const fs::path& Folder() const { return m_folder; }
  uint32_t LastVersion() const { return m_nVersion; }

 private:
  fs::path Write(TorvelKind kind, const std::string& catalogText, const FileSet& stored);

  fs::path m_folder;
  std::string m_backupName;
  std::u16string m_password;
  std::array<uint8_t, 16> m_chainId{};
  uint32_t m_nVersion = 0;
  FileSet m_state;
  FileSet m_lastFull;
  FileSet m_previous;
};

// "C:\a\b.txt" as the data folder keeps it: "C/a/b.txt".
fs::path DataRelativePath(const std::string& catalogPath);

std::optional<TorvelHeaderFields> ReadTorvelHeader(const fs::path& tvd, bool bTrailer = false);

// The CRC-32 (no inversions) of the 128 bytes with the checksum field 0.
uint32_t ExpectedHeaderCrc(const fs::path& tvd, bool bTrailer = false);

// The catalog lines between the two header copies.
std::string ReadCatalog(const fs::path& tvd);

// Puts the catalog in place of the one that the file holds, and seals both header copies again
// for it, as the writer of the version would have.
void WriteCatalog(const fs::path& tvd, const std::string& catalogText);

// What every version of the folder restores: its catalog files, each found in its own data folder
// or, going down its chain, the newest that holds it. An entry is missing when no folder has it.
struct RestoredVersion {
  uint32_t nVersion;
  TorvelKind kind;
  FileSet files;
  std::vector<std::string> missing;
};
std::map<std::string, RestoredVersion> RestoreAll(const fs::path& folder);  // by ".tvd" name

// Every regular file and folder below the folder, with contents: for comparing whole trees.
std::map<std::string, std::string> Snapshot(const fs::path& folder);

// The entries that differ between two snapshots, for a short failure message.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after);

// The library's name for a path of this machine.
std::u16string LibraryPath(const fs::path& path);

void WriteFile(const fs::path& path, const std::string& content);
std::string ReadFile(const fs::path& path);

}  // namespace fenwock::test
