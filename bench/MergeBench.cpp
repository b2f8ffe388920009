// The time and peak memory of merging a full version and three incrementals into one, for file
// images and for exchange images, against `dd bs=4M conv=fsync` of the full version's file, scaled
// to as many bytes as the merged image holds. Each incremental adds a tenth as many chunks as the
// full one and drops a share of those before; the tables list the chunks out of the order of their
// data, and the median of three runs counts.
//
// A last row for each family times a merge of the first two versions of a chain whose third version
// adds 1 GiB of data to a table of about a thousand entries, against the same merge when that
// version adds 1 MiB, each the median of seven runs: updating a later image may cost what its
// table costs, never what its data does. One more row times the same for an exchange chain whose
// later images are of the other list: a full version and an incremental, then a full version that
// holds 1 GiB, or 1 MiB, in 4096 chunks, merged beforehand with the incremental after it, and one
// more incremental. The merge of the first two leaves those later images where they were, so their
// data stays as it is and only their heads and tails are written.
//
// Every row comes twice: warm, with the chain still in the system's cache from writing it, and
// cold, with the caches dropped before each timed step, as a merge of backups written days ago
// finds them. Only root can drop them; for anyone else the cold rows are left out, with a note.
//
// Prints one line of tab-separated fields for each case: name, our seconds, reference seconds, the
// bar of their ratio, our peak in MiB and its bar (0 for none). Fails when a figure is over its
// bar.
//
// Usage: merge_bench SCRATCH_FOLDER [ROW] (the folder made if missing; emptied before and after).
// With ROW, only the rows whose names begin with it are measured.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "support/Exchange/ExchChain.h"
#include "support/FileImage/BlockChain.h"

namespace {

namespace fs = std::filesystem;
using namespace fenwock::bench;

constexpr size_t kMiB = size_t{1} << 20;

// A chain as written, and the merge to time on copies of it.
struct Chain {
  fs::path folder;
  std::vector<std::string> merge;  // the host's arguments but the two files
  fs::path begin, end;             // the files, named in `folder`
  fs::path full;                   // the full version's first file
  std::set<fs::path> later;        // the files of the versions after the merged range
};

struct Figures {
  double dOurs = -1, dReference = -1, dPeakMiB = 0;
};

std::set<fs::path> Listing(const fs::path& folder) {
  std::set<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(folder)) paths.insert(entry.path());
  return paths;
}

// The files that the last step added to the folder, in the order of their names.
std::vector<fs::path> Added(const fs::path& folder, std::set<fs::path>& known) {
  std::set<fs::path> now = Listing(folder);
  std::vector<fs::path> added;
  std::ranges::set_difference(now, known, std::back_inserter(added));
  known = std::move(now);
  return added;
}

// Writes versions of the given chunk sizes, one after the other, and merges the first to the
// last but `nKeep`.
Chain FileChain(const fs::path& folder, const std::vector<size_t>& chunks, size_t nItems,
                size_t nKeep) {
  fs::create_directories(folder);
  fenwock::test::ChainSetup setup;
  setup.nItems = nItems;
  setup.dDrop = 0.1;
  setup.bEvenItems = true;
  fenwock::test::BlockChainWriter writer(folder, setup);
  std::set<fs::path> known;
  std::vector<std::vector<fs::path>> versions;
  for (size_t i = 0; i < chunks.size(); ++i) {
    writer.Setup().nItemSize = chunks[i];
    writer.Add(i == 0 ? 'F' : 'I');
    versions.push_back(Added(folder, known));
  }
  Chain chain{folder,
              {"merge", "--kind", "file"},
              versions.front().front(),
              versions[chunks.size() - 1 - nKeep].back(),
              versions.front().front(),
              {}};
  for (size_t i = chunks.size() - nKeep; i < chunks.size(); ++i) {
    chain.later.insert(versions[i].begin(), versions[i].end());
  }
  return chain;
}

