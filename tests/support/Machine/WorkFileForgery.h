// Work files of a merge that are whole and sealed, but hold one wrong value: a writer's fault, or a
// bit that flipped before the file was sealed. A seal says that its file was written whole, not
// that it is right; so a recovery that meets such a file must refuse and change nothing, or leave
// the chain merged or untouched. For the tests of the POSIX machine, with MergeCuts.h's cuts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/TaskFile.h"
#include "Platform/Console.h"
#include "support/Forgery/FieldForgery.h"
#include "support/Machine/MergeCuts.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {

// A merge that ends at a file operation of a phase, as when its process dies there.
struct PhaseCut {
  const char* szName;
  char nPhase;  // that the phase file holds afterwards
  CutEnds ends;
};

// Ends a merge at the file operation that is the nth of the phase.
inline CutEnds AfterOperations(char nPhase, int nOperations) {
  return [nPhase, nOperations, nAfter = 0](platform::posix::Operation, const std::string&,
                                           const std::string& phase) mutable {
    return phase == std::string(1, nPhase) && ++nAfter > nOperations;
  };
}

// Ends a merge at the nth rename of the phase, so that the renames before it are done.
inline CutEnds AtMove(char nPhase, int nMove) {
  return [nPhase, nMove, nMoves = 0](platform::posix::Operation operation, const std::string&,
                                     const std::string& phase) mutable {
    return phase == std::string(1, nPhase) && operation == platform::posix::Operation::Move &&
           ++nMoves >= nMove;
  };
}

// Every phase that leaves work files: the update of later images well under way, the old files
// partly aside, the new files about to take their names.
inline std::vector<PhaseCut> CutsOfEveryPhase() {
  return {
      {"phase 1", 1, AfterOperations(1, 3)},
      {"phase 2", 2, AfterOperations(2, 3)},
      {"phase 3", 3, AfterOperations(3, 40)},
      {"phase 4, at its second rename", 4, AtMove(4, 2)},
      {"phase 5, at its first rename", 5, AtMove(5, 1)},
      {"phase 6", 6, AfterOperations(6, 1)},
      {"phase 7", 7, AfterOperations(7, 1)},
  };
}

// The phases whose cuts a loop tries, from the first to the last: a loop over every forgery of
// every phase takes minutes, and one over the update's phases and one over the swap's take half as
// long.
struct PhaseRange {
  char nFirst;
  char nLast;
};
inline constexpr PhaseRange kEveryPhase{1, 7};
inline constexpr PhaseRange kUpdatePhases{1, 3};
inline constexpr PhaseRange kSwapPhases{4, 7};

// The folder as the library names it, with its trailing separator.
inline WString LibraryDir(const std::filesystem::path& folder) {
  return platform::FromNativePath(folder.string()) + u"\\";
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Seals the file again as the merge that this process cut short would: with its identity.
inline void Reseal(const std::filesystem::path& path) {
  ASSERT_EQ(SealJournal(platform::FromNativePath(path.string())), kOk) << path;
}

// The task file's record as the merge wrote it, unscrambled.
inline QX_FENWOCK_INFO_SAVE TaskRecordIn(const std::filesystem::path& folder) {
  QX_FENWOCK_INFO_SAVE task{};
  EXPECT_TRUE(SetImageDir(LibraryDir(folder)) && LoadMergeInfo(task));
  return task;
}

// Writes the record over the task file, scrambled as the merge scrambles it, and seals it again.
inline void WriteTaskRecord(const std::filesystem::path& folder, const QX_FENWOCK_INFO_SAVE& task) {
  const std::filesystem::path path = folder / "QX.INIT";
  std::string bytes = NativeBytes(path);
  const QX_FENWOCK_INFO_SAVE stored = TaskRecordIn(folder);
  ASSERT_EQ(bytes.size(), sizeof stored);
  // The scrambling is a mask over the bytes: what changes in the record changes in the file.
  const auto* pStored = reinterpret_cast<const uint8_t*>(&stored);
  const auto* pTask = reinterpret_cast<const uint8_t*>(&task);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ pStored[i] ^ pTask[i]);
  }
  WriteBytes(path, bytes);
  Reseal(path);
}

inline uint32_t WordAt(const std::string& bytes, size_t nOffset) {
  uint32_t n = 0;
  std::memcpy(&n, bytes.data() + nOffset, sizeof n);
  return n;
}

inline void SetWordAt(std::string& bytes, size_t nOffset, uint32_t n) {
  std::memcpy(bytes.data() + nOffset, &n, sizeof n);
}

