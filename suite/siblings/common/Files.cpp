#include "Files.h"

#include "Platform/File.h"
#include "Platform/Process.h"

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

void AppendLineBesideExecutable(WStringView fileName, std::string_view line) {
  const WString path = FolderOf(platform::ExecutablePath()) + WString(fileName);
  platform::File file = platform::File::Open(
      path,
      {platform::Access::Write, platform::Share::ReadWrite, platform::Disposition::OpenAlways});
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
