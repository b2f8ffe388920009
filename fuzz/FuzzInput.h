// What the fuzz targets share: one input stands for a few files, and they are written through the
// platform layer into a folder of the process's own, so that the libraries open them by path.
//
// An input is a flag byte and the files' bytes with kFileSeparator between them. Bit 0 of the flag
// leaves the checksums as the input has them; without it each target seals them again, so that
// the fuzzer gets past them to what they guard.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/Types.h"

namespace fenwock::fuzz {

inline constexpr std::string_view kFileSeparator =
    "\x0F"
    "wNext\x01";
inline constexpr size_t kMaxFiles = 16;

struct FuzzInput {
  bool bSeal = true;
  std::vector<std::string> files;  // at most kMaxFiles; the rest of the input is dropped
};

FuzzInput SplitInput(const uint8_t* pData, size_t nSize);
std::string JoinInput(const FuzzInput& input);

// Writes the files as "f0", "f1", ... into the process's scratch folder, and gives their paths.
// A file that cannot be written stops the process: the target would test nothing.
std::vector<WString> WriteFiles(const std::vector<std::string>& files);

// The scratch folder's path for a name of one's own.
WString ScratchPath(WStringView name);

// A file's bytes, or nothing when it cannot be read.
std::string ReadWhole(WStringView path);

// Packed records over the bytes of a file: read a copy, and write one back, when it fits.
template <class Record>
bool LoadAt(const std::string& file, uint64_t nAt, Record& record) {
  if (nAt > file.size() || file.size() - nAt < sizeof(Record)) return false;
  std::memcpy(&record, file.data() + nAt, sizeof(Record));
  return true;
}
template <class Record>
void StoreAt(std::string& file, uint64_t nAt, const Record& record) {
  if (nAt <= file.size() && file.size() - nAt >= sizeof(Record))
    std::memcpy(file.data() + nAt, &record, sizeof(Record));
}

}  // namespace fenwock::fuzz