// For a field that holds the value: none, one, the largest, one more and one less, and the values
// that other fields of its kind hold (other images' numbers, other versions).
inline std::vector<uint32_t> WrongValues(uint32_t nValue, const std::set<uint32_t>& others) {
  std::set<uint32_t> values = others;
  values.insert({0, 1, UINT32_MAX, nValue + 1, nValue - 1});
  values.erase(nValue);
  return {values.begin(), values.end()};
}

// A 32-bit field of the task record: its name and its place in the record.
struct TaskField {
  const char* szName;
  size_t nOffset;
};

// Every field of the run state, and those of the task's own that a recovery may read.
inline std::vector<TaskField> EveryFieldOfTheTaskRecord() {
  constexpr size_t kRun = offsetof(QX_FENWOCK_INFO_SAVE, run);
  constexpr size_t kParam = offsetof(QX_FENWOCK_INFO_SAVE, param);
  using Run = QX_FENWOCK_RUN_STATE;
  using Param = QX_FENWOCK_PARAM;
  constexpr size_t kOldest = offsetof(ImgNoRange, nOldest);
  constexpr size_t kNewest = offsetof(ImgNoRange, nNewest);
  return {
      {"bDeleteBefore", kRun + offsetof(Run, bDeleteBefore)},
      {"nDeleteNewestImgNo", kRun + offsetof(Run, nDeleteNewestImgNo)},
      {"nDeleteOldestImgNo", kRun + offsetof(Run, nDeleteOldestImgNo)},
      {"bSameList", kRun + offsetof(Run, bSameList)},
      {"sameList.nOldest", kRun + offsetof(Run, sameList) + kOldest},
      {"sameList.nNewest", kRun + offsetof(Run, sameList) + kNewest},
      {"bDiffrentList", kRun + offsetof(Run, bDiffrentList)},
      {"diffrentList.nOldest", kRun + offsetof(Run, diffrentList) + kOldest},
      {"diffrentList.nNewest", kRun + offsetof(Run, diffrentList) + kNewest},
      {"beginFiles.nOldest", kRun + offsetof(Run, beginFiles) + kOldest},
      {"beginFiles.nNewest", kRun + offsetof(Run, beginFiles) + kNewest},
      {"endFiles.nOldest", kRun + offsetof(Run, endFiles) + kOldest},
      {"endFiles.nNewest", kRun + offsetof(Run, endFiles) + kNewest},
      {"nBeginVersion", kRun + offsetof(Run, nBeginVersion)},
      {"nOrgBeginVersion", kRun + offsetof(Run, nOrgBeginVersion)},
      {"nEndVersion", kRun + offsetof(Run, nEndVersion)},
      {"bWorkDirExisted", kRun + offsetof(Run, bWorkDirExisted)},
      {"nMergeType", kRun + offsetof(Run, nMergeType)},
      {"the task's identity", kParam + offsetof(Param, taskId)},
      {"the task's name", kParam + offsetof(Param, szTaskName)},
      {"the backup's name", kParam + offsetof(Param, szImgNamePrefix)},
      {"the task's flags", kParam + offsetof(Param, nFlags)},
      {"the image path", kParam + offsetof(Param, szImgPath)},
      {"the image kind", kParam + offsetof(Param, nImageKind)},
      {"the quiet flag", kParam + offsetof(Param, bQuiet)},
      {"the largest file", kParam + offsetof(Param, nMaxImgFileSizeMB)},
  };
}

