// A chain whose files hold a header and, for the last file of a version, a copy of it at the end:
// what the listing service and the header readers look at, and nothing a merger could read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Interfaces/Brondel.h"

namespace fenwock::test {

struct HeadFile {
  uint32_t nVersion;
  ImgType type;
  uint32_t nImgNo;
  std::filesystem::path path;
};

class HeadChain {
 public:
  explicit HeadChain(std::filesystem::path folder, std::string name = "Task");

  // Appends a version of `nFiles` files of `nSize` bytes, of the given type ('F', 'I' or 'D').
  HeadChain& Add(char type, uint32_t nFiles = 1, size_t nSize = 4096);

  const std::vector<HeadFile>& Files() const { return m_files; }
  // The library's path of the first or last file of a version.
  WString FirstOf(uint32_t nVersion) const;
  WString LastOf(uint32_t nVersion) const;
  // The versions whose files are all still there.
  std::vector<uint32_t> SurvivingVersions() const;

 private:
  std::filesystem::path m_folder;
  std::string m_name;
  std::vector<HeadFile> m_files;
  uint32_t m_nVersion = 0;
};

}  // namespace fenwock::test