// Writes versions of the given types ('F', 'I' or 'D') and chunk sizes, one after the other, and
// merges the first to the last but `nKeep`. With a host given, the first `nFold` versions of those
// kept are merged into one by it beforehand, untimed, so that the later images begin with a
// merge's own output.
Chain ExchangeChainOf(const fs::path& folder, const std::string& types,
                      const std::vector<size_t>& chunks, size_t nItems, size_t nKeep,
                      const std::string& host = {}, size_t nFold = 0) {
  fs::create_directories(folder);
  fenwock::test::ExchSetup setup;
  setup.nItems = nItems;
  setup.bEvenItems = true;
  fenwock::test::ExchChain chain(folder, setup);
  for (size_t i = 0; i < chunks.size(); ++i) {
    chain.Setup().nItemSize = chunks[i];
    chain.Add(types.at(i));
  }
  const size_t nFirstKept = chunks.size() - nKeep;
  Chain merged{folder,
               {"merge", "--kind", "exchange"},
               chain.FilesOf(0).front(),
               chain.FilesOf(nFirstKept - 1).back(),
               chain.FilesOf(0).front(),
               {}};
  if (!host.empty() && nFold > 0) {
    const std::vector<std::string> arguments{
        host,      "merge",
        "--kind",  "exchange",
        "--begin", chain.FilesOf(nFirstKept).front().string(),
        "--end",   chain.FilesOf(nFirstKept + nFold - 1).back().string(),
        "--quiet"};
    if (!Run(arguments)) {
      std::fprintf(stderr, "merge_bench: the merge that writes the chain failed\n");
      std::exit(1);
    }
  }
  // What the merged range leaves untouched; the rest of the folder is the later images, the
  // folded one's new files among them.
  std::set<fs::path> earlier;
  for (size_t i = 0; i < nFirstKept; ++i) {
    earlier.insert(chain.FilesOf(i).begin(), chain.FilesOf(i).end());
  }
  std::ranges::set_difference(Listing(folder), earlier,
                              std::inserter(merged.later, merged.later.end()));
  return merged;
}

// A full version and incrementals.
Chain ExchangeChain(const fs::path& folder, const std::vector<size_t>& chunks, size_t nItems,
                    size_t nKeep) {
  return ExchangeChainOf(folder, "F" + std::string(chunks.size() - 1, 'I'), chunks, nItems, nKeep);
}

