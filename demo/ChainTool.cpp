// The sample chain of scripts/demo: writes a chain of file images with the tests' chain writer, and
// tells what each version restores with the tests' reader, which shares no code with the merge.
//
// Usage:
//   demo_chain make FOLDER                  a full version and five incrementals, about 30 MB
//   demo_chain files FOLDER                 the newest file of each version, oldest first
//   demo_chain snapshot FOLDER FILE         saves what every version restores
//   demo_chain check FOLDER FILE [B E] [--or-untouched]
//       compares the folder with the snapshot: untouched, or with the snapshot's versions B to E
//       (counted from 1) merged into one; --or-untouched accepts either and says which it found.
//   demo_chain cut FOLDER PHASE PROGRAM [ARGUMENT...]
//       runs the program and kills it the moment the phase file in FOLDER reaches PHASE; fails
//       when the program ends before that.
#include <signal.h>
#include <sys/inotify.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/FileImage/BlockChain.h"

namespace {

namespace fs = std::filesystem;
using fenwock::test::BlockChainWriter;
using fenwock::test::ByStamp;
using fenwock::test::ChainSetup;
using fenwock::test::ReadChain;
using fenwock::test::VersionContent;
using Chain = std::map<uint64_t, VersionContent>;

constexpr uint32_t kKind = 2;

const char* TypeName(uint32_t nType) {
  return nType == 0 ? "full" : nType == 0x4000 ? "incremental" : "differential";
}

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

int Make(const fs::path& folder) {
  ChainSetup setup;
  setup.nKind = kKind;
  setup.name = "Docs";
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

void Save(const std::vector<VersionContent>& versions, const fs::path& file) {
  std::ofstream out(file);
  for (const VersionContent& version : versions) {
    out << "version " << version.u64Stamp << ' ' << version.nType << ' ' << version.indexDigest
        << ' ' << version.items.size() << '\n';
    for (const auto& [tag, digest] : version.items) {
      out << "item ";
      for (const unsigned char c : tag) out << static_cast<unsigned>(c) << ',';
      out << ' ' << digest << '\n';
    }
  }
}

std::vector<VersionContent> Load(const fs::path& file) {
  std::ifstream in(file);
  std::vector<VersionContent> versions;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "version") {
      size_t nItems = 0;
      versions.emplace_back();
      fields >> versions.back().u64Stamp >> versions.back().nType >> versions.back().indexDigest >>
          nItems;
    } else if (word == "item" && !versions.empty()) {
      std::string bytes, digest, tag;
      fields >> bytes >> digest;
      std::istringstream numbers(bytes);
      for (std::string number; std::getline(numbers, number, ',');) {
        tag += static_cast<char>(std::stoi(number));
      }
      versions.back().items.emplace_back(tag, digest);
    }
  }
  return versions;
}

// The snapshot's chain after versions nBegin..nEnd (from 1) were folded into the newest of them,
// which takes the type of the range: full if it holds a full, else differential if it ends in one.
Chain Merged(const std::vector<VersionContent>& before, size_t nBegin, size_t nEnd) {
  Chain chain = ByStamp(before);
  uint32_t nType = 0x4000;
  for (size_t i = nBegin; i <= nEnd; ++i) {
    const uint32_t n = before[i - 1].nType;
    if (n == 0) nType = 0;
    if (n == 0x8000 && nType != 0) nType = 0x8000;
  }
  for (size_t i = nBegin; i < nEnd; ++i) chain.erase(before[i - 1].u64Stamp);
  chain[before[nEnd - 1].u64Stamp].nType = nType;
  return chain;
}

