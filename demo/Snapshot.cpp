/*
 * Reads a chain of versions back and either keeps what they restore in a text file or compares the
 * chain with such a file. SaveSnapshot writes the file through Save and CheckSnapshot gets it back
 * through Load, so those two must agree on the line format. The verdict compares maps keyed by
 * stamp: the chain as it is now against the saved one, and against the saved one with a range
 * folded by Merged.
 */
#include "Snapshot.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/FileImage/BlockChain.h"

namespace fenwock::demo {
namespace {

namespace fs = std::filesystem;
using test::ByStamp;
using test::ReadChain;
using test::VersionContent;
using Chain = std::map<uint64_t, VersionContent>;

const char* TypeName(uint32_t nType) {
  return nType == 0 ? "full" : nType == 0x4000 ? "incremental" : "differential";
}

void Save(const std::vector<VersionContent>& versions, const fs::path& file) {
  std::ofstream out(file);
  for (const VersionContent& version : versions) {
    out << "version " << version.u64Stamp << ' ' << version.nType << ' ' << version.indexDigest
        << ' ' << version.items.size() << '\n';
    for (const auto& [tag, digest] : version.items) {
      out << "item ";
      // Written as decimal byte values, so that a space or line break in a tag cannot split the
      // line that Load parses: "a b" becomes 97,32,98, with a comma after the last number too.
      for (const char c : tag) out << static_cast<unsigned>(static_cast<unsigned char>(c)) << ',';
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
  // With types 0, 0x4000 and 0x8000 as versions 1 to 3, nType becomes 0 at the first and stays 0,
  // since a differential does not replace a full. Stamps 1 and 2 are then erased, and version 3
  // keeps its stamp and items.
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

}  // namespace

int CheckSnapshot(const fs::path& folder, const fs::path& snapshot, size_t nBegin, size_t nEnd,
                  bool bOrUntouched) {
  const std::vector<VersionContent> before = Load(snapshot);
  const std::vector<VersionContent> now = ReadChain(folder, kKind);
  // A snapshot that cannot be opened loads as no versions and ends here too. Merged relies on
  // these bounds for its indexing.
  if (before.empty() || nEnd > before.size() || nBegin > nEnd) {
    std::fprintf(stderr, "demo_chain: no such range in %s\n", snapshot.c_str());
    return 2;
  }
  const Chain current = ByStamp(now);
  const Chain untouched = ByStamp(before);
  const bool bMergeAsked = nBegin > 0;
  // The test of bMergeAsked must come first: with nBegin 0, Merged would index before the first
  // version.
  const bool bMerged = bMergeAsked && current == Merged(before, nBegin, nEnd);
  const bool bUntouched = current == untouched;
  for (const VersionContent& version : now) {
    if (!version.problem.empty()) {
      std::printf("  a version does not restore: %s\n", version.problem.c_str());
      continue;
    }
    const auto old = untouched.find(version.u64Stamp);
    // The type is left out, because a merged version may change its type and still restore the
    // same content.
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

int SaveSnapshot(const fs::path& folder, const fs::path& file) {
  const std::vector<VersionContent> versions = ReadChain(folder, kKind);
  // All versions are checked before Save opens the file, which truncates it, so a chain with a
  // problem leaves an earlier snapshot intact.
  for (const VersionContent& version : versions) {
    if (!version.problem.empty()) {
      std::fprintf(stderr, "demo_chain: %s\n", version.problem.c_str());
      return 1;
    }
  }
  Save(versions, file);
  return 0;
}

}  // namespace fenwock::demo