// Merges a fresh copy of the chain each run; the reference copies the full version's file once
// each run as well. Negative times when a run fails.
Figures Measure(const fs::path& scratch, const std::string& host, const Chain& chain, bool bCold,
                int nRuns = 3) {
  const fs::path work = scratch / "work", copy = scratch / "copy", peak = scratch / "peak";
  // The chain's files go to the disk first, so that their write-back falls into no run.
  for (const fs::path& path : Listing(chain.folder)) {
    if (!Flush(path)) return {};
  }
  std::vector<double> ours, reference, peaks;
  for (int nRun = 0; nRun < nRuns; ++nRun) {
    fs::remove_all(work);
    fs::create_directories(work);
    // Links, as the bars are measured: deleting the merged files then frees no blocks, which on
    // this file system took up to a second for a chain of 1.4 GiB. The later images are copied,
    // as their update writes into their files.
    for (const fs::path& path : Listing(chain.folder)) {
      if (chain.later.contains(path)) {
        fs::copy_file(path, work / path.filename());
        if (!Flush(work / path.filename())) return {};
      } else {
        fs::create_hard_link(path, work / path.filename());
      }
    }
    // A copy of 1 GiB still slowed the flushes of a merge just after it, on a shared disk.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<std::string> arguments{host};
    arguments.insert(arguments.end(), chain.merge.begin(), chain.merge.end());
    arguments.insert(arguments.end(), {"--begin", (work / chain.begin.filename()).string(), "--end",
                                       (work / chain.end.filename()).string(), "--quiet"});
    if (bCold && !DropCaches()) return {};
    const std::optional<ChildRun> run = Run(arguments, peak);
    if (bCold && !DropCaches()) return {};
    const std::optional<double> copied = CopySeconds(chain.full, copy);
    if (!run || !copied) return {};
    uintmax_t nMerged = 0;
    for (const fs::path& path : Listing(work)) nMerged = std::max(nMerged, fs::file_size(path));
    ours.push_back(run->dSeconds);
    reference.push_back(*copied * static_cast<double>(nMerged) /
                        static_cast<double>(fs::file_size(chain.full)));
    peaks.push_back(run->dPeakMiB);
  }
  fs::remove_all(work);
  return {Median(ours), Median(reference), *std::ranges::max_element(peaks)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: merge_bench SCRATCH_FOLDER [ROW]\n");
    return 2;
  }
  const std::string only = argc == 3 ? argv[2] : "";
  const auto wanted = [&](const std::string& name) { return name.starts_with(only); };
  const fs::path scratch = fs::absolute(argv[1]) / "merge";
  const std::string host =
      (fs::canonical("/proc/self/exe").parent_path() / "fenwock-host").string();
  using Writer = std::function<Chain(const fs::path&, const std::vector<size_t>&, size_t, size_t)>;
  const std::vector<std::pair<std::string, Writer>> families{{"file", FileChain},
                                                             {"exchange", ExchangeChain}};
  bool bWithin = true;
  const auto report = [&](const std::string& name, const Figures& figures, double dBar,
                          double dPeakBar) {
    if (figures.dOurs < 0) {
      std::fprintf(stderr, "merge_bench: %s: a run failed\n", name.c_str());
      bWithin = false;
      return;
    }
    std::printf("%s\t%.3f\t%.3f\t%.2f\t%.1f\t%.0f\n", name.c_str(), figures.dOurs,
                figures.dReference, dBar, figures.dPeakMiB, dPeakBar);
    std::fflush(stdout);
    bWithin = bWithin && figures.dOurs <= dBar * figures.dReference &&
              (dPeakBar == 0 || figures.dPeakMiB <= dPeakBar);
  };

  std::vector<bool> temperatures{false};
  if (CanDropCaches()) {
    temperatures.push_back(true);
  } else {
    std::fprintf(stderr, "merge_bench: only root can drop the system's caches: warm rows only\n");
  }
  const auto named = [](const std::string& name, bool bCold) {
    return bCold ? name + ", cold" : name;
  };
  for (const auto& [family, write] : families) {
    for (const size_t nChunk : {size_t{64} << 10, size_t{4} << 10}) {
      const std::string name =
          family + ", 1 GiB in " + std::to_string(nChunk >> 10) + " KiB chunks";
      if (!wanted(name)) continue;
      fs::remove_all(scratch);
      const size_t nItems = 1024 * kMiB / nChunk;
      const Chain chain = write(scratch / "chain", std::vector<size_t>(4, nChunk), nItems, 0);
      const double dWarmBar = nChunk >= size_t{64} << 10 ? 1.0 : 1.25;
      const double dPeakBar = 24 + 48.0 * static_cast<double>(nItems) / kMiB;
      for (const bool bCold : temperatures) {
        report(named(name, bCold), Measure(scratch, host, chain, bCold), bCold ? 0.95 : dWarmBar,
               dPeakBar);
      }
    }
    const std::string laterName = family + ", a later image of 1 GiB";
    if (!wanted(laterName)) continue;
    // 64 MiB in 64 KiB chunks, an incremental, then one that adds 102 chunks of 10 MiB, or of
    // 10 KiB, to the thousand or so that it keeps.
    const size_t nLarge = 10 * kMiB, nSmall = 10 << 10;
    const fs::path largeChain = scratch / "large", smallChain = scratch / "small";
    fs::remove_all(scratch);
    const Chain large = write(largeChain, {64 << 10, 64 << 10, nLarge}, 1024, 1);
    const Chain small = write(smallChain, {64 << 10, 64 << 10, nSmall}, 1024, 1);
    for (const bool bCold : temperatures) {
      const Figures ofLarge = Measure(scratch, host, large, bCold, 7);
      const Figures ofSmall = Measure(scratch, host, small, bCold, 7);
      // At this load a merge of a few tenths of a second varies by a fifth from run to run; a
      // cost that grew with the data would come to several times the other.
      report(named(laterName, bCold), {ofLarge.dOurs, ofSmall.dOurs, ofLarge.dPeakMiB}, 1.5, 0);
    }
  }
  const std::string otherListName = "exchange, a later full version of 1 GiB";
  if (wanted(otherListName)) {
    // 64 MiB in 16 KiB chunks and an incremental; then 4096 chunks of 256 KiB, the largest that an
    // exchange merge copies, or of 256 bytes, and two incrementals of 16 KiB chunks, the first of
    // them merged into that full version beforehand. The merged range shrinks, so the later images
    // keep their place, and the first of them is a merge's output, which ends in fill up to its
    // size limit.
    const size_t nBase = 16 << 10, nLarge = 256 << 10, nSmall = 256;
    const std::vector<size_t> largeChunks{nBase, nBase, nLarge, nBase, nBase};
    const std::vector<size_t> smallChunks{nBase, nBase, nSmall, nBase, nBase};
    fs::remove_all(scratch);
    const Chain large = ExchangeChainOf(scratch / "large", "FIFII", largeChunks, 4096, 3, host, 2);
    const Chain small = ExchangeChainOf(scratch / "small", "FIFII", smallChunks, 4096, 3, host, 2);
    for (const bool bCold : temperatures) {
      const Figures ofLarge = Measure(scratch, host, large, bCold, 7);
      const Figures ofSmall = Measure(scratch, host, small, bCold, 7);
      report(named(otherListName, bCold), {ofLarge.dOurs, ofSmall.dOurs, ofLarge.dPeakMiB}, 1.5, 0);
    }
  }
  fs::remove_all(scratch);
  return bWithin ? 0 : 1;
}