int Check(const fs::path& folder, const fs::path& snapshot, size_t nBegin, size_t nEnd,
          bool bOrUntouched) {
  const std::vector<VersionContent> before = Load(snapshot);
  const std::vector<VersionContent> now = ReadChain(folder, kKind);
  if (before.empty() || nEnd > before.size() || nBegin > nEnd) {
    std::fprintf(stderr, "demo_chain: no such range in %s\n", snapshot.c_str());
    return 2;
  }
  const Chain current = ByStamp(now);
  const Chain untouched = ByStamp(before);
  const bool bMergeAsked = nBegin > 0;
  const bool bMerged = bMergeAsked && current == Merged(before, nBegin, nEnd);
  const bool bUntouched = current == untouched;
  for (const VersionContent& version : now) {
    if (!version.problem.empty()) {
      std::printf("  a version does not restore: %s\n", version.problem.c_str());
      continue;
    }
    const auto old = untouched.find(version.u64Stamp);
    const bool bSame = old != untouched.end() && old->second.items == version.items &&
                       old->second.indexDigest == version.indexDigest;
    std::printf("  %-12s %5zu items  %s\n", TypeName(version.nType), version.items.size(),
                bSame ? "restores exactly what it held before" : "restores something else");
  }
  if (bMerged || (bUntouched && (!bMergeAsked || bOrUntouched))) {
    std::printf("%s\n", bMerged ? "the chain is merged as asked" : "the chain is as it was");
    return 0;
  }
  if (!bMergeAsked) {
    std::printf("the chain is not as it was\n");
  } else {
    std::printf("the chain is not merged as asked%s\n", bUntouched     ? " (it is as it was)"
                                                        : bOrUntouched ? ", nor as it was"
                                                                       : "");
  }
  return 1;
}

// The first byte of the phase file, or 0 while there is none.
int PhaseIn(const fs::path& folder) {
  std::ifstream file(folder / "QX.Track", std::ios::binary);
  const int nByte = file.get();
  return nByte == EOF ? 0 : nByte;
}

// The folder is watched before the program starts, so no write of the phase file goes unseen, and
// the kill follows the write that the program is told of, not a later look at the folder.
int Cut(const fs::path& folder, int nPhase, std::vector<char*> command) {
  const int nWatch = inotify_init1(IN_CLOEXEC);
  if (nWatch < 0 || inotify_add_watch(nWatch, folder.c_str(), IN_MODIFY | IN_CREATE) < 0) {
    std::perror("demo_chain: inotify");
    return 2;
  }
  command.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(command[0], command.data());
    _exit(127);
  }
  alignas(inotify_event) char events[4096];
  while (PhaseIn(folder) < nPhase) {
    int nStatus = 0;
    if (waitpid(pid, &nStatus, WNOHANG) == pid) {
      std::fprintf(stderr, "demo_chain: the program ended before phase %d\n", nPhase);
      return 1;
    }
    // A short wait, so that a program that ends without writing the phase is noticed.
    timeval timeout{0, 100000};
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(nWatch, &ready);
    if (select(nWatch + 1, &ready, nullptr, nullptr, &timeout) > 0 &&
        read(nWatch, events, sizeof events) < 0) {
      return 2;
    }
  }
  kill(pid, SIGKILL);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  return WIFSIGNALED(nStatus) ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: demo_chain make FOLDER | files FOLDER | snapshot FOLDER FILE |\n"
               "       check FOLDER FILE [BEGIN END] [--or-untouched] |\n"
               "       cut FOLDER PHASE PROGRAM [ARGUMENT...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return Usage();
  const fs::path folder = args[1];
  if (args[0] == "make" && args.size() == 2) return Make(folder);
  if (args[0] == "files" && args.size() == 2) return Files(folder);
  if (args[0] == "snapshot" && args.size() == 3) {
    const std::vector<VersionContent> versions = ReadChain(folder, kKind);
    for (const VersionContent& version : versions) {
      if (!version.problem.empty()) {
        std::fprintf(stderr, "demo_chain: %s\n", version.problem.c_str());
        return 1;
      }
    }
    Save(versions, args[2]);
    return 0;
  }
  if (args[0] == "cut" && args.size() >= 4) {
    std::vector<char*> command(argv + 4, argv + argc);
    return Cut(folder, std::atoi(argv[3]), command);
  }
  if (args[0] == "check" && args.size() >= 3 && args.size() <= 6) {
    const bool bOrUntouched = args.back() == "--or-untouched";
    const size_t nNumbers = args.size() - 3 - (bOrUntouched ? 1 : 0);
    if (nNumbers != 0 && nNumbers != 2) return Usage();
    try {
      const size_t nBegin = nNumbers ? std::stoul(args[3]) : 0;
      const size_t nEnd = nNumbers ? std::stoul(args[4]) : 0;
      if (nNumbers && nBegin == 0) return Usage();
      return Check(folder, args[2], nBegin, nEnd, bOrUntouched);
    } catch (const std::exception&) {
      return Usage();
    }
  }
  return Usage();
}
