// Writes chains of exchange images as a backup would, and reads back what each version restores:
// for every dictionary entry its tag and the digest of its chunk, and the digest of the node area.
// Both sides are written from the format alone and share nothing with the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fenwock::test {

struct ExchSetup {
  uint32_t nKind = 8;    // the task's image kind
  int64_t s64Limit = 0;  // largest file; 0 for none
  uint8_t nMethod = 0;
  uint8_t nLevel = 0;
  std::u16string password;
  size_t nItems = 30;       // of a full version
  size_t nItemSize = 1500;  // at most
  size_t nNodeSize = 3000;  // at most
  int64_t s64FirstOffset = 0;
  uint32_t nFirstFileNo = 1;
  uint32_t nFirstVersion = 1;
  uint32_t nSeed = 1;
  bool bEndMarker = false;
  size_t nNodeOnlyVersion = SIZE_MAX;  // written in the older layout, without a dictionary
  // Every item exactly nItemSize bytes, a tenth of nItems new in each later version, and the
  // dictionary in an order of its own rather than that of the data: the benchmark's shape.
  bool bEvenItems = false;
  // The last file of a version keeps its tail whenever the tail itself fits, without the room for
  // one record more that the other writers leave.
  bool bTightTails = false;
  // A writer's fault: changes the dictionary of the version of this number (0 for the first) just
  // before it is stored. What the version lists, and what later versions take over, stays right.
  std::function<void(size_t nVersion, std::string& dictionary)> forgeDictionary;
};

// What a version restores to, or why it does not.
struct RestoredVersion {
  uint32_t nVersion = 0;
  uint32_t nType = 0;
  std::string content;
  std::string problem;
  std::vector<std::filesystem::path> files;  // oldest first
};

class ExchChain {
 public:
  ExchChain(std::filesystem::path folder, ExchSetup setup);

  // Appends a version: 'F', 'I' or 'D'. A version adds up to nItems * 0.4 items and drops some.
  // With bGrowTable its dictionary gets as many entries again that share chunks.
  void Add(char type, bool bGrowTable = false);

  // The files of the nth version added (0 first), oldest first.
  const std::vector<std::filesystem::path>& FilesOf(size_t nIndex) const {
    return m_versions.at(nIndex).files;
  }
  int64_t StampOf(size_t nIndex) const { return m_versions.at(nIndex).stamp; }

  // What the next versions are made of; the stored form of the chain (kind, method, key, limit)
  // has to stay as it was.
  ExchSetup& Setup() { return m_setup; }

  // The versions in the folder by stamp, read with every check of the format.
  std::map<int64_t, RestoredVersion> Read() const;

 private:
  struct Item {
    uint32_t nLength;
    int64_t s64Offset;
    uint64_t u64Tag;
  };
  struct Version {
    int64_t stamp;
    uint32_t nType;
    uint32_t nNumber;
    std::vector<Item> items;
    std::vector<std::string> records;  // of its tail
    uint32_t nChainId;
    std::vector<std::filesystem::path> files;
  };
  class Writer;

  std::filesystem::path m_folder;
  ExchSetup m_setup;
  std::mt19937 m_random;
  std::vector<Version> m_versions;
};

}  // namespace fenwock::test
