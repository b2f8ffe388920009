// Merges that end in the middle, as when their process dies: from the operation that a cut names
// on, every file operation fails, the merge's own roll-back included, and the folder stays as the
// process left it. For the tests of the POSIX machine.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Posix/Machine.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {

// Notes the names of the ".M" files that a merge creates, in the order of their creation.
inline platform::posix::FaultHook NoteNewFiles(std::vector<std::string>& made) {
  return [&made](platform::posix::Operation operation, const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (operation == platform::posix::Operation::Create && name.ends_with(".M") &&
        std::ranges::find(made, name) == made.end()) {
      made.push_back(name);
    }
    return platform::Error::Success;
  };
}

// Whether the merge ends at this operation, given what the phase file holds at that moment.
using CutEnds = std::function<bool(platform::posix::Operation, const std::string& path,
                                   const std::string& phase)>;

// A merge that ends, and the name, in the image folder, of a file of the user's that appears
// after it ended.
struct MergeCut {
  const char* szName;
  char nPhase;  // that the phase file holds afterwards
  CutEnds ends;
  std::string userFile;
};

// Ends a merge a few operations into the phase.
inline CutEnds InPhase(char nPhase) {
  return [nPhase, nAfter = 0](platform::posix::Operation, const std::string&,
                              const std::string& phase) mutable {
    return phase == std::string(1, nPhase) && ++nAfter > 3;
  };
}

// Cuts in each phase that a recovery rolls back, given the new files that an uncut merge made. The
// user's file takes the name of the merge's next file, or a name like theirs that the merge never
// makes.
inline std::vector<MergeCut> RolledBackCuts(const std::vector<std::string>& made) {
  using platform::posix::Operation;
  const auto at = [](Operation operation, const std::string& name) {
    return [=](Operation now, const std::string& path, const std::string&) {
      return now == operation && path.ends_with("/" + name);
    };
  };
  const std::string unmade = made.back().substr(0, made.back().size() - 2) + "9.M";
  return {
      {"phase 1, as it creates its second file", 1, at(Operation::Create, made[1]), made[1]},
      {"phase 1, as it writes its first file", 1, at(Operation::Write, made[0]), unmade},
      {"phase 2", 2, InPhase(2), unmade},
      {"phase 3", 3, InPhase(3), unmade},
      {"phase 4", 4, InPhase(4), unmade},
  };
}

// Work files of a merge, by their names in the image folder (as PutWorkFilesFrom takes them), that
// a recovery could take for those of another merge.
struct WorkFilesOfAMerge {
  const char* szName;
  std::vector<std::string> names;
  // A whole trail of another merge names none of this merge's new files, which may stay: they hold
  // no version, and nothing tells them from a user's files of such names.
  bool bNewFilesMayStay = false;
};

// Each of a merge's work files with its seal, and its whole trail.
inline std::vector<WorkFilesOfAMerge> EveryKindOfWorkFile() {
  return {
      {"its task file", {"QX.INIT"}},
      {"its name file", {"QX.IMG"}},
      {"its saved records", {"QXRecovery/QX.B"}},
      {"its renames", {"QXRecovery/QX.R"}},
      {"its record of the new files", {"QXRecovery/QX.N0", "QXRecovery/QX.N1", "QXRecovery/QX.NW"}},
      {"the journals of its images", {"QXRecovery/#"}},
      {"its task, name and phase files and work folder",
       {"QX.INIT", "QX.IMG", "QX.Track", "QXRecovery/"},
       true},
  };
}

// Makes the folder as a merge of [nBegin, nEnd] of the chain as it was built leaves it when it ends
// a few operations into the phase; false when that merge has no such phase.
using CutMerge = std::function<bool(char nPhase, size_t nBegin, size_t nEnd)>;

// Judges the folder that holds another merge's work files of one kind in the place of the cut
// merge's own; the merge's own folder, as the cut left it, is kept in own.
using JudgeOtherWorkFiles = std::function<void(char nPhase, const WorkFilesOfAMerge& files,
                                               const std::filesystem::path& own)>;

