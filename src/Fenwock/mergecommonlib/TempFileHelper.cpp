#include "Fenwock/mergecommonlib/TempFileHelper.h"

#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include "Platform/FileSystem.h"
#include "Platform/System.h"
#include "Utility/Format.h"

namespace fenwock {
namespace {

constexpr uint64_t kRoomy = uint64_t{1} << 30;
constexpr size_t kLongestTempPath = 255;
constexpr size_t kLongestWindowsPath = 249;
constexpr uint32_t kFirstNumbers = 0x8000;
constexpr uint32_t kLastNumber = 0xFFFF;

// The system's own temporary folders that exist, in order of preference.
std::vector<WString> SystemBases() {
  std::vector<WString> bases;
  const WString temp = platform::TempFolder();
  if (!temp.empty() && temp.size() <= kLongestTempPath) bases.push_back(temp);
  const WString windows = platform::WindowsFolder();
  if (!windows.empty() && windows.size() <= kLongestWindowsPath)
    bases.push_back(windows + u"\\Temp\\");
  std::erase_if(bases, [](const WString& base) { return !platform::Exists(base); });
  return bases;
}

uint64_t FreeBytes(const WString& folder) {
  const auto space = platform::GetDiskSpace(folder);
  return space ? space->u64Free : 0;
}

// The emptiest first.
std::vector<WString> FixedDriveRoots() {
  std::vector<std::pair<uint64_t, WString>> drives;
  for (const char16_t letter : platform::DriveLetters()) {
    const WString root = {letter, u':', u'\\'};
    if (platform::TypeOfDrive(root) != platform::DriveType::Fixed) continue;
    if (const auto space = platform::GetDiskSpace(root)) drives.emplace_back(space->u64Free, root);
  }
  std::ranges::stable_sort(drives, std::greater(), [](const auto& drive) { return drive.first; });

  std::vector<WString> roots;
  roots.reserve(drives.size());
  for (auto& drive : drives) roots.push_back(std::move(drive.second));
  return roots;
}

}  // namespace

Result CTempFileHelper::Init() {
  RemoveDir();
  std::minstd_rand random(static_cast<uint32_t>(std::time(nullptr)));
  auto nNumber = static_cast<uint32_t>(random() % kFirstNumbers);

  const std::vector<WString> systemBases = SystemBases();
  for (const WString& base : systemBases) {
    if (FreeBytes(base) >= kRoomy && CreateIn(base, nNumber)) return kOk;
  }
  const std::vector<WString> roots = FixedDriveRoots();
  for (const WString& root : roots) {
    if (CreateIn(root, nNumber)) return kOk;
  }
  if (!systemBases.empty() && CreateIn(systemBases.back(), nNumber)) return kOk;

  if (!roots.empty()) m_folder = roots.front().substr(0, WStringView(u"C:").size());
  return MakeResult(Kind::BadState);
}

// Processes that start in the same second try the same numbers, so only the creation itself can
// tell whether a name is free.
bool CTempFileHelper::CreateIn(const WString& base, uint32_t& nNumber) {
  while (nNumber < kLastNumber) {
    const WString folder = Format(u"%s~ym%.4x", base, nNumber++);
    if (platform::MakeFolder(folder)) {
      static_cast<void>(platform::SetAttributes(folder, platform::kAttributeHidden));
      m_folder = folder;
      return m_bCreated = true;
    }
    if (platform::LastError() != platform::Error::AlreadyExists) break;
  }
  return false;
}

void CTempFileHelper::RemoveDir() {
  if (std::exchange(m_bCreated, false)) static_cast<void>(platform::RemoveFolder(m_folder));
  m_folder.clear();
}

WString CTempFileHelper::In(WStringView name, size_t nCapacity) const {
  WString path = m_folder + u'\\' + WString(name);
  return !m_folder.empty() && path.size() < nCapacity ? path : WString();
}

}  // namespace fenwock
