/*
 * Gives each test a folder of its own and helpers that fill, copy, compare and damage the files in
 * it. Text goes through the platform layer by WString paths, while the other file work uses
 * std::filesystem and streams; ScratchFolder::Native turns the first kind of path into the second.
 * The damage functions only change a string in memory, and DamageWorkFile carries such a change to
 * the disk. Copies stand beside the folder under its name plus a suffix, and the constructor
 * clears those that start with a dot.
 */
#include "support/Machine/Scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "Platform/Console.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/System.h"

namespace fenwock::test {
namespace {

// Tells apart the folders of one process, as the process number does those of several; atomic, so
// that threads never draw the same number.
std::atomic<int> g_nFolders{0};

}  // namespace

ScratchFolder::ScratchFolder() {
  const std::string name =
      "fenwock-test-" + std::to_string(platform::ProcessId()) + "-" + std::to_string(g_nFolders++);
  // Widens character by character, which is right only because the name is plain ASCII.
  m_path = platform::TempFolder() + WString(name.begin(), name.end());
  // An earlier process of the same number may have left the folder, and copies of it beside it
  // ("<name>.saved" and the like), which would stand in the way of this test's own.
  const std::filesystem::path folder = Native();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder.parent_path(), error)) {
    const std::string entryName = entry.path().filename().string();
    // The dot matters: without it "fenwock-test-12-1" would also match "fenwock-test-12-10", a
    // folder that may be in use.
    if (entryName == name || entryName.starts_with(name + ".")) {
      std::filesystem::remove_all(entry.path(), error);
    }
  }
  EXPECT_TRUE(platform::MakeFolder(m_path)) << name;
}

// Tests leave read-only entries behind on purpose.
ScratchFolder::~ScratchFolder() {
  std::error_code error;
  const std::filesystem::path root = Native();
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Setting permissions follows a link, so a link's target, perhaps outside this folder, would
    // be changed.
    if (!it->is_symlink()) {
      // Done before the iterator moves on, because that step opens the folder it stands on and
      // needs the right to read it.
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  std::filesystem::remove_all(root, error);
}

std::string ScratchFolder::Native(WStringView name) const {
  return platform::ToNativePath(name.empty() ? m_path : *this / name);
}

void WriteTextFile(const WString& path, std::string_view text) {
  // A failed ASSERT leaves only this function; the caller's test goes on unless it checks for the
  // failure.
  platform::File file = platform::File::Open(
      path,
      {.access = platform::Access::Write, .disposition = platform::Disposition::CreateAlways});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  ASSERT_TRUE(file.Close());
}

std::string ReadTextFile(const WString& path) {
  platform::File file = platform::File::Open(path, {});
  const std::optional<int64_t> size = file ? file.Size() : std::nullopt;
  if (!size) return {};
  std::string text(static_cast<size_t>(*size), '\0');
  const auto nRead = file.Read({reinterpret_cast<uint8_t*>(text.data()), text.size()});
  // A read may yield fewer bytes than the size promised; the unread zeros are cut off.
  return nRead ? text.substr(0, *nRead) : std::string();
}

bool Exists(const WString& path) { return platform::Exists(path); }

bool MakeFolderLink(const ScratchFolder& folder, WStringView link, const std::string& target) {
  std::error_code error;
  std::filesystem::create_directory_symlink(target, folder.Native(link), error);
  // Only this error lets the caller pass the case over; any other fails the test and still returns
  // true.
  if (error == std::errc::function_not_supported) return false;
  EXPECT_FALSE(error) << error.message();
  return true;
}

bool UnderWine() {
  // Wine's ntdll exports this name and that of Windows does not. The pointer is only compared,
  // never called, so its type is of no matter; the answer is looked up once.
  static const bool bWine = platform::Library::Load(platform::SystemFolder() + u"\\ntdll.dll")
                                .Find<void (*)()>("wine_get_version") != nullptr;
  return bWine;
}

std::string NativeBytes(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Folders get no entry, so an empty one that comes or goes does not show.
    if (!entry.is_regular_file() || entry.path().filename() == "QX.Lock") continue;
    const std::string bytes = NativeBytes(entry.path());
    // std::hash promises equal results only within one run, so snapshots must not be stored for a
    // later one.
    files[std::filesystem::relative(entry.path(), folder).generic_string()] =
        std::to_string(bytes.size()) + "/" + std::to_string(std::hash<std::string>()(bytes));
  }
  return files;
}