// Cuts the merge of the range in each of phases 2 to 5, and puts in the place of each kind of its
// work files those of a merge of the same chain cut in the same phase: of versions 0..1, and of
// 3..4. Cases where the two merges leave the same files are passed over.
inline void ForEachWorkFileOfAnotherMerge(const std::filesystem::path& folder,
                                          std::pair<size_t, size_t> range, const CutMerge& cut,
                                          const JudgeOtherWorkFiles& judge) {
  for (const char nPhase : {char{2}, char{3}, char{4}, char{5}}) {
    for (const auto& [nOtherBegin, nOtherEnd] :
         {std::pair<size_t, size_t>{0, 1}, std::pair<size_t, size_t>{3, 4}}) {
      if (!cut(nPhase, nOtherBegin, nOtherEnd)) continue;
      const std::filesystem::path other = CopyFolderBeside(folder, ".other");
      for (const WorkFilesOfAMerge& files : EveryKindOfWorkFile()) {
        SCOPED_TRACE("cut in phase " + std::to_string(nPhase) + ", with " + files.szName +
                     " of a merge of " + std::to_string(nOtherBegin) + ".." +
                     std::to_string(nOtherEnd));
        ASSERT_TRUE(cut(nPhase, range.first, range.second));
        const std::filesystem::path own = CopyFolderBeside(folder, ".own");
        PutWorkFilesFrom(other, folder, files.names);
        if (FolderSnapshot(folder) != FolderSnapshot(own)) judge(nPhase, files, own);
        std::filesystem::remove_all(own);
      }
      std::filesystem::remove_all(other);
    }
  }
}

// Fails every operation from the cut on.
inline platform::posix::FaultHook EndAt(CutEnds ends, const std::filesystem::path& folder) {
  return [ends = std::move(ends), folder, bEnded = false](platform::posix::Operation operation,
                                                          const std::string& path) mutable {
    bEnded = bEnded || ends(operation, path, NativeBytes(folder / "QX.Track"));
    return bEnded ? platform::Error::IoDevice : platform::Error::Success;
  };
}

// What can happen to a file that a cut left: cut short, emptied, or its first or last byte
// changed.
struct FileDamage {
  const char* szName;
  std::function<void(std::string&)> apply;
  bool bLastByte = false;  // only the last byte changes
};

inline std::vector<FileDamage> FileDamages() {
  const auto flip = [](char& c) { c = static_cast<char>(c ^ 0x5A); };
  return {{"cut to half", CutToHalf},
          {"cut by one byte", [](std::string& bytes) { bytes.pop_back(); }},
          {"emptied", [](std::string& bytes) { bytes.clear(); }},
          {"its first byte changed", [=](std::string& bytes) { flip(bytes.front()); }},
          {"its last byte changed", [=](std::string& bytes) { flip(bytes.back()); }, true}};
}

// A file before the new image's last one ends with padding, which nothing reads; the last one ends
// with its tail, so a change of its last byte is damage too.
inline bool EndsWithItsTail(const std::filesystem::path& name, const std::filesystem::path& last,
                            const FileDamage& damage) {
  return !damage.bLastByte || name == last;
}

// For each new (".M") file that the cut folder holds, by name, and each damage that `applies`
// takes for it: the folder as the cut left it, with that file damaged, then the judge. The folder
// is as the cut left it again at the end.
inline void ForEachDamagedNewFile(
    const std::filesystem::path& folder, const std::filesystem::path& cut,
    const std::function<bool(const std::filesystem::path& name, const std::filesystem::path& last,
                             const FileDamage&)>& applies,
    const std::function<void()>& judge) {
  std::vector<std::filesystem::path> newFiles;
  for (const auto& entry : std::filesystem::directory_iterator(cut)) {
    if (entry.path().extension() == ".M") newFiles.push_back(entry.path().filename());
  }
  ASSERT_FALSE(newFiles.empty());
  std::ranges::sort(newFiles);
  const auto restore = [&] {
    std::filesystem::remove_all(folder);
    std::filesystem::copy(cut, folder, std::filesystem::copy_options::recursive);
  };
  for (const std::filesystem::path& name : newFiles) {
    for (const FileDamage& damage : FileDamages()) {
      if (!applies(name, newFiles.back(), damage)) continue;
      SCOPED_TRACE(name.string() + " " + damage.szName);
      restore();
      std::string bytes = NativeBytes(folder / name);
      damage.apply(bytes);
      std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
      judge();
    }
  }
  restore();
}

// Copies the folder over itself, as a move to another disk would: the same files under other
// identities.
inline void CopyOverItself(const std::filesystem::path& folder) {
  const std::filesystem::path copy = folder.string() + ".copy";
  std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(folder);
  std::filesystem::rename(copy, folder);
}

}  // namespace fenwock::test
