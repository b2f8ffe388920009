// Chains of file-backup images, written and read with code of their own: a writer that takes
// backups the way the suite does, and a strict reader that tells what every version restores.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Interfaces/Types.h"

namespace fenwock::test {

struct ChainSetup {
  uint32_t nKind = 2;  // 2 normal, 3 nonstop
  std::string name = "Task";
  size_t nLimit = 0;        // largest file; 0 for none
  std::u16string password;  // enciphered chunks, with their cipher padding, when not empty
  size_t nItems = 40;       // items of a full version
  size_t nItemSize = 1500;
  double dDrop = 0.2;  // share of the parent's items that a version leaves out
  uint32_t nSeed = 1;
  uint8_t nChainIdByte = 0x5C;  // every byte of the chain's identity, which the listing goes by
  // Every item exactly nItemSize bytes, a tenth of nItems new in each later version, and the table
  // in an order of its own rather than that of the data: the shape that the benchmark measures.
  bool bEvenItems = false;
  // The file index written before the table, as a writer may: the format fixes no order.
  bool bIndexFirst = false;
  // A writer's fault: changes the table of the version of this number (0 for the first) just
  // before it is stored. What the version lists, and what later versions take over, stays right.
  std::function<void(size_t nVersion, std::string& table)> forgeTable;
};

// What one version restores: its items by their tag, with a digest of their bytes, and a digest
// of its file index.
struct VersionContent {
  uint64_t u64Stamp = 0;
  uint32_t nType = 0;
  std::vector<std::pair<std::string, std::string>> items;
  std::string indexDigest;
  std::string problem;  // empty when it reads back whole

  bool operator==(const VersionContent&) const = default;
};

class BlockChainWriter {
 public:
  BlockChainWriter(std::filesystem::path folder, ChainSetup setup);

  // Adds a version of type 'F', 'I' or 'D' after the ones before, and returns its stamp.
  uint64_t Add(char type);

  // The next version also lists the chunks that the version two before it had and its parent
  // dropped: data that only an older version holds.
  void ReviveDroppedNext() { m_bRevive = true; }

  // What the next versions are made of; the stored form of the chain (kind, name, password, limit)
  // has to stay as it was.
  ChainSetup& Setup() { return m_setup; }

  // How many chunk headers and payloads of the streams so far ran from one file into the next.
  size_t StreamPiecesAcrossFiles() const { return m_nSplitPieces; }

 private:
  struct Version {
    uint64_t u64Stamp;
    uint32_t nType;
    std::vector<std::string> entries;  // 20 bytes each, as in the table
    std::vector<std::string> records;  // 256 bytes each, of the chain so far
  };

  std::filesystem::path m_folder;
  ChainSetup m_setup;
  std::mt19937 m_random;
  std::vector<Version> m_versions;
  bool m_bRevive = false;
  size_t m_nSplitPieces = 0;
};

// Every version in the folder, oldest first, by the stamps of its files.
std::vector<VersionContent> ReadChain(const std::filesystem::path& folder, uint32_t nKind);

// The version of each stamp.
std::map<uint64_t, VersionContent> ByStamp(const std::vector<VersionContent>& versions);

}  // namespace fenwock::test