void CutToHalf(std::string& bytes) { bytes.resize(bytes.size() / 2); }

// Of 5 bytes, the one at index 2 changes in its lowest bit. The string must not be empty.
void FlipMiddleByte(std::string& bytes) { bytes[bytes.size() / 2] ^= 1; }

void MakeUnrelated(std::string& bytes) {
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
}

std::function<void(std::string&)> AddToFields(std::vector<int64_t> offsets, int64_t s64Delta) {
  return [=](std::string& bytes) {
    for (const int64_t s64Offset : offsets) {
      // In 100 bytes, offset -8 means 92, the last whole field. Nothing checks the range: all 8
      // bytes must lie inside the string.
      const auto nAt = static_cast<size_t>(
          s64Offset < 0 ? static_cast<int64_t>(bytes.size()) + s64Offset : s64Offset);
      int64_t s64Field = 0;
      // Copied by memcpy because a field may lie at an unaligned address.
      std::memcpy(&s64Field, bytes.data() + nAt, sizeof s64Field);
      s64Field += s64Delta;
      std::memcpy(bytes.data() + nAt, &s64Field, sizeof s64Field);
    }
  };
}

void KeepAsIs(std::string&) {}

std::function<void(std::string&)> ReplaceBy(std::filesystem::path from) {
  return [from = std::move(from)](std::string& bytes) { bytes = NativeBytes(from); };
}

std::filesystem::path CopyFolderBeside(const std::filesystem::path& folder,
                                       const std::string& suffix) {
  const std::filesystem::path copy = folder.string() + suffix;
  // The copy must not exist yet: its old files would stay, and one of the same name makes this
  // throw.
  std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive);
  return copy;
}

std::filesystem::path FindWorkFile(const std::filesystem::path& folder, const std::string& suffix,
                                   bool bLast) {
  std::filesystem::path found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(suffix)) continue;
    // Names compare as text, not as numbers: "10.M" comes before "9.M".
    if (found.empty() ||
        (bLast ? name > found.filename().string() : name < found.filename().string())) {
      found = entry.path();
    }
  }
  return found;
}

namespace {

// One file and its seal, as the other folder has them or not.
void PutFileFrom(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const std::string& suffix : {std::string(), std::string(".SL")}) {
    const std::filesystem::path source = from.string() + suffix;
    const std::filesystem::path target = to.string() + suffix;
    // Removed first, since copy_file refuses an existing target, and a file that the source lacks
    // must not stay.
    std::filesystem::remove(target);
    if (std::filesystem::exists(source)) std::filesystem::copy_file(source, target);
  }
}

// The files of a folder whose names begin with a digit.
std::vector<std::string> NumberedFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // A missing folder counts as one without such files, so the caller's loops do nothing.
  if (!std::filesystem::is_directory(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::isdigit(static_cast<unsigned char>(name.front()))) names.push_back(name);
  }
  return names;
}

}  // namespace

void PutWorkFilesFrom(const std::filesystem::path& other, const std::filesystem::path& folder,
                      const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.ends_with("/#")) {
      const std::string sub = name.substr(0, name.size() - 2);
      // The names are gathered before any file goes, so no folder is changed while it is being
      // listed. Seals come along, as "3.DIR.SL" begins with a digit too.
      for (const std::string& file : NumberedFiles(folder / sub)) {
        std::filesystem::remove(folder / sub / file);
      }
      for (const std::string& file : NumberedFiles(other / sub)) {
        std::filesystem::copy_file(other / sub / file, folder / sub / file);
      }
    } else if (name.ends_with("/")) {
      std::filesystem::remove_all(folder / name);
      if (std::filesystem::exists(other / name)) {
        std::filesystem::copy(other / name, folder / name,
                              std::filesystem::copy_options::recursive);
      }
    } else {
      PutFileFrom(other / name, folder / name);
    }
  }
}

void DamageWorkFile(const std::filesystem::path& path, const JournalDamage& damage) {
  std::string bytes = NativeBytes(path);
  damage.damage(bytes);
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // file may be removed below.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  if (damage.bRemove) {
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + ".SL");
  }
}

}  // namespace fenwock::test
