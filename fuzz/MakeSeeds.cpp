// Writes the first corpus of each fuzz target into <folder>/<target>/: small valid files of every
// kind, made by the tests' own chain writers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Compression/Lz.h"
#include "Fenwock/TorvelFenwockLib/CompressedFile.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgNameFile.h"
#include "Fenwock/mergecommonlib/TaskFile.h"
#include "FuzzInput.h"
#include "Platform/Console.h"
#include "Platform/System.h"
#include "support/Exchange/ExchChain.h"
#include "support/FileImage/BlockChain.h"

namespace fenwock::fuzz {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, since the iterator of a failed stream is at
// its end from the start.
std::string Contents(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

void Put(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << bytes;
}

// The files of a block image in the order of their block index.
std::string BlockSeed(const fs::path& scratch, const test::ChainSetup& setup, const char* szTypes) {
  // The folder is read as a whole below, so files of the seed made before would end up in this
  // one.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  test::BlockChainWriter writer(scratch, setup);
  // One letter adds one backup to the chain: "FI" is a full one and an incremental one on top of
  // it.
  for (const char* p = szTypes; *p; ++p) writer.Add(*p);
  // A directory is listed in no certain order; the map sorts the files by their block index, so
  // the same chain gives the same order of files.
  std::map<uint32_t, std::string> byIndex;
  for (const auto& entry : fs::directory_iterator(scratch)) {
    std::string bytes = Contents(entry.path());
    uint32_t nIndex = 0;
    // The index is the four bytes at offset 32, hence the 36 bytes needed. A shorter file is filed
    // under index 0.
    if (bytes.size() >= 36) std::memcpy(&nIndex, bytes.data() + 32, 4);
    byIndex[nIndex] = std::move(bytes);
  }
  FuzzInput input;
  // The bytes are moved out of the map, which is not used again.
  for (auto& [nIndex, bytes] : byIndex) input.files.push_back(std::move(bytes));
  return JoinInput(input);
}

// The files of the last version added, oldest first, which begin at volume 0.
std::string ExchSeed(const fs::path& scratch, const test::ExchSetup& setup, const char* szTypes) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  test::ExchChain chain(scratch, setup);
  size_t nCount = 0;
  for (const char* p = szTypes; *p; ++p, ++nCount) chain.Add(*p);
  FuzzInput input;
  // Versions are taken in the order they were added, so the files of the first letter come first.
  // SplitInput keeps no more than kMaxFiles of them: a setup that makes longer chains would have
  // its last files cut off in the target.
  for (size_t i = 0; i < nCount; ++i) {
    for (const fs::path& file : chain.FilesOf(i)) input.files.push_back(Contents(file));
  }
  return JoinInput(input);
}

// The variants start as copies of the small setup and change only what they are about, so a change
// to the small one reaches them all. They can share one scratch folder because BlockSeed empties
// it first.
void BlockSeeds(const fs::path& out, const fs::path& scratch) {
  test::ChainSetup small;
  small.nItems = 6;
  small.nItemSize = 400;
  small.nLimit = 8192;
  Put(out, "full", BlockSeed(scratch, small, "F"));
  Put(out, "full-incremental", BlockSeed(scratch, small, "FI"));
  test::ChainSetup nonstop = small;
  nonstop.nKind = 3;
  Put(out, "nonstop-differential", BlockSeed(scratch, nonstop, "FD"));
  test::ChainSetup enciphered = small;
  enciphered.password = u"fuzz";
  enciphered.nLimit = 0;
  Put(out, "enciphered", BlockSeed(scratch, enciphered, "F"));
}

// Works as BlockSeeds does, with ExchSeed emptying the shared folder between the variants.
void ExchSeeds(const fs::path& out, const fs::path& scratch) {
  test::ExchSetup small;
  small.nItems = 5;
  small.nItemSize = 500;
  small.nNodeSize = 600;
  small.s64Limit = 12288;
  Put(out, "full", ExchSeed(scratch, small, "F"));
  Put(out, "full-incremental", ExchSeed(scratch, small, "FI"));
  test::ExchSetup lz = small;
  lz.nMethod = 1;
  lz.s64Limit = 0;
  Put(out, "lz-differential", ExchSeed(scratch, lz, "FD"));
  test::ExchSetup enciphered = small;
  enciphered.nLevel = 1;
  enciphered.password = u"fuzz";
  Put(out, "enciphered", ExchSeed(scratch, enciphered, "F"));
  test::ExchSetup old = small;
  old.nNodeOnlyVersion = 0;
  Put(out, "node-only", ExchSeed(scratch, old, "F"));
}

void LzSeeds(const fs::path& out) {
  std::string text;
  // The lines repeat after 37 rounds, 730 bytes in all, which gives the encoder matches to find.
  // The text reaches at least 3000 bytes, the longest length taken from it below.
  for (int i = 0; text.size() < 3000; ++i)
    text += "line " + std::to_string(i % 37) + " of the list\n";
  for (const size_t nLength : {size_t{20}, size_t{3000}}) {
    std::vector<uint8_t> block(nLength * 2 + 64);
    const auto* pText = reinterpret_cast<const uint8_t*>(text.data());
    const std::optional<size_t> packed = LzCompress({pText, nLength}, block);
    if (!packed) continue;
    // The target reads these two bytes as its buffer size, (first << 8 | second) * 4 + 1. For 3000
    // they are 2 and 238, which make 750 and so 3001 bytes; for 20 they are 0 and 5, which make
    // 21. The decoder thus has just enough room to succeed.
    std::string seed{static_cast<char>(nLength >> 10), static_cast<char>(nLength >> 2)};
    seed.append(reinterpret_cast<const char*>(block.data()), *packed);
    Put(out, "block-" + std::to_string(nLength), seed);
  }
}

void CompressedFileSeeds(const fs::path& out, const fs::path& scratch) {
  fs::create_directories(scratch);
  const fs::path path = scratch / "list";
  for (const bool bReserve : {false, true}) {
    CCompressedFile file;
    if (Failed(file.Create(platform::FromNativePath(path.string()), bReserve))) continue;
    for (int i = 0; i < 50; ++i) {
      // Records grow from 8 bytes to 352, so short and long ones are both in the file.
      const std::string record = "record " + std::to_string(i) + std::string(size_t(i) * 7, 'x');
      Ignore(file.Write(record.data(), static_cast<uint32_t>(record.size())));
    }
    Ignore(file.Close());
    Put(out, bReserve ? "reserve" : "plain", Contents(path));
  }
}

// A task that names every range, and four names.
void MergeFileSeeds(const fs::path& out, const fs::path& scratch) {
  fs::create_directories(scratch);
  // DumpMergeInfo and ImgNameFile take no path of their own, so the image folder has to be set
  // before either writes.
  if (!SetImageDir(platform::FromNativePath((scratch / "QX.INIT").string()))) return;
  QX_FENWOCK_INFO_SAVE task{};
  // The values go in by position and have to follow the order of the struct's fields.
  task.run = {1, 3, 1, 1, {4, 5}, 1, {6, 7}, {1, 2}, {6, 7}, 1, 1, 2, 0, {}};
  if (!task.param.szTaskName.Assign(u"Task")) return;
  std::vector<_tagImgNameInfo> names;
  // Gives the number pairs 0-1, 2-3, 4-5 and 6-7, which cover all the numbers in the task's
  // ranges.
  for (uint32_t i = 1; i <= 7; i += 2) {
    _tagImgNameInfo name{i - 1, i, {}};
    const std::string path = (scratch / ("Task" + std::to_string(i) + ".fbd")).string();
    if (!name.szPath.Assign(platform::FromNativePath(path))) return;
    names.push_back(name);
  }
  // If either file cannot be written, no seed is stored, rather than half of one.
  if (!DumpMergeInfo(task) || Failed(ImgNameFile().Write(names))) return;
  FuzzInput input;
  // The target takes the first file as QX.INIT and the second as QX.IMG, so this order matters.
  input.files = {Contents(scratch / "QX.INIT"), Contents(scratch / "QX.IMG")};
  Put(out, "update-same-list", JoinInput(input));
}

}  // namespace
}  // namespace fenwock::fuzz

int main(int argc, char** argv) {
  using namespace fenwock::fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  // Scratch files stay out of the corpus folder, and the process id keeps two runs apart. The seed
  // makers get subfolders of their own, since some of them wipe theirs.
  const fs::path scratch = fs::temp_directory_path() /
                           ("fenwock-seeds-" + std::to_string(fenwock::platform::ProcessId()));
  BlockSeeds(out / "fuzz_block_image", scratch / "block");
  ExchSeeds(out / "fuzz_exchange_image", scratch / "exchange");
  LzSeeds(out / "fuzz_lz");
  CompressedFileSeeds(out / "fuzz_compressed_file", scratch / "list");
  MergeFileSeeds(out / "fuzz_merge_files", scratch / "merge");
  fs::remove_all(scratch);
  return 0;
}