// Each field of the task record set to each of its wrong values.
inline std::vector<Forgery> WrongFieldsOfTheTaskFile(const std::filesystem::path& folder) {
  const QX_FENWOCK_INFO_SAVE task = TaskRecordIn(folder);
  std::string record(sizeof task, '\0');
  std::memcpy(record.data(), &task, sizeof task);
  // The numbers of the images at the ends of the task's ranges.
  std::set<uint32_t> numbers;
  for (const ImgNoRange& range :
       {task.run.sameList, task.run.diffrentList, task.run.beginFiles, task.run.endFiles}) {
    numbers.insert({range.nOldest, range.nNewest});
  }
  std::vector<Forgery> forgeries;
  // The kind of image decides which recovery runs; every kind is another value of its kind.
  std::set<uint32_t> kinds = numbers;
  for (const ImageKind kind :
       {ImageKind::File, ImageKind::NonstopFile, ImageKind::Disk, ImageKind::Exchange,
        ImageKind::ExchangeAlt, ImageKind::Email, ImageKind::Android, ImageKind::Sql}) {
    kinds.insert(static_cast<uint32_t>(kind));
  }
  for (const TaskField& field : EveryFieldOfTheTaskRecord()) {
    const bool bKind = field.nOffset == offsetof(QX_FENWOCK_INFO_SAVE, param) +
                                            offsetof(QX_FENWOCK_PARAM, nImageKind);
    for (const uint32_t nValue :
         WrongValues(WordAt(record, field.nOffset), bKind ? kinds : numbers)) {
      forgeries.push_back(
          {"QX.INIT " + std::string(field.szName) + " = " + std::to_string(nValue), [=] {
             std::string changed = record;
             SetWordAt(changed, field.nOffset, nValue);
             QX_FENWOCK_INFO_SAVE forged{};
             std::memcpy(&forged, changed.data(), sizeof forged);
             WriteTaskRecord(folder, forged);
           }});
    }
  }
  // Both flags at once: a task that says that it updated no later image at all.
  forgeries.push_back({"QX.INIT with both later lists' flags cleared", [=] {
                         QX_FENWOCK_INFO_SAVE forged = task;
                         forged.run.bSameList = 0;
                         forged.run.bDiffrentList = 0;
                         WriteTaskRecord(folder, forged);
                       }});
  return forgeries;
}

// Each number of each record of the name file set to each of its wrong values (for the image's
// number, also those of the other images), and each name set to that of the record after it.
inline std::vector<Forgery> WrongFieldsOfTheNameFile(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / "QX.IMG";
  const std::string bytes = NativeBytes(path);
  constexpr size_t kRecord = sizeof(_tagImgNameInfo);
  const size_t nRecords = bytes.size() / kRecord;
  std::set<uint32_t> numbers;
  for (size_t i = 0; i < nRecords; ++i) {
    numbers.insert(WordAt(bytes, i * kRecord + offsetof(_tagImgNameInfo, nImgNo)));
  }
  std::vector<Forgery> forgeries;
  const auto forge = [&](std::string name, std::string forged) {
    forgeries.push_back({"QX.IMG " + name, [=] {
                           WriteBytes(path, forged);
                           Reseal(path);
                         }});
  };
  for (size_t i = 0; i < nRecords; ++i) {
    const std::string record = "record " + std::to_string(i) + " ";
    for (const auto& [szField, nField, bImgNo] :
         {std::tuple{"nFileNo", offsetof(_tagImgNameInfo, nFileNo), false},
          std::tuple{"nImgNo", offsetof(_tagImgNameInfo, nImgNo), true}}) {
      const size_t nAt = i * kRecord + nField;
      for (const uint32_t nValue :
           WrongValues(WordAt(bytes, nAt), bImgNo ? numbers : std::set<uint32_t>{})) {
        std::string forged = bytes;
        SetWordAt(forged, nAt, nValue);
        forge(record + szField + " = " + std::to_string(nValue), forged);
      }
    }
    constexpr size_t kPath = offsetof(_tagImgNameInfo, szPath);
    if (i + 1 < nRecords) {
      std::string forged = bytes;
      forged.replace(i * kRecord + kPath, kRecord - kPath, bytes, (i + 1) * kRecord + kPath,
                     kRecord - kPath);
      forge(record + "name of the next record", forged);
    }
  }
  return forgeries;
}

// Each field of each record of the file set to none, one more and one less, and those that the
// extra values add to; each time sealed again.
inline std::vector<Forgery> WrongFieldsOfRecords(const std::filesystem::path& path,
                                                 size_t nRecordSize,
                                                 std::vector<RecordField> fields,
                                                 std::vector<int64_t> extra = {}) {
  const std::string bytes = NativeBytes(path);
  std::vector<Forgery> forgeries;
  if (nRecordSize == 0) return forgeries;
  for (size_t nRecord = 0; nRecord + nRecordSize <= bytes.size(); nRecord += nRecordSize) {
    for (const RecordField& field : fields) {
      const size_t nAt = nRecord + field.nOffset;
      if (field.nOffset + field.nWidth > nRecordSize) continue;
      uint64_t u64Value = 0;
      std::memcpy(&u64Value, bytes.data() + nAt, field.nWidth);
      std::set<uint64_t> wrong{0, u64Value + 1, u64Value - 1};
      for (const int64_t s64Extra : extra) wrong.insert(static_cast<uint64_t>(s64Extra));
      wrong.erase(u64Value);
      for (const uint64_t u64Wrong : wrong) {
        std::string forged = bytes;
        std::memcpy(forged.data() + nAt, &u64Wrong, field.nWidth);
        if (forged == bytes) continue;  // the same in the field's width
        forgeries.push_back({path.filename().string() + " field at " + std::to_string(nAt) + " = " +
                                 std::to_string(u64Wrong),
                             [=] {
                               WriteBytes(path, forged);
                               Reseal(path);
                             }});
      }
    }
  }
  return forgeries;
}

