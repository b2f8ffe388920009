#include "support/Heads/HeadChain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "Platform/Console.h"
#include "crypto/Crc.h"

namespace fenwock::test {
namespace {

struct Head {
  char magic[4] = {'H', 'I', 'M', 'G'};
  uint32_t nSize = 128;
  uint32_t nFormat = 0x20003;
  uint32_t nCrc = 0;
  uint8_t chainId[16] = {7, 7, 7};
  uint32_t nFileNo = 0;
  uint32_t nVersion = 0;
  ImgType type = ImgType::Full;
  uint8_t methods[4] = {};
  uint16_t nYear = 2026;
  uint8_t nMonth = 1;
  uint8_t nDay = 1;
  uint8_t other1[32] = {};
  uint32_t nImgNo = 0;
  uint8_t other2[40] = {};
};
static_assert(sizeof(Head) == 128);

}  // namespace

HeadChain::HeadChain(std::filesystem::path folder, std::string name)
    : m_folder(std::move(folder)), m_name(std::move(name)) {}

HeadChain& HeadChain::Add(char type, uint32_t nFiles, size_t nSize) {
  static constexpr const char* kNames[] = {"Full", "Inc", "Diff"};
  const ImgType imgType = type == 'I'   ? ImgType::Incremental
                          : type == 'D' ? ImgType::Differential
                                        : ImgType::Full;
  const int nKind = type == 'I' ? 1 : type == 'D' ? 2 : 0;
  const uint32_t nVersion = ++m_nVersion;
  for (uint32_t n = 0; n < nFiles; ++n) {
    Head head;
    head.nFileNo = static_cast<uint32_t>(m_files.size());
    head.nVersion = nVersion;
    head.type = imgType;
    head.nDay = static_cast<uint8_t>(nVersion);
    head.nImgNo = static_cast<uint32_t>(m_files.size() + 1);
    Seal(head, &Head::nCrc);

    char szDate[16];
    std::snprintf(szDate, sizeof szDate, "2026%02u%02u", 1u, nVersion);
    const auto path = m_folder / (m_name + "_" + szDate + "_" + kNames[nKind] + "_v" +
                                  std::to_string(head.nImgNo) + ".tvd");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&head), sizeof head);
    const std::vector<char> body(nSize - 2 * sizeof head, 'x');
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (n + 1 == nFiles) out.write(reinterpret_cast<const char*>(&head), sizeof head);
    m_files.push_back({nVersion, imgType, head.nImgNo, path});
  }
  return *this;
}

WString HeadChain::FirstOf(uint32_t nVersion) const {
  for (const HeadFile& file : m_files) {
    if (file.nVersion == nVersion) return platform::FromNativePath(file.path.string());
  }
  ADD_FAILURE() << "no version " << nVersion;
  return {};
}

WString HeadChain::LastOf(uint32_t nVersion) const {
  WString last;
  for (const HeadFile& file : m_files) {
    if (file.nVersion == nVersion) last = platform::FromNativePath(file.path.string());
  }
  return last;
}

std::vector<uint32_t> HeadChain::SurvivingVersions() const {
  std::set<uint32_t> gone;
  std::set<uint32_t> versions;
  for (const HeadFile& file : m_files) {
    versions.insert(file.nVersion);
    if (!std::filesystem::exists(file.path)) gone.insert(file.nVersion);
  }
  std::vector<uint32_t> surviving;
  for (const uint32_t nVersion : versions) {
    if (!gone.contains(nVersion)) surviving.push_back(nVersion);
  }
  return surviving;
}

}  // namespace fenwock::test
