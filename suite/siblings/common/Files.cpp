#include "Files.h"

#include <filesystem>
#include <fstream>

#include "Platform/Console.h"
#include "Platform/File.h"
#include "Platform/Process.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace fenwock::suite {

WString FolderOf(WStringView path) {
  const size_t nSeparator = path.rfind(u'\\');
  return nSeparator == WStringView::npos ? WString() : WString(path.substr(0, nSeparator + 1));
}

WStringView FileNameOf(WStringView path) {
  const size_t nSeparator = path.rfind(u'\\');
  return nSeparator == WStringView::npos ? path : path.substr(nSeparator + 1);
}

std::optional<std::vector<platform::FindData>> ListFolder(const WString& folder,
                                                          WStringView pattern) {
  std::vector<platform::FindData> entries;
  platform::FindData found;
  platform::Search search = platform::Search::First(folder + WString(pattern), found);
  if (!search) {
    if (platform::LastError() == platform::Error::FileNotFound) return entries;
    return std::nullopt;
  }
  do {
    if (found.name != u"." && found.name != u"..") entries.push_back(found);
  } while (search.Next(found));
  if (platform::LastError() != platform::Error::NoMoreFiles) return std::nullopt;
  return entries;
}

std::optional<std::vector<uint8_t>> ReadAt(const WString& path, int64_t s64Offset, size_t nLength) {
  platform::File file =
      platform::File::Open(path, {platform::Access::Read, platform::Share::ReadWrite});
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes(nLength);
  const std::optional<size_t> nRead = file.ReadAt(s64Offset, bytes);
  if (!nRead) return std::nullopt;
  bytes.resize(*nRead);
  return bytes;
}

std::optional<int64_t> SizeOf(const WString& path) {
  platform::File file =
      platform::File::Open(path, {platform::Access::Read, platform::Share::ReadWrite});
  return file ? file.Size() : std::nullopt;
}

namespace {

constexpr platform::OpenOptions kAppending{platform::Access::Write, platform::Share::ReadWrite,
                                           platform::Disposition::OpenAlways};

// Past the platform layer, as the logger writes: a log is none of the library's file operations.
bool CanAppendTo(const WString& path) {
  return static_cast<bool>(std::ofstream(platform::ToNativePath(path), std::ios::app));
}

// The user's own folder for logs, made when it is missing; empty when there is none.
WString UserStateFolder() {
#ifdef _WIN32
  const std::optional<WString> base = platform::GetEnvironment(u"LOCALAPPDATA");
  if (!base || base->empty()) return {};
  WString folder = *base;
#else
  WString folder;
  if (const auto state = platform::GetEnvironment(u"XDG_STATE_HOME"); state && !state->empty()) {
    folder = *state;
  } else if (const auto home = platform::GetEnvironment(u"HOME"); home && !home->empty()) {
    folder = *home + u"/.local/state";
  } else {
    return {};
  }
  // The variables hold native paths; the library's paths are the other way round.
  folder = platform::FromNativePath(platform::ToUtf8(folder));
#endif
  folder += u"\\fenwock\\";
  std::error_code error;
  std::filesystem::create_directories(platform::ToNativePath(folder), error);
  return error ? WString() : folder;
}

}  // namespace

WString LogPath(WStringView fileName) {
  WString beside = FolderOf(platform::ExecutablePath()) + WString(fileName);
  if (CanAppendTo(beside)) return beside;
  const WString folder = UserStateFolder();
  if (folder.empty()) return {};
  const WString own = folder + WString(fileName);
  return CanAppendTo(own) ? own : WString();
}

void AppendLogLine(WStringView fileName, std::string_view line) {
  const WString path = LogPath(fileName);
  if (path.empty()) return;
  platform::File file = platform::File::Open(path, kAppending);
  if (!file || !file.Lock()) return;
  std::string text(line);
  text += '\n';
  if (file.Seek(0, SeekOrigin::End)) {
    static_cast<void>(file.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  }
  file.Unlock();
  static_cast<void>(file.Close());
}

}  // namespace fenwock::suite