// One byte of the file changed, in its middle and at its start, each time sealed again.
inline std::vector<Forgery> WrongBytesOf(const std::filesystem::path& path) {
  const std::string bytes = NativeBytes(path);
  std::vector<Forgery> forgeries;
  if (bytes.empty()) return forgeries;
  for (const size_t nAt : {size_t{0}, bytes.size() / 2}) {
    std::string forged = bytes;
    forged[nAt] = static_cast<char>(forged[nAt] ^ 0x10);
    forgeries.push_back(
        {path.filename().string() + " byte " + std::to_string(nAt) + " changed", [=] {
           WriteBytes(path, forged);
           Reseal(path);
         }});
  }
  return forgeries;
}

// The work folder's files, in the order of their names; none when there is no work folder.
inline std::vector<std::filesystem::path> WorkFolderFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path work = folder / "QXRecovery";
  if (!std::filesystem::exists(work)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(work)) files.push_back(entry.path());
  std::ranges::sort(files);
  return files;
}

// One byte changed in each journal of a later image's chunks (n.IEX, n.DIR), as WrongBytesOf does.
inline std::vector<Forgery> WrongBytesOfTheChunkJournals(const std::filesystem::path& folder) {
  std::vector<Forgery> forgeries;
  for (const std::filesystem::path& path : WorkFolderFiles(folder)) {
    if (path.extension() != ".IEX" && path.extension() != ".DIR") continue;
    for (Forgery& forgery : WrongBytesOf(path)) forgeries.push_back(std::move(forgery));
  }
  return forgeries;
}

// The journals of the later images that the cut left, their status bytes, and the saved records
// and renames.
inline std::vector<Forgery> WrongFieldsOfTheJournals(const std::filesystem::path& folder) {
  std::vector<Forgery> forgeries;
  const auto add = [&](std::vector<Forgery> more) {
    for (Forgery& forgery : more) forgeries.push_back(std::move(forgery));
  };
  // A saved record of either family: length, start and stamp, then type, index or volume, file
  // number and version.
  constexpr size_t kSavedRecord = 256;
  const std::vector<RecordField> kSavedFields = {
      {"length", 0, 8}, {"start", 8, 8},        {"stamp", 16, 8},  {"type", 24, 4},
      {"index", 28, 4}, {"file number", 32, 4}, {"version", 36, 4}};
  constexpr size_t kTailFields = 32;
  for (const std::filesystem::path& path : WorkFolderFiles(folder)) {
    const std::string name = path.filename().string();
    const std::string extension = path.extension().string();
    if (name == "QX.B") add(WrongFieldsOfRecords(path, kSavedRecord, kSavedFields));
    if (name == "QX.R") {
      add(WrongFieldsOfRecords(path, sizeof(_tagRenameInfo),
                               {{"nOldImgNo", offsetof(_tagRenameInfo, nOldImgNo), 4},
                                {"nNewImgNo", offsetof(_tagRenameInfo, nNewImgNo), 4}},
                               {1, UINT32_MAX}));
    }
    if (extension == ".TIL") {
      std::vector<RecordField> words;
      for (size_t nAt = 0; nAt < 8 * kTailFields; nAt += 8) words.push_back({"word", nAt, 8});
      const size_t nSize = std::filesystem::file_size(path);
      add(WrongFieldsOfRecords(path, nSize, words, {1, INT64_MAX, 4096}));
      add(WrongBytesOf(path));
    }
    // An image's status byte, which has no seal: the steps done, and a flag.
    if (extension == ".I") {
      const std::string found = NativeBytes(path);
      for (const int nByte : {0x00, 0x01, 0x02, 0x03, 0x7F, 0x80, 0x81, 0x83, 0xFF}) {
        const std::string forged(1, static_cast<char>(nByte));
        if (forged == found) continue;
        forgeries.push_back(
            {name + " = " + std::to_string(nByte), [=] { WriteBytes(path, forged); }});
      }
    }
  }
  add(WrongBytesOfTheChunkJournals(folder));
  return forgeries;
}

