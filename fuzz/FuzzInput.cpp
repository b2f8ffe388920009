/*
 * Turns one fuzzer input into a list of files and back, and moves files between memory and disk
 * for the targets. SplitInput and JoinInput are a pair: the flag byte, files and separators that
 * one puts together, the other takes apart. WriteFiles puts such a list into the scratch folder,
 * which is made on first use, and ReadWhole brings a file back as a string.
 */
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/System.h"

namespace fenwock::fuzz {
namespace {

// The process id in the name keeps fuzzers that run side by side out of each other's files.
const WString& ScratchFolder() {
  static const WString folder = [] {
    const std::string name = "fenwock-fuzz-" + std::to_string(platform::ProcessId());
    WString path = platform::TempFolder() + WString(name.begin(), name.end());
    static_cast<void>(platform::MakeFolder(path));  // it may be there from before
    return path;
  }();
  return folder;
}

[[noreturn]] void Stop(const char* szWhat) {
  std::fprintf(stderr, "fuzz: %s\n", szWhat);
  std::abort();
}

}  // namespace

FuzzInput SplitInput(const uint8_t* pData, size_t nSize) {
  FuzzInput input;
  if (nSize == 0) return input;
  input.bSeal = (pData[0] & 1) == 0;
  const std::string_view rest(reinterpret_cast<const char*>(pData) + 1, nSize - 1);
  // After a separator one more piece is taken even if nothing follows, so "a" and a separator give
  // "a" and an empty file. A lone flag byte gives one empty file; an input of no bytes gives none.
  for (size_t nAt = 0; input.files.size() < kMaxFiles;) {
    const size_t nEnd = rest.find(kFileSeparator, nAt);
    input.files.emplace_back(rest.substr(nAt, nEnd == rest.npos ? rest.npos : nEnd - nAt));
    if (nEnd == rest.npos) break;
    nAt = nEnd + kFileSeparator.size();
  }
  return input;
}

std::string JoinInput(const FuzzInput& input) {
  std::string joined(1, input.bSeal ? '\0' : '\1');
  for (size_t i = 0; i < input.files.size(); ++i) {
    if (i) joined += kFileSeparator;
    joined += input.files[i];
  }
  return joined;
}

WString ScratchPath(WStringView name) { return ScratchFolder() + u'\\' + WString(name); }

std::vector<WString> WriteFiles(const std::vector<std::string>& files) {
  std::vector<WString> paths;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = "f" + std::to_string(i);
    paths.push_back(ScratchPath(WString(name.begin(), name.end())));
    platform::File file = platform::File::Open(
        paths.back(),
        {.access = platform::Access::Write, .disposition = platform::Disposition::CreateAlways});
    const auto* pBytes = reinterpret_cast<const uint8_t*>(files[i].data());
    if (!file || !file.Write({pBytes, files[i].size()}) || !file.Close()) Stop("cannot write");
  }
  return paths;
}

std::string ReadWhole(WStringView path) {
  platform::File file = platform::File::Open(path, {});
  const std::optional<int64_t> size = file ? file.Size() : std::nullopt;
  if (!size) return {};
  std::string bytes(static_cast<size_t>(*size), '\0');
  const std::optional<size_t> nRead =
      file.Read({reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
  if (!nRead) return {};
  // The read may give fewer bytes than the size asked for before, so the string is cut to what
  // came.
  bytes.resize(*nRead);
  return bytes;
}

}  // namespace fenwock::fuzz
