// The sample chain of scripts/demo: writes a chain of file images with the tests' chain writer, and
// tells what each version restores with the tests' reader, which shares no code with the merge.
//
// Usage:
//   demo_chain make FOLDER [NAME]           a full version and five incrementals, about 30 MB, of
//                                           the backup NAME (Docs)
//   demo_chain files FOLDER                 the newest file of each version, oldest first
//   demo_chain snapshot FOLDER FILE         saves what every version restores
//   demo_chain check FOLDER FILE [B E] [--or-untouched]
//       compares the folder with the snapshot: untouched, or with the snapshot's versions B to E
//       (counted from 1) merged into one; --or-untouched accepts either and says which it found.
//   demo_chain cut FOLDER PHASE PROGRAM [ARGUMENT...]
//       runs the program and kills it the moment the phase file in FOLDER reaches PHASE; fails
//       when the program ends before that.
//   demo_chain hold FOLDER PHASE COMMAND PROGRAM [ARGUMENT...]
//       stops the program there instead, runs the shell command, and lets the program go on; its
//       exit status, or 125 when it ended before the phase or the command failed.
//   demo_chain meet FOLDER POINT FIRST [ARGUMENT...] -- SECOND [ARGUMENT...]
//       holds the first program at the point ("task", "locked" or a phase) while the second runs;
//       prints both exit statuses and whether the second changed the folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Cut.h"
#include "Snapshot.h"
#include "support/FileImage/BlockChain.h"

namespace {

namespace fs = std::filesystem;
using namespace fenwock::demo;
using fenwock::test::BlockChainWriter;
using fenwock::test::ChainSetup;

// The writer names a version's files by its number; the suite names them by the date in their
// header (a 16-bit year, then month and day, at offset 48), as the merged files will be named.
void RenameByDate(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  for (const fs::path& path : files) {
    unsigned char date[4] = {};
    std::ifstream(path, std::ios::binary).seekg(48).read(reinterpret_cast<char*>(date), 4);
    char szDate[16];
    std::snprintf(szDate, sizeof szDate, "%04u%02u%02u", date[0] | date[1] << 8, date[2], date[3]);
    std::string name = path.filename().string();
    const size_t nAt = name.find('_');
    name.replace(nAt + 1, 8, szDate);
    fs::rename(path, folder / name);
  }
}

int Make(const fs::path& folder, const std::string& name) {
  ChainSetup setup;
  setup.nKind = kKind;
  setup.name = name;
  // Backups of other names are other chains, even in one folder.
  if (name != "Docs") setup.nChainIdByte = static_cast<uint8_t>(name.front());
  setup.nItems = 2000;
  setup.nItemSize = 16384;
  fs::create_directories(folder);
  BlockChainWriter writer(folder, setup);
  for (const char type : {'F', 'I', 'I', 'I', 'I', 'I'}) writer.Add(type);
  RenameByDate(folder);
  return 0;
}

// A version's files share the stamp at offset 48 of their headers, and count up through the chain
// by the index at offset 32.
int Files(const fs::path& folder) {
  std::map<uint64_t, std::pair<uint32_t, fs::path>> newest;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".tvd") continue;
    char head[56] = {};
    std::ifstream(entry.path(), std::ios::binary).read(head, sizeof head);
    uint32_t nIndex = 0;
    uint64_t u64Stamp = 0;
    std::memcpy(&nIndex, head + 32, sizeof nIndex);
    std::memcpy(&u64Stamp, head + 48, sizeof u64Stamp);
    auto [it, bNew] = newest.try_emplace(u64Stamp, nIndex, entry.path());
    if (!bNew && it->second.first < nIndex) it->second = {nIndex, entry.path()};
  }
  for (const auto& [u64Stamp, file] : newest) std::printf("%s\n", file.second.c_str());
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: demo_chain make FOLDER [NAME] | files FOLDER | snapshot FOLDER FILE |\n"
               "       check FOLDER FILE [BEGIN END] [--or-untouched] |\n"
               "       cut FOLDER PHASE PROGRAM [ARGUMENT...] |\n"
               "       hold FOLDER PHASE COMMAND PROGRAM [ARGUMENT...] |\n"
               "       meet FOLDER POINT FIRST [ARGUMENT...] -- SECOND [ARGUMENT...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return Usage();
  const fs::path folder = args[1];
  if (args[0] == "make" && args.size() <= 3)
    return Make(folder, args.size() == 3 ? args[2] : "Docs");
  if (args[0] == "files" && args.size() == 2) return Files(folder);
  if (args[0] == "snapshot" && args.size() == 3) return SaveSnapshot(folder, args[2]);
  if (args[0] == "cut" && args.size() >= 4) {
    std::vector<char*> command(argv + 4, argv + argc);
    return CutAtPhase(folder, std::atoi(argv[3]), command);
  }
  if (args[0] == "meet" && args.size() >= 6) {
    const auto split = std::find(args.begin() + 3, args.end(), "--");
    if (split == args.begin() + 3 || split == args.end() || split + 1 == args.end()) return Usage();
    const auto nSplit = split - args.begin() + 1;
    return MeetAt(folder, args[2], std::vector<char*>(argv + 4, argv + nSplit),
                  std::vector<char*>(argv + nSplit + 1, argv + argc));
  }
  if (args[0] == "hold" && args.size() >= 5) {
    std::vector<char*> command(argv + 5, argv + argc);
    return HoldAtPhase(folder, std::atoi(argv[3]), argv[4], command);
  }
  if (args[0] == "check" && args.size() >= 3 && args.size() <= 6) {
    const bool bOrUntouched = args.back() == "--or-untouched";
    const size_t nNumbers = args.size() - 3 - (bOrUntouched ? 1 : 0);
    if (nNumbers != 0 && nNumbers != 2) return Usage();
    try {
      const size_t nBegin = nNumbers ? std::stoul(args[3]) : 0;
      const size_t nEnd = nNumbers ? std::stoul(args[4]) : 0;
      if (nNumbers && nBegin == 0) return Usage();
      return CheckSnapshot(folder, args[2], nBegin, nEnd, bOrUntouched);
    } catch (const std::exception&) {
      return Usage();
    }
  }
  return Usage();
}