// The record of the files that the merge made: each 32-bit field of its head, and of each entry
// what follows its name (whether its identity is known, its kind, its identity), set to none, one,
// the largest, and one more and one less; and each entry's name set to the next one's.
inline std::vector<Forgery> WrongFieldsOfTheFileRecord(const std::filesystem::path& folder) {
  constexpr size_t kHead = 48;
  constexpr size_t kEntry = 576;
  constexpr size_t kName = sizeof(_tagImgNameInfo);
  std::vector<Forgery> forgeries;
  for (const char* szName : {"QX.N0", "QX.N1"}) {
    const std::filesystem::path path = folder / "QXRecovery" / szName;
    if (!std::filesystem::exists(path)) continue;
    const std::string bytes = NativeBytes(path);
    const auto forge = [&](std::string name, std::string forged) {
      forgeries.push_back({std::string(szName) + " " + name, [=] {
                             WriteBytes(path, forged);
                             Reseal(path);
                           }});
    };
    std::vector<size_t> fields;
    for (size_t nAt = 0; nAt < kHead && nAt + 4 <= bytes.size(); nAt += 4) fields.push_back(nAt);
    for (size_t nEntry = kHead; nEntry + kEntry <= bytes.size(); nEntry += kEntry) {
      for (size_t nAt = nEntry + kName; nAt < nEntry + kEntry; nAt += 4) fields.push_back(nAt);
      if (nEntry + 2 * kEntry <= bytes.size()) {
        std::string forged = bytes;
        forged.replace(nEntry, kName, bytes, nEntry + kEntry, kName);
        forge("entry at " + std::to_string(nEntry) + " named as the next", forged);
      }
    }
    for (const size_t nAt : fields) {
      for (const uint32_t nValue : WrongValues(WordAt(bytes, nAt), {})) {
        std::string forged = bytes;
        SetWordAt(forged, nAt, nValue);
        forge("field at " + std::to_string(nAt) + " = " + std::to_string(nValue), forged);
      }
    }
  }
  return forgeries;
}

// Makes the folder as the merge leaves it when the cut ends it; false when the merge did not end
// in the cut's phase.
using CutBy = std::function<bool(const PhaseCut& cut)>;

// Judges the folder with the forgery in it, in the phase of the cut: what went wrong, or nothing.
using JudgeForgery = std::function<std::string(char nPhase)>;

// Finds the forgeries of a kind of work file in the folder as a cut left it.
using ForgeryMaker = std::vector<Forgery> (*)(const std::filesystem::path& folder);

// For each cut of the merge, each forgery that the makers find in the folder as the cut left it,
// on a fresh copy of that folder. The cases that go wrong are told together, one line each; those
// that a line of the open list names are known, and each of them has to show still.
inline void ForEachForgeryAfterEachCut(const std::filesystem::path& folder, const CutBy& cut,
                                       std::initializer_list<ForgeryMaker> makers,
                                       const JudgeForgery& judge, PhaseRange phases = kEveryPhase,
                                       const std::vector<std::string>& open = {}) {
  std::vector<std::string> faults;
  size_t nTried = 0;
  for (const PhaseCut& phaseCut : CutsOfEveryPhase()) {
    if (phaseCut.nPhase < phases.nFirst || phaseCut.nPhase > phases.nLast) continue;
    if (!cut(phaseCut)) continue;
    const std::filesystem::path cutFolder = CopyFolderBeside(folder, ".cut");
    std::vector<Forgery> forgeries;
    for (const ForgeryMaker maker : makers) {
      for (Forgery& forgery : maker(folder)) forgeries.push_back(std::move(forgery));
    }
    for (const Forgery& forgery : forgeries) {
      std::filesystem::remove_all(folder);
      std::filesystem::copy(cutFolder, folder, std::filesystem::copy_options::recursive);
      forgery.apply();
      ++nTried;
      const std::string problem = judge(phaseCut.nPhase);
      if (problem.empty()) continue;
      faults.push_back(std::string("cut in ") + phaseCut.szName + ", " + forgery.name + ": " +
                       problem);
    }
    std::filesystem::remove_all(cutFolder);
  }
  EXPECT_GT(nTried, 0U);
  EXPECT_EQ(FaultsBeyond(faults, open), "") << "of " << nTried << " forgeries";
}

}  // namespace fenwock::test
