// File-image merges end to end through the component's interface, checked by a reader that shares
// no code with the merge: the merged version and every version outside the range restore what they
// held, and a merge cut short at any file operation is put right by recovery.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ranges>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "Fenwock/Fenwock/CFenwock.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "FileBackup/mod.Glemtor/BlockFormat.h"
#include "Objects/Objects.h"
#include "Platform/Console.h"
#include "Platform/Posix/Machine.h"
#include "Utility/StringUtil.h"
#include "crypto/Crc.h"
#include "support/FileImage/BlockChain.h"
#include "support/Forgery/FieldForgery.h"
#include "support/Machine/MergeCuts.h"
#include "support/Machine/Scratch.h"
#include "support/Machine/WorkFileForgery.h"

namespace fenwock::test {
namespace {

using platform::posix::Operation;
using platform::posix::TheMachine;

struct Shape {
  const char* szName;
  const char* szTypes;  // one letter per version, oldest first
  size_t nBegin;
  size_t nEnd;
  ChainSetup setup;
  bool bStreamsAcrossFiles =
      false;  // some chunk header or payload runs from one file into the next
};

class FileMergeTest : public ::testing::Test {
 protected:
  ~FileMergeTest() override {
    if (m_spFenwock) Ignore(m_spFenwock->Uninit());
    if (!m_saved.empty()) std::filesystem::remove_all(m_saved);
    TheMachine() = {};
    unsetenv("FENWOCK_STORAGE_LIMIT");
  }

  void Build(const ChainSetup& setup, const char* szTypes) {
    m_setup = setup;
    m_folder.emplace();
    BlockChainWriter writer(std::filesystem::path(m_folder->Native()), setup);
    for (const char* p = szTypes; *p; ++p) m_stamps.push_back(writer.Add(*p));
    m_nStreamPiecesAcrossFiles = writer.StreamPiecesAcrossFiles();
    m_before = ReadChain(std::filesystem::path(m_folder->Native()), setup.nKind);
    for (const VersionContent& version : m_before) ASSERT_EQ(version.problem, "");
    setenv("FENWOCK_STORAGE_LIMIT", std::to_string(setup.nLimit).c_str(), 1);
  }

  // The task's image path lies in the chain's folder unless another folder is given. The host is
  // quiet unless m_onStep is set.
  void Start(const WString& imageDir = {}) {
    if (m_spFenwock) Ignore(m_spFenwock->Uninit());
    m_spFenwock.reset(new CFenwock);
    QX_FENWOCK_PARAM param{};
    param.nImageKind = static_cast<ImageKind>(m_setup.nKind);
    param.bQuiet = m_onStep ? 0 : 1;
    ASSERT_TRUE(param.szTaskName.Assign(u"Task"));
    ASSERT_TRUE(param.szImgPath.Assign((imageDir.empty() ? Dir() : imageDir) + u"any.tvd"));
    ASSERT_TRUE(param.szImgPassword.Assign(m_setup.password));
    ASSERT_EQ(m_spFenwock->Init(&param), kOk);
    static const _tagSenderInfo sender{};
    ASSERT_EQ(m_spFenwock->SetCallBack(&FileMergeTest::OnMessage, this, &sender), kOk);
  }

  WString Dir() const {
    return platform::FromNativePath(std::filesystem::path(m_folder->Native()).string()) + u"\\";
  }

  // A recovery in a new process refuses the folder as it is, which still needs recovery after, and
  // no file of it changed.
  void ExpectRecoveryRefusedKeepingEveryFile() {
    const std::filesystem::path folder(m_folder->Native());
    const std::map<std::string, std::string> found = FolderSnapshot(folder);
    Start();
    EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
    EXPECT_EQ(KindOf(m_spFenwock->Recovery(Dir().c_str())), Kind::InvalidData);
    EXPECT_EQ(FolderSnapshot(folder), found);
    EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
  }

  // Whether a file's name, as the library names it, is that of a file of the version with this
  // stamp.
  static bool IsNameOf(const std::string& name, uint64_t u64Stamp) {
    const std::string date = "2025" + std::to_string(1000 + (u64Stamp >> 32)).substr(2) + "01";
    return name.find("_" + date + "_") != std::string::npos;
  }

  // A file of the version with this stamp.
  WString FileOf(uint64_t u64Stamp) const {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(m_folder->Native()))) {
      if (IsNameOf(entry.path().filename().string(), u64Stamp)) {
        return platform::FromNativePath(entry.path().string());
      }
    }
    return {};
  }

  Result Merge(size_t nBegin, size_t nEnd) {
    return m_spFenwock->MergeImgList(FileOf(m_stamps[nBegin]).c_str(),
                                     FileOf(m_stamps[nEnd]).c_str(), MergeMode::Pair);
  }

  // Merges versions nBegin..nEnd and ends the merge a few file operations into the phase, as when
  // its process dies there: from then on every file operation fails, its own roll-back's included.
  Result MergeCutInPhase(int nPhase, size_t nBegin = 0, size_t nEnd = 2) {
    return MergeCutInPhase(nPhase, FileOf(m_stamps[nBegin]), FileOf(m_stamps[nEnd]));
  }

  // The same, for the range between two files of the chain.
  Result MergeCutInPhase(int nPhase, const WString& begin, const WString& end) {
    int nTrackWrites = 0;
    int nAfter = 0;
    TheMachine().faultHook = [&](Operation operation, const std::string& path) {
      if (nTrackWrites >= nPhase && ++nAfter > 3) return platform::Error::IoDevice;
      if (operation == Operation::Write && path.ends_with("QX.Track")) ++nTrackWrites;
      return platform::Error::Success;
    };
    Start();
    const Result result = m_spFenwock->MergeImgList(begin.c_str(), end.c_str(), MergeMode::Pair);
    TheMachine().faultHook = nullptr;
    return result;
  }

  // The outline of the chain after versions nBegin..nEnd were folded into one.
  std::map<uint64_t, VersionContent> Expected(size_t nBegin, size_t nEnd) const {
    std::map<uint64_t, VersionContent> expected = ByStamp(m_before);
    uint32_t nType = 0x4000;
    for (size_t i = nBegin; i <= nEnd; ++i) {
      const uint32_t n = expected[m_stamps[i]].nType;
      if (n == 0) nType = 0;
      if (n == 0x8000 && nType != 0) nType = 0x8000;
    }
    for (size_t i = nBegin; i < nEnd; ++i) expected.erase(m_stamps[i]);
    expected[m_stamps[nEnd]].nType = nType;
    return expected;
  }

  // The chain as the recovery of a merge of versions 0..2, cut in the phase, leaves it: rolled
  // back before the new files take their names, merged from then on.
  std::map<uint64_t, VersionContent> RecoveredAfterCutIn(int nPhase) const {
    return nPhase < 5 ? ByStamp(m_before) : Expected(0, 2);
  }

  // A recovery, as in a process of its own, of the folder as a cut in the phase left it: it leaves
  // the chain as RecoveredAfterCutIn says, and no work file.
  void ExpectRecoveredAfterCutIn(int nPhase) {
    Start();
    ASSERT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
    EXPECT_EQ(Now(), RecoveredAfterCutIn(nPhase));
    EXPECT_EQ(WorkFiles(), "");
  }

  std::map<uint64_t, VersionContent> Now() const {
    return ByStamp(ReadChain(std::filesystem::path(m_folder->Native()), m_setup.nKind));
  }

  // The names of what is not an image file.
  std::string WorkFiles() const {
    std::string names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(m_folder->Native()))) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".tvd") names += name + " ";
    }
    return names;
  }

  // Saves the chain as it was built beside its folder, merges versions nBegin..nEnd and returns
  // how many file operations that took; 0 when the merge failed.
  int CountedMerge(size_t nBegin, size_t nEnd) {
    SaveChain();
    int nOperations = 0;
    TheMachine().faultHook = [&](Operation, const std::string&) {
      ++nOperations;
      return platform::Error::Success;
    };
    Start();
    const Result result = Merge(nBegin, nEnd);
    TheMachine().faultHook = nullptr;
    return Failed(result) ? 0 : nOperations;
  }

  // Saves the chain as it was built beside its folder, as CountedMerge does, merges versions
  // nBegin..nEnd and returns the names of the new files that the merge made, in the order of
  // their creation.
  std::vector<std::string> NewFilesOfMerge(size_t nBegin, size_t nEnd) {
    SaveChain();
    std::vector<std::string> made;
    TheMachine().faultHook = NoteNewFiles(made);
    Start();
    EXPECT_EQ(Merge(nBegin, nEnd), kOk);
    TheMachine().faultHook = nullptr;
    return made;
  }

  // Saves the chain as it was built beside its folder, for RestoreChain.
  void SaveChain() {
    const std::filesystem::path folder(m_folder->Native());
    if (!m_saved.empty()) std::filesystem::remove_all(m_saved);  // of a chain built before
    m_saved = folder.string() + ".saved";
    std::filesystem::copy(folder, m_saved);
  }

  // The chain as SaveChain, CountedMerge or NewFilesOfMerge saved it.
  void RestoreChain() const {
    const std::filesystem::path folder(m_folder->Native());
    std::filesystem::remove_all(folder);
    std::filesystem::copy(m_saved, folder);
  }

  // An empty folder beside the chain's, named as it is but in capitals; empty when the names
  // cannot differ.
  std::filesystem::path MakeCaseTwin() const {
    const std::filesystem::path folder(m_folder->Native());
    std::string name = folder.filename().string();
    std::ranges::transform(name, name.begin(), [](char c) {
      return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    const std::filesystem::path twin = folder.parent_path() / name;
    if (twin == folder) return {};
    std::filesystem::create_directory(twin);
    return twin;
  }

  // Merges versions nBegin..nEnd of the chain as a forgery left it, and tells what went wrong: a
  // refusal that changed a name or what a version restores, or left work files, or a merge after
  // which a version that the forgery had left whole no longer restores as the merge should leave
  // it. Empty when neither.
  std::string MergeOfAForgery(size_t nBegin, size_t nEnd) {
    const std::filesystem::path folder(m_folder->Native());
    const std::map<uint64_t, VersionContent> original = ByStamp(m_before);
    const std::map<uint64_t, VersionContent> forged = Now();
    const auto wasWhole = [&](uint64_t u64Stamp) {
      return forged.contains(u64Stamp) && original.contains(u64Stamp) &&
             forged.at(u64Stamp) == original.at(u64Stamp);
    };
    const std::vector<std::string> names = FileNames(folder);
    Start();
    if (Failed(Merge(nBegin, nEnd))) {
      // A roll-back may leave other bytes where the format gives padding no meaning, and a
      // version that the forgery broke may read back broken otherwise.
      const std::map<uint64_t, VersionContent> now = Now();
      if (FileNames(folder) != names) return "refused, and changed a name";
      for (const auto& [u64Stamp, version] : forged) {
        if (wasWhole(u64Stamp) && (!now.contains(u64Stamp) || now.at(u64Stamp) != version)) {
          return "refused, and changed a version";
        }
      }
      if (!WorkFiles().empty()) return "refused, and left " + WorkFiles();
      return {};
    }
    const std::map<uint64_t, VersionContent> after = Now();
    for (const auto& [u64Stamp, expected] : Expected(nBegin, nEnd)) {
      if (!wasWhole(u64Stamp)) continue;
      if (!after.contains(u64Stamp)) return "merged, and a version is gone";
      if (after.at(u64Stamp) != expected) {
        return "merged, and a version is lost: " + after.at(u64Stamp).problem;
      }
    }
    return {};
  }

  static std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& [name, hash] : FolderSnapshot(folder)) names.push_back(name);
    return names;
  }

  // Cuts a merge of versions 0..2 of a chain of the setup with later images of both lists in each
  // phase, puts each forgery that the makers find into the work files, and recovers in a new
  // object: the recovery refuses and changes nothing, or leaves the chain merged or as it was.
  void RecoverEachForgeryAfterEachCut(const ChainSetup& setup,
                                      std::initializer_list<ForgeryMaker> makers,
                                      PhaseRange phases = kEveryPhase) {
    Build(setup, "FIIDIFI");
    const std::filesystem::path folder(m_folder->Native());
    SaveChain();
    const auto cut = [&](const PhaseCut& phaseCut) {
      RestoreChain();
      TheMachine().faultHook = EndAt(phaseCut.ends, folder);
      Start();
      const Result result = Merge(0, 2);
      TheMachine().faultHook = nullptr;
      return Failed(result) && NativeBytes(folder / "QX.Track") == std::string(1, phaseCut.nPhase);
    };
    const auto judge = [&](char) -> std::string {
      Start();
      const bool bNeeded = m_spFenwock->IsNeedRecovery(Dir().c_str()) == 1;
      const std::map<std::string, std::string> found = FolderSnapshot(folder);
      const Result recovered = bNeeded ? m_spFenwock->Recovery(Dir().c_str()) : kOk;
      if (Failed(recovered)) {
        return FolderSnapshot(folder) == found ? "" : "refused, but changed the folder";
      }
      const std::map<uint64_t, VersionContent> now = Now();
      if (now == ByStamp(m_before) || now == Expected(0, 2)) return "";
      return bNeeded ? "recovered with a version lost" : "no recovery needed, a version lost";
    };
    ForEachForgeryAfterEachCut(folder, cut, makers, judge, phases);
  }

  static int32_t OnMessage(const _tagHostMessage* pMessage, uint32_t, _tagHostReply*, uint32_t,
                           void* pContext) {
    auto* pTest = static_cast<FileMergeTest*>(pContext);
    if (pMessage->nCode == CallBackCode::StepText && pTest->m_onStep) pTest->m_onStep();
    return 0;
  }

  ChainSetup m_setup;
  std::optional<ScratchFolder> m_folder;
  std::vector<uint64_t> m_stamps;
  std::vector<VersionContent> m_before;
  size_t m_nStreamPiecesAcrossFiles = 0;
  std::filesystem::path m_saved;
  CQxInterfaceHolder<IFenwock> m_spFenwock;
  std::function<void()> m_onStep;  // called with each step text that the host gets
};

ChainSetup Chain(size_t nLimit, std::u16string password = {}, uint32_t nKind = 2,
                 uint32_t nSeed = 1, double dDrop = 0.2) {
  ChainSetup setup;
  setup.nKind = nKind;
  setup.nLimit = nLimit;
  setup.password = std::move(password);
  setup.nSeed = nSeed;
  setup.dDrop = dDrop;
  return setup;
}

ChainSetup IndexFirst(ChainSetup setup) {
  setup.bIndexFirst = true;
  return setup;
}

TEST_F(FileMergeTest, MergesKeepEveryVersionThatStays) {
  const Shape shapes[] = {
      {"full and incrementals", "FIII", 0, 2, Chain(0)},
      {"incrementals between fulls", "FIIIFI", 1, 2, Chain(0)},
      {"a differential end", "FIDIDF", 1, 3, Chain(0)},
      {"several files a version", "FIIDIFI", 0, 2, Chain(20480)},
      {"partial range, later differential", "FIIDI", 1, 2, Chain(24576)},
      {"nothing dropped moves later data up", "FIIIFII", 0, 1, Chain(16384, {}, 2, 1, 0)},
      {"enciphered", "FIIDFI", 0, 3, Chain(24576, u"pässwörd")},
      {"nonstop", "FIIDFI", 0, 2, Chain(20480, {}, 3)},
      // The later full and its incremental get new trailers behind data that stays or moves down.
      {"file index before the table", "FIIIFI", 1, 2, IndexFirst(Chain(0))},
      {"file index before the table, several files", "FIIDFI", 0, 2, IndexFirst(Chain(20480))},
      {"streams across files", "FIIDIFI", 0, 3, Chain(8192), true},
      {"enciphered streams across files", "FIIIDI", 1, 4, Chain(8192, u"key", 2, 3), true},
      {"nonstop streams across files", "FIIDI", 0, 2, Chain(8192, {}, 3, 4), true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.szName);
    m_stamps.clear();
    Build(shape.setup, shape.szTypes);
    if (shape.bStreamsAcrossFiles) {
      EXPECT_GT(m_nStreamPiecesAcrossFiles, 0U);
    }
    Start();
    ASSERT_EQ(Merge(shape.nBegin, shape.nEnd), kOk);
    EXPECT_EQ(Now(), Expected(shape.nBegin, shape.nEnd));
    EXPECT_EQ(WorkFiles(), "");
  }
}

// The chunks that a merge copies lie mostly next to each other in the old files, whatever the order
// of the table, in stretches of a few between those that later versions dropped: each stretch is
// read at once, not chunk by chunk.
TEST_F(FileMergeTest, ReadsTheChunksOfAFileManyAtATime) {
  ChainSetup setup = Chain(0);
  setup.nItems = 1000;
  setup.nItemSize = 1000;
  setup.bEvenItems = true;
  Build(setup, "FIII");
  size_t nReads = 0;
  TheMachine().faultHook = [&](Operation operation, const std::string& path) {
    if (operation == Operation::Read && path.ends_with(".tvd")) ++nReads;
    return platform::Error::Success;
  };
  Start();
  ASSERT_EQ(Merge(0, 2), kOk);
  TheMachine().faultHook = nullptr;
  EXPECT_EQ(Now(), Expected(0, 2));
  EXPECT_LT(nReads, setup.nItems / 2);
}

// A later version that lists a chunk which the merged versions' newest had dropped would point
// into data that goes: the merge refuses, and the chain stays as it was.
TEST_F(FileMergeTest, RefusesALaterVersionThatPointsAtDataThatGoes) {
  m_setup = Chain(0, {}, 2, 4, 0.5);
  m_folder.emplace();
  BlockChainWriter writer(std::filesystem::path(m_folder->Native()), m_setup);
  for (const char type : {'F', 'I', 'I'}) m_stamps.push_back(writer.Add(type));
  writer.ReviveDroppedNext();
  m_stamps.push_back(writer.Add('I'));
  m_before = ReadChain(std::filesystem::path(m_folder->Native()), m_setup.nKind);
  for (const VersionContent& version : m_before) ASSERT_EQ(version.problem, "");
  setenv("FENWOCK_STORAGE_LIMIT", "0", 1);

  Start();
  const Result result = Merge(1, 2);
  EXPECT_EQ(KindOf(result), Kind::InvalidData);
  EXPECT_EQ(Now(), ByStamp(m_before));
  EXPECT_EQ(WorkFiles(), "");
}

// A storage limit below the size of a later file that takes a new trailer leaves the merge no
// room, and the chain stays as it was.
TEST_F(FileMergeTest, AStorageLimitBelowALaterFileIsNoRoom) {
  for (const char* szLimit : {"16384", "8192"}) {
    SCOPED_TRACE(szLimit);
    m_stamps.clear();
    Build(Chain(0), "FIIFI");
    setenv("FENWOCK_STORAGE_LIMIT", szLimit, 1);
    Start();
    EXPECT_EQ(KindOf(Merge(0, 1)), Kind::NoRoom);
    EXPECT_EQ(Now(), ByStamp(m_before));
    EXPECT_EQ(WorkFiles(), "");
  }
}

TEST_F(FileMergeTest, TwoMergesOnOneInit) {
  Build(Chain(20480, {}, 2, 7), "FIIIIDI");
  Start();
  ASSERT_EQ(Merge(1, 2), kOk);
  std::map<uint64_t, VersionContent> expected = Expected(1, 2);
  m_before.clear();
  for (const auto& [u64Stamp, version] : expected) m_before.push_back(version);
  m_stamps.erase(m_stamps.begin() + 1);
  ASSERT_EQ(Merge(2, 3), kOk);
  EXPECT_EQ(Now(), Expected(2, 3));
}

// A merge that was rolled back can be tried again by its versions. That try keeps a task file
// from its first change on, as the first did, so that a process that ends in the middle of it
// leaves what a new one recovers; and a try that fails is put right within the call.
TEST_F(FileMergeTest, MergeByVersionRetriesARolledBackMergeUnderItsTaskFile) {
  Build(Chain(20480, {}, 2, 5), "FIIDI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  const auto failFrom = [&](Operation failed, const std::string& suffix, bool bForGood) {
    bool bFailed = false;
    TheMachine().faultHook = [=](Operation operation, const std::string& path) mutable {
      if (bFailed && bForGood) return platform::Error::IoDevice;
      if (bFailed || operation != failed || !path.ends_with(suffix))
        return platform::Error::Success;
      bFailed = true;
      return platform::Error::IoDevice;
    };
  };
  // The second and third versions (numbers 12 and 13) become one, an incremental version.
  const auto retry = [&] { return m_spFenwock->MergeByVersion(12, 13, MergeType::Incremental); };
  const auto firstTryFails = [&] {
    RestoreChain();
    Start();
    failFrom(Operation::Write, ".M", false);
    ASSERT_TRUE(Failed(Merge(1, 2)));
    ASSERT_EQ(Now(), ByStamp(m_before));
    ASSERT_EQ(WorkFiles(), "");
  };

  // A process that ends while the new files take their names.
  firstTryFails();
  failFrom(Operation::Move, ".M", true);
  EXPECT_TRUE(Failed(retry()));
  TheMachine().faultHook = nullptr;
  Start();
  ASSERT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
  ASSERT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
  EXPECT_EQ(Now(), Expected(1, 2));
  EXPECT_EQ(WorkFiles(), "");

  // A try that fails once, then one that succeeds; after it there is nothing left to try.
  firstTryFails();
  failFrom(Operation::Write, ".M", false);
  EXPECT_TRUE(Failed(retry()));
  EXPECT_EQ(Now(), ByStamp(m_before));
  TheMachine().faultHook = nullptr;
  EXPECT_EQ(KindOf(m_spFenwock->MergeByVersion(11, 13, MergeType::Incremental)), Kind::General);
  ASSERT_EQ(retry(), kOk);
  EXPECT_EQ(Now(), Expected(1, 2));
  EXPECT_EQ(WorkFiles(), "");
  EXPECT_EQ(KindOf(retry()), Kind::General);
  EXPECT_EQ(Now(), Expected(1, 2));

  // A merge that its own call could not put right leaves nothing to try, only a recovery.
  RestoreChain();
  Start();
  failFrom(Operation::Write, ".M", true);
  ASSERT_TRUE(Failed(Merge(1, 2)));
  TheMachine().faultHook = nullptr;
  EXPECT_EQ(KindOf(retry()), Kind::General);
  Start();
  ASSERT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
  ASSERT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
  EXPECT_EQ(Now(), ByStamp(m_before));
}

// The last file of the version with this stamp: the highest part number.
std::filesystem::path LastFileOf(const std::filesystem::path& folder, uint64_t u64Stamp) {
  const std::string date = "2025" + std::to_string(1000 + (u64Stamp >> 32)).substr(2) + "01";
  std::filesystem::path last;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find("_" + date + "_") != std::string::npos && entry.path() > last)
      last = entry.path();
  }
  return last;
}

// Changes one record of a file's trailer, or one of its stream descriptors, and seals it again: a
// forgery that no checksum shows.
void Forge(const std::filesystem::path& path,
           const std::function<void(_tagImgBlockIndex*, FbStreamDescriptor*)>& change) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  FbImageHeader header{};
  file.read(reinterpret_cast<char*>(&header), sizeof header);
  const auto nBlocks = size_t{header.nBlockIndex} + 1;
  file.seekg(0, std::ios::end);
  const auto s64Trailer = static_cast<int64_t>(file.tellg()) - TrailerSize(nBlocks);
  std::vector<char> trailer(kFbStreamDescriptorsSize + nBlocks * sizeof(_tagImgBlockIndex));
  file.seekg(s64Trailer);
  file.read(trailer.data(), static_cast<std::streamsize>(trailer.size()));
  auto* pStreams = reinterpret_cast<FbStreamDescriptor*>(trailer.data());
  auto* pRecords = reinterpret_cast<_tagImgBlockIndex*>(trailer.data() + kFbStreamDescriptorsSize);
  change(pRecords, pStreams);
  for (size_t i = 0; i < 2; ++i) SealDescriptor(pStreams[i]);
  for (size_t i = 0; i < nBlocks; ++i) SealBlockIndex(pRecords[i]);
  file.seekp(s64Trailer);
  file.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
}

// A merge acts on the records of the tails. One that says otherwise than its file's header, than
// its copy in another tail or than the file's size, or a stream outside its version, is refused
// before anything changes, and the folder stays as it was, byte for byte.
TEST_F(FileMergeTest, RefusesARecordThatItsHeadOrItsCopiesContradict) {
  constexpr size_t kEveryTail = SIZE_MAX;  // every copy alike, as a careful forger leaves them
  struct Case {
    const char* szName;
    size_t nFile;  // the version whose last file is forged, or kEveryTail
    std::function<void(_tagImgBlockIndex*, FbStreamDescriptor*)> change;
  };
  const Case cases[] = {
      {"a record's version", 2,
       [](_tagImgBlockIndex* p, FbStreamDescriptor*) { p[0].nVersion = 9; }},
      {"a record's type", 2,
       [](_tagImgBlockIndex* p, FbStreamDescriptor*) { p[1].nImgType ^= 0x8000; }},
      {"a record's stamp", 6, [](_tagImgBlockIndex* p, FbStreamDescriptor*) { ++p[3].s64Stamp; }},
      {"a length beyond the file", 6,
       [](_tagImgBlockIndex* p, FbStreamDescriptor*) { p[1].s64DataLength += int64_t{1} << 32; }},
      {"a copy that is shorter", 2,
       [](_tagImgBlockIndex* p, FbStreamDescriptor*) { p[0].s64DataLength -= 4096; }},
      {"a record's storage value", 2,
       [](_tagImgBlockIndex* p, FbStreamDescriptor*) { ++p[0].nStorageValue; }},
      {"a length that leaves a gap before the next file of its version", kEveryTail,
       [](_tagImgBlockIndex* p, FbStreamDescriptor*) { p[0].s64DataLength -= 4096; }},
      {"a stream before its version", 6,
       [](_tagImgBlockIndex*, FbStreamDescriptor* p) { p[0].s64Start -= 2 << 20; }},
      {"a stream after its version", 4,
       [](_tagImgBlockIndex*, FbStreamDescriptor* p) { p[1].s64End += 2 << 20; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szName);
    m_stamps.clear();
    Build(Chain(20480, {}, 2, 3), "FIIDIFI");
    const std::filesystem::path folder(m_folder->Native());
    for (size_t i = 0; i < m_stamps.size(); ++i) {
      if (test.nFile == i || test.nFile == kEveryTail)
        Forge(LastFileOf(folder, m_stamps[i]), test.change);
    }
    const std::map<std::string, std::string> before = FolderSnapshot(folder);
    Start();
    EXPECT_EQ(KindOf(Merge(1, 2)), Kind::InvalidData);
    EXPECT_EQ(FolderSnapshot(folder), before);
    EXPECT_EQ(WorkFiles(), "");
  }
}

// The records of a file image that a merge reads, every field but the checksum, which a forger
// sets again.
const RecordLayout kHeaderLayout{"header",
                                 sizeof(FbImageHeader),
                                 {FENWOCK_RECORD_FIELD(FbImageHeader, nMagic, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, carried4, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nFormatVersion, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, chainId, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nBlockIndex, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nVersion, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nImgType, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nMethod, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nKeyCode, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nBackupMode, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nChunkUnits, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, s64Stamp, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, s64LogicalStart, kFbGrid),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, passwordVerifier, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nStorageValue, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nFileNo, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, nBaseNo, 0),
                                  FENWOCK_RECORD_FIELD(FbImageHeader, carried92, 0)},
                                 SealedBy(&SealHeader)};

const RecordLayout kStreamLayout{"stream descriptor",
                                 sizeof(FbStreamDescriptor),
                                 {FENWOCK_RECORD_FIELD(FbStreamDescriptor, s64Length, kFbGrid),
                                  FENWOCK_RECORD_FIELD(FbStreamDescriptor, s64Start, kFbGrid),
                                  FENWOCK_RECORD_FIELD(FbStreamDescriptor, s64End, kFbGrid),
                                  FENWOCK_RECORD_FIELD(FbStreamDescriptor, zero, 0)},
                                 SealedBy(&SealDescriptor)};

const RecordLayout kBlockLayout{"block record",
                                sizeof(_tagImgBlockIndex),
                                {FENWOCK_RECORD_FIELD(_tagImgBlockIndex, s64DataLength, kFbGrid),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, s64LogicalStart, kFbGrid),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, s64Stamp, 0),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, nImgType, 0),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, nBlockIndex, 0),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, nFileNo, 0),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, nVersion, 0),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, nStorageValue, 0),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, szStorageName, 0),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, unused180, 0),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, u64DataCrc, 0),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, u64BytesWritten, 0),
                                 FENWOCK_RECORD_FIELD(_tagImgBlockIndex, zero, 0)},
                                SealedBy(&SealBlockIndex)};

const RecordLayout kAddiLayout{
    "record of additional information",
    sizeof(FbAddiRecordHeader),
    {FENWOCK_RECORD_FIELD(FbAddiRecordHeader, nMagic, 0),
     FENWOCK_RECORD_FIELD(FbAddiRecordHeader, nId, 0),
     FENWOCK_RECORD_FIELD(FbAddiRecordHeader, nStoredLength, 0),
     FENWOCK_RECORD_FIELD(FbAddiRecordHeader, nPlainLength, 0),
     FENWOCK_RECORD_FIELD(FbAddiRecordHeader, nDataCrc, 0)},
    SealedBy(+[](FbAddiRecordHeader& header) { Seal(header, &FbAddiRecordHeader::nHeaderCrc); })};

FbImageHeader HeaderOf(const std::filesystem::path& path) {
  FbImageHeader header{};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
  return header;
}

// A header, sealed again, whose magic and format make its file of no kind of image, or of the other
// kind than the rest of its chain: the merge would stop at it half-way, and the roll-back would
// write its header anew. It is refused before anything changes.
TEST_F(FileMergeTest, RefusesAFileThatItsHeaderMakesOfAnotherKind) {
  struct Case {
    const char* szName;
    uint32_t nKind;
    std::function<void(FbImageHeader&)> change;
  };
  const Case cases[] = {
      {"a later format", 2, [](FbImageHeader& h) { h.nFormatVersion = kNormalFormat + 1; }},
      {"a later nonstop format", 3,
       [](FbImageHeader& h) { h.nFormatVersion = kNonstopFormat + 1; }},
      {"no magic", 2, [](FbImageHeader& h) { h.nMagic = 0; }},
      {"a nonstop magic in a normal chain", 2, [](FbImageHeader& h) { h.nMagic = kMagicIimg; }},
      {"a normal magic in a nonstop chain", 3, [](FbImageHeader& h) { h.nMagic = kMagicHimg; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szName);
    m_stamps.clear();
    Build(Chain(20480, {}, test.nKind, 3), "FIIDIFI");
    const std::filesystem::path folder(m_folder->Native());
    // The first of the two files of the later full version, which the merge updates.
    const std::filesystem::path last = LastFileOf(folder, m_stamps[5]);
    const std::string stem = last.stem().string();
    const std::filesystem::path first =
        folder / (stem.substr(0, stem.rfind("_v")) + "_v1" + last.extension().string());
    std::fstream file(first, std::ios::binary | std::ios::in | std::ios::out);
    FbImageHeader header = HeaderOf(first);
    test.change(header);
    SealHeader(header);
    ASSERT_NE(first, last);
    file.write(reinterpret_cast<const char*>(&header), sizeof header);
    file.close();
    const std::map<std::string, std::string> before = FolderSnapshot(folder);
    Start();
    EXPECT_EQ(KindOf(Merge(3, 4)), Kind::InvalidData);
    EXPECT_EQ(FolderSnapshot(folder), before);
    EXPECT_EQ(WorkFiles(), "");
  }
}

// The sealed records that a merge of versions nBegin..nEnd reads in the files of the versions
// named: every header, with the copy at the end of a version's last file, and of each last file
// its stream descriptors and the block records of its own file, of the last file before the range
// and of the range's last file.
std::vector<SealedRecord> RecordsOf(const std::filesystem::path& folder,
                                    const std::vector<uint64_t>& stamps, size_t nBegin, size_t nEnd,
                                    const std::vector<std::pair<size_t, const char*>>& versions) {
  const auto lastBlock = [&](size_t nVersion) {
    return HeaderOf(LastFileOf(folder, stamps[nVersion])).nBlockIndex;
  };
  std::vector<SealedRecord> records;
  for (const auto& [nVersion, szRole] : versions) {
    const std::string role = std::string(szRole) + " (version " + std::to_string(nVersion) + ")";
    const std::filesystem::path last = LastFileOf(folder, stamps[nVersion]);
    const uint32_t nOwn = HeaderOf(last).nBlockIndex;
    const std::string stem = last.stem().string();
    const std::filesystem::path first =
        folder / (stem.substr(0, stem.rfind("_v")) + "_v1" + last.extension().string());
    if (first != last) {
      records.push_back({role + ", its first file's header", &kHeaderLayout, first, {0}});
    }
    records.push_back({role + ", its last file's header",
                       &kHeaderLayout,
                       last,
                       {0, -static_cast<int64_t>(kFbHeaderSize)}});
    records.push_back({role + ", its last file's first record of additional information",
                       &kAddiLayout,
                       last,
                       {static_cast<int64_t>(kFbHeaderSize)}});
    const int64_t s64Trailer = -TrailerSize(size_t{nOwn} + 1);
    for (int64_t i = 0; i < 2; ++i) {
      records.push_back({role + ", stream " + std::to_string(i),
                         &kStreamLayout,
                         last,
                         {s64Trailer + i * static_cast<int64_t>(sizeof(FbStreamDescriptor))}});
    }
    std::vector<uint32_t> blocks{nOwn};
    if (nBegin > 0 && lastBlock(nBegin - 1) < nOwn) blocks.push_back(lastBlock(nBegin - 1));
    if (lastBlock(nEnd) < nOwn) blocks.push_back(lastBlock(nEnd));
    for (const uint32_t nBlock : blocks) {
      records.push_back({role + ", the record of block " + std::to_string(nBlock),
                         &kBlockLayout,
                         last,
                         {s64Trailer + static_cast<int64_t>(kFbStreamDescriptorsSize) +
                          int64_t{nBlock} * static_cast<int64_t>(sizeof(_tagImgBlockIndex))}});
    }
  }
  return records;
}

// One wrong field in a whole, sealed record, in any file that a merge reads: the merge either
// refuses and leaves the folder as it was, or merges, and then every version that the forgery
// left whole restores as the merge should leave it. Versions 1 to 3 merge; the incremental after
// them is updated, and so are the later full version and its incremental, which keep their data.
TEST_F(FileMergeTest, OneWrongFieldInASealedRecordLosesNoVersion) {
  ChainSetup setup = Chain(8192, u"pässwörd", 2, 3);
  setup.nItems = 16;
  setup.nItemSize = 1000;
  Build(setup, "FIIIIFI");
  SaveChain();
  const std::filesystem::path folder(m_folder->Native());
  const std::vector<SealedRecord> records =
      RecordsOf(folder, m_stamps, 1, 3,
                {{0, "the full version before the range"},
                 {1, "the begin image"},
                 {2, "an image inside the range"},
                 {3, "the end image"},
                 {4, "a later image"},
                 {5, "a later full version"},
                 {6, "an image after the later full version"}});
  std::vector<std::string> faults;
  size_t nTried = 0;
  for (const Forgery& forgery : FieldForgeries(records)) {
    RestoreChain();
    forgery.apply();
    ++nTried;
    if (const std::string fault = MergeOfAForgery(1, 3); !fault.empty()) {
      faults.push_back(forgery.name + ": " + fault);
    }
  }
  EXPECT_GT(nTried, 1000U);
  EXPECT_EQ(FaultsBeyond(faults, {}), "");
}

// One wrong field in an entry of a version's table, as a writer's fault leaves it inside the
// sealed stream: the first and the last entry of each version from the range's first on.
TEST_F(FileMergeTest, OneWrongFieldInATableEntryLosesNoVersion) {
  const RecordLayout entry{"table entry",
                           sizeof(_tagFBDataIndexCheck),
                           {{"its stored length", 0, 3, 16},
                            {"its method and key code", 3, 1},
                            {"its offset", 4, 8, kFbGrid},
                            {"its carried bytes", 12, 8}},
                           {}};
  ChainSetup setup = Chain(8192, u"pässwörd", 2, 3);
  setup.nItems = 16;
  setup.nItemSize = 1000;
  std::map<size_t, std::string> tables;
  setup.forgeTable = [&](size_t nVersion, std::string& table) { tables[nVersion] = table; };
  Build(setup, "FIIIIFI");
  // From the range's first version on.
  tables.erase(0);
  const std::vector<TableForgery> changes = TableForgeries(tables, entry);
  std::vector<std::string> faults;
  for (const TableForgery& change : changes) {
    setup.forgeTable = [&](size_t nVersion, std::string& table) { change.Apply(nVersion, table); };
    m_folder.emplace();
    BlockChainWriter writer(std::filesystem::path(m_folder->Native()), setup);
    for (const char type : std::string_view("FIIIIFI")) writer.Add(type);
    if (const std::string fault = MergeOfAForgery(1, 3); !fault.empty()) {
      faults.push_back(change.name + ": " + fault);
    }
  }
  EXPECT_GT(changes.size(), 200U);
  EXPECT_EQ(FaultsBeyond(faults, {}), "");
}

// A file of the user's that takes the name of a file that the merge is about to make, a new image
// or a later image's growth, just before the merge makes it, is neither written nor deleted: the
// merge fails and rolls back around it.
TEST_F(FileMergeTest, NeverTakesOverAFileThatItDidNotMake) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  std::vector<std::string> made = NewFilesOfMerge(0, 2);
  ASSERT_GE(made.size(), 2U);
  for (std::string& name : made) name = (folder / name).string();
  // The user's file appears as the merge looks at the name, or only as it creates the file: a
  // merge that made sure of the name first and created it afterwards would take that one over.
  for (const auto& [taken, bAtCreation] : {std::pair{made.front(), false},
                                           {made.back(), false},
                                           {made.front(), true},
                                           {made.back(), true}}) {
    SCOPED_TRACE(taken + (bAtCreation ? " as it is created" : " as it is looked at"));
    RestoreChain();
    TheMachine().faultHook = [&](Operation operation, const std::string& path) {
      const bool bNow = !bAtCreation || operation == Operation::Create;
      if (path == taken && bNow && !std::filesystem::exists(taken)) {
        std::ofstream(taken, std::ios::binary) << "the user's own";
      }
      return platform::Error::Success;
    };
    Start();
    EXPECT_TRUE(Failed(Merge(0, 2)));
    TheMachine().faultHook = nullptr;
    Start();
    if (m_spFenwock->IsNeedRecovery(Dir().c_str()) == 1) {
      EXPECT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
    }
    EXPECT_EQ(NativeBytes(taken), "the user's own");
    EXPECT_EQ(Now(), ByStamp(m_before));
  }
}

// The old files stand aside as "*.T" while the merge finishes, and then go; a roll-back gives
// them their names back. A file of the user's that only bears a name like theirs is none of them,
// and keeps its name and its bytes whether the merge ends, is finished later, or is rolled back.
TEST_F(FileMergeTest, SetsAsideAndDeletesOnlyTheOldFilesOfTheMerge) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  std::string prefix;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tvd")) prefix = name.substr(0, name.find('_') + 1);
  }
  ASSERT_FALSE(prefix.empty());
  const std::filesystem::path mine = folder / (prefix + "notes.T");
  ASSERT_GT(CountedMerge(0, 2), 0);
  // Cut where old files have stepped aside and new ones are about to take their names, or where
  // the first old file has stepped aside.
  for (const char* szCut : {"", ".M", ".tvd"}) {
    SCOPED_TRACE(*szCut ? szCut : "no cut");
    RestoreChain();
    std::ofstream(mine, std::ios::binary) << "the user's own";
    size_t nMoves = 0;
    bool bEnded = false;
    TheMachine().faultHook = [&](Operation operation, const std::string& path) {
      if (*szCut && operation == Operation::Move && path.ends_with(szCut)) {
        bEnded = bEnded || ++nMoves > 1;
      }
      return bEnded ? platform::Error::IoDevice : platform::Error::Success;
    };
    Start();
    const Result merged = Merge(0, 2);
    TheMachine().faultHook = nullptr;
    EXPECT_EQ(Failed(merged), *szCut != '\0');
    Start();
    if (m_spFenwock->IsNeedRecovery(Dir().c_str()) == 1) {
      EXPECT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
    }
    EXPECT_EQ(NativeBytes(mine), "the user's own");
    EXPECT_EQ(Now(),
              *szCut == '.' && std::string(szCut) == ".tvd" ? ByStamp(m_before) : Expected(0, 2));
    std::filesystem::remove(mine);
  }
}

// A merge that ends in the middle of any phase that a recovery rolls back, as when its process
// dies, leaves the new files that it made so far. The recovery in a later process deletes those,
// and no file of the user's that only bears the name of one that the merge would have made next,
// or a name like theirs that it never got to.
TEST_F(FileMergeTest, ARecoveryInALaterProcessDeletesOnlyTheFilesThatTheMergeMade) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  const std::vector<std::string> made = NewFilesOfMerge(0, 2);
  ASSERT_GE(made.size(), 2U);

  std::vector<MergeCut> cuts = RolledBackCuts(made);
  // Once the merge's file has gone, by some other hand, a file under its name is another one.
  cuts.push_back({"phase 4, with the user's file in the place of the merge's", 4,
                  RolledBackCuts(made)[4].ends, made[0]});
  // A copy of the folder, as when it is moved to another disk before the recovery, holds the same
  // files under other identities; a file in the place of the merge's then cannot be told from it.
  std::vector<std::pair<const MergeCut*, bool>> rows;
  for (const MergeCut& cut : cuts) {
    rows.emplace_back(&cut, false);
    if (cut.userFile != made[0]) rows.emplace_back(&cut, true);
  }
  for (const auto& [pCut, bCopied] : rows) {
    const MergeCut& cut = *pCut;
    SCOPED_TRACE(std::string(cut.szName) + (bCopied ? ", in a copy of the folder" : ""));
    RestoreChain();
    TheMachine().faultHook = EndAt(cut.ends, folder);
    Start();
    ASSERT_TRUE(Failed(Merge(0, 2)));
    TheMachine().faultHook = nullptr;
    ASSERT_EQ(NativeBytes(folder / "QX.Track"), std::string(1, cut.nPhase));
    const std::filesystem::path userFile = folder / cut.userFile;
    ASSERT_TRUE(std::filesystem::exists(folder / made.front()));
    // Moved away, not deleted, so that the file system cannot give the user's file the number
    // of the merge's.
    const std::filesystem::path movedAway = folder.string() + ".moved";
    if (cut.userFile == made[0]) std::filesystem::rename(userFile, movedAway);
    ASSERT_FALSE(std::filesystem::exists(userFile));
    std::ofstream(userFile, std::ios::binary) << "the user's own";
    if (bCopied) CopyOverItself(folder);

    Start();  // as a process of its own: the merge's lists are gone with the one before
    ASSERT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
    ASSERT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
    EXPECT_EQ(NativeBytes(userFile), "the user's own");
    EXPECT_EQ(Now(), ByStamp(m_before));
    EXPECT_EQ(WorkFiles(), cut.userFile + " ");
    std::filesystem::remove(movedAway);
  }
}

// A merge that ends in the middle leaves a phase file that a fault may empty, remove or fill with
// a byte that names no phase. While the merge's journals or set-aside files are there, that is no
// stale trail: the folder needs recovery, and the recovery refuses without touching a file. With
// the phase put back, the same folder recovers.
TEST_F(FileMergeTest, APhaseFileThatCannotBeBelievedKeepsEveryFile) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  const std::filesystem::path track = folder / "QX.Track";
  struct Damage {
    const char* szName;
    std::optional<std::string> content;  // none: the file is gone
  };
  const Damage damages[] = {{"phase 0", std::string(1, '\0')},
                            {"phase 9", "\x09"},
                            {"a letter", "\x56"},
                            {"empty", ""},
                            {"missing", std::nullopt}};
  for (const int nPhase : {3, 4, 5}) {
    SCOPED_TRACE("cut in phase " + std::to_string(nPhase));
    RestoreChain();
    ASSERT_TRUE(Failed(MergeCutInPhase(nPhase)));
    ASSERT_EQ(NativeBytes(track), std::string(1, static_cast<char>(nPhase)));

    for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.szName);
      std::filesystem::remove(track);
      if (damage.content) std::ofstream(track, std::ios::binary) << *damage.content;
      ExpectRecoveryRefusedKeepingEveryFile();
    }
    std::ofstream(track, std::ios::binary) << static_cast<char>(nPhase);
    ExpectRecoveredAfterCutIn(nPhase);
  }
}

// The task file holds the ranges and the names that a recovery goes by. Gone, with its seal or
// without, while the merge's journals remain, it leaves no stale trail either: the folder needs
// recovery, and the recovery refuses without touching a file. With the task file put back, the
// same folder recovers.
TEST_F(FileMergeTest, ATaskFileThatIsGoneKeepsEveryFile) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  const std::filesystem::path task = folder / "QX.INIT";
  const std::filesystem::path seal = folder / "QX.INIT.SL";
  for (const int nPhase : {1, 3, 4, 5}) {
    SCOPED_TRACE("cut in phase " + std::to_string(nPhase));
    RestoreChain();
    ASSERT_TRUE(Failed(MergeCutInPhase(nPhase)));
    const std::string taskBytes = NativeBytes(task);
    const std::string sealBytes = NativeBytes(seal);
    for (const bool bSealToo : {false, true}) {
      SCOPED_TRACE(bSealToo ? "with its seal" : "without its seal");
      std::filesystem::remove(task);
      if (bSealToo) std::filesystem::remove(seal);
      ExpectRecoveryRefusedKeepingEveryFile();
      std::ofstream(task, std::ios::binary) << taskBytes;
      std::ofstream(seal, std::ios::binary) << sealBytes;
    }
    ExpectRecoveredAfterCutIn(nPhase);
  }
}

// The record of the merge's files is written into two files in turn, and the older one is believed
// when the newer cannot be, as after a write cut short. The newer one gone by another hand, once
// the old files had begun to step aside, would leave a record that lists none of them. Wherever
// their stepping aside is cut, with either record file gone, the recovery refuses and changes
// nothing, or it leaves the chain as it was.
TEST_F(FileMergeTest, ARecordOfTheMergesFilesThatIsBehindLosesNoVersion) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  std::string faults;
  size_t nTried = 0;
  for (int nMove = 1;; ++nMove) {
    RestoreChain();
    TheMachine().faultHook = EndAt(AtMove(4, nMove), folder);
    Start();
    const Result result = Merge(0, 2);
    TheMachine().faultHook = nullptr;
    if (!Failed(result) || NativeBytes(folder / "QX.Track") != "\x04") break;
    const std::filesystem::path cut = CopyFolderBeside(folder, ".cut");
    for (const char* szRecord : {"QX.N0", "QX.N1"}) {
      std::filesystem::remove_all(folder);
      std::filesystem::copy(cut, folder, std::filesystem::copy_options::recursive);
      const std::filesystem::path record = folder / "QXRecovery" / szRecord;
      if (!std::filesystem::exists(record)) continue;
      std::filesystem::remove(record);
      std::filesystem::remove(record.string() + ".SL");
      ++nTried;
      const std::string where =
          "cut at rename " + std::to_string(nMove) + ", " + szRecord + " gone: ";
      Start();
      const std::map<std::string, std::string> found = FolderSnapshot(folder);
      if (m_spFenwock->IsNeedRecovery(Dir().c_str()) == 1 &&
          Failed(m_spFenwock->Recovery(Dir().c_str()))) {
        if (FolderSnapshot(folder) != found) faults += where + "refused, but changed\n";
      } else if (Now() != ByStamp(m_before)) {
        faults += where + "recovered with a version lost\n";
      }
    }
    std::filesystem::remove_all(cut);
  }
  EXPECT_GT(nTried, 0U);
  EXPECT_EQ(faults, "");
}

// From phase 5 a recovery finishes the merge, and the old files, which hold the merged versions
// until the new files bear their names, go right after. A new file cut short, or with its head or
// tail damaged, after the cut would leave those versions in no file: the finish refuses and keeps
// every file, and with the new file put back it finishes.
TEST_F(FileMergeTest, AFinishKeepsTheOldFilesWhileANewFileIsDamaged) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  TheMachine().faultHook = EndAt(AtMove(5, 1), folder);
  Start();
  ASSERT_TRUE(Failed(Merge(0, 2)));
  TheMachine().faultHook = nullptr;
  ASSERT_EQ(NativeBytes(folder / "QX.Track"), "\x05");
  const std::filesystem::path cut = CopyFolderBeside(folder, ".cut");
  ForEachDamagedNewFile(folder, cut, EndsWithItsTail,
                        [this] { ExpectRecoveryRefusedKeepingEveryFile(); });
  Start();
  ASSERT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
  EXPECT_EQ(Now(), Expected(0, 2));
  EXPECT_EQ(WorkFiles(), "");
  std::filesystem::remove_all(cut);
}

// A recovery writes journals back into images, so one that was cut short, changed or replaced
// would destroy what it is meant to restore. A seal shows only that a journal is whole: a forger
// seals again, and a journal of another image or chain comes with its own seal. So each journal
// is also held against the saved records and the heads of the files, and one that is gone once
// its image's status file exists is damage too. On any disagreement the recovery refuses and
// keeps every file, and with the journal put back it recovers.
TEST_F(FileMergeTest, ARecoveryRefusesAJournalThatCannotBeBelieved) {
  // Cuts a merge of versions 0..2, or of 2..4 after a merge of 0..1, after phase 4 began and
  // returns a copy of the folder.
  const auto cutMerge = [&](uint32_t nSeed, const std::string& copy, bool bMergedBefore = false) {
    m_stamps.clear();
    Build(Chain(20480, {}, 2, nSeed), "FIIDIFI");
    const std::filesystem::path built(m_folder->Native());
    if (bMergedBefore) {
      Start();
      EXPECT_EQ(Merge(0, 1), kOk);
    }
    EXPECT_TRUE(Failed(bMergedBefore ? MergeCutInPhase(4, 2, 4) : MergeCutInPhase(4)));
    return CopyFolderBeside(built, copy);
  };
  const std::filesystem::path other = cutMerge(4, ".other");
  const std::filesystem::path earlier = cutMerge(3, ".earlier", true);
  const std::filesystem::path cut = cutMerge(3, ".cut");
  const std::filesystem::path folder(m_folder->Native());
  const std::filesystem::path work = folder / "QXRecovery";

  // The journal with the highest image number of its kind.
  const auto journal = [&](const std::string& suffix) { return FindWorkFile(work, suffix, true); };
  const int64_t kStreamFields[] = {8, 16, 72, 80};  // of both stream descriptors
  const auto moveStreamsBack =
      AddToFields({std::begin(kStreamFields), std::end(kStreamFields)}, -(int64_t{2} << 20));
  // The newest file's saved record: its data length is its first field.
  const auto lengthenNewest = AddToFields({-256}, int64_t{1} << 32);
  const std::filesystem::path lowestTail = FindWorkFile(work, ".TIL", false);
  const std::filesystem::path otherTail = FindWorkFile(other / "QXRecovery", ".TIL", true);
  const std::filesystem::path earlierTail = FindWorkFile(earlier / "QXRecovery", ".TIL", true);
  ASSERT_NE(lowestTail, journal(".TIL"));
  const JournalDamage cases[] = {
      {"a tail's streams 2 MiB back", ".TIL", moveStreamsBack},
      {"the table journal cut to half", ".IEX", CutToHalf},
      {"one byte of the index journal", ".DIR", FlipMiddleByte},
      {"the saved records cut to half", "QX.B", CutToHalf},
      {"unrelated bytes for the table journal", ".IEX", MakeUnrelated},
      {"unrelated bytes for a tail", ".TIL", MakeUnrelated},
      {"a tail's streams 2 MiB back, sealed again", ".TIL", moveStreamsBack, false, true},
      {"the table journal cut to half, sealed again", ".IEX", CutToHalf, false, true},
      {"the index journal cut to half, sealed again", ".DIR", CutToHalf, false, true},
      {"the newest saved record 4 GiB longer, sealed again", "QX.B", lengthenNewest, false, true},
      {"another image's sealed tail", ".TIL", ReplaceBy(lowestTail), false, true},
      {"another chain's sealed tail", ".TIL", ReplaceBy(otherTail), false, true},
      {"a sealed tail of a merge after another", ".TIL", ReplaceBy(earlierTail), false, true},
      {"the tail gone, with its seal", ".TIL", KeepAsIs, true},
      {"the table journal gone, with its seal", ".IEX", KeepAsIs, true},
      {"the index journal gone, with its seal", ".DIR", KeepAsIs, true},
      {"one byte of a record of the new files", "QX.N1", FlipMiddleByte},
      {"a record of the new files cut to half", "QX.N0", CutToHalf},
  };
  for (const JournalDamage& test : cases) {
    SCOPED_TRACE(test.szName);
    std::filesystem::remove_all(folder);
    std::filesystem::copy(cut, folder, std::filesystem::copy_options::recursive);
    const std::filesystem::path path = journal(test.szJournal);
    ASSERT_FALSE(path.empty());
    DamageWorkFile(path, test);
    if (test.bReseal) {
      ASSERT_EQ(SealJournal(platform::FromNativePath(path.string())), kOk);
    }
    ExpectRecoveryRefusedKeepingEveryFile();

    std::filesystem::remove_all(folder);
    std::filesystem::copy(cut, folder, std::filesystem::copy_options::recursive);
    Start();
    ASSERT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
    EXPECT_EQ(Now(), ByStamp(m_before));
    EXPECT_EQ(WorkFiles(), "");
  }
  for (const std::filesystem::path& copy : {cut, other, earlier}) std::filesystem::remove_all(copy);
}

// The plan of a rolled-back merge, with the begin image's name number and the end's date, is the
// process's: another merge object retries it as the first would have.
TEST_F(FileMergeTest, AnotherObjectRetriesTheRolledBackPlan) {
  Build(Chain(20480, {}, 2, 5), "FIIDI");
  Start();
  TheMachine().faultHook = [bFailed = false](Operation operation, const std::string& path) mutable {
    if (bFailed || operation != Operation::Write || !path.ends_with(".M")) {
      return platform::Error::Success;
    }
    bFailed = true;
    return platform::Error::IoDevice;
  };
  ASSERT_TRUE(Failed(Merge(1, 2)));
  ASSERT_EQ(Now(), ByStamp(m_before));
  TheMachine().faultHook = nullptr;

  CQxInterfaceHolder<IFenwock> spOther(new CFenwock);
  ASSERT_EQ(spOther->MergeByVersion(12, 13, MergeType::Incremental), kOk);
  EXPECT_EQ(Now(), Expected(1, 2));
  EXPECT_EQ(WorkFiles(), "");
  for (const auto& entry : std::filesystem::directory_iterator(m_folder->Native())) {
    EXPECT_EQ(entry.path().filename().string().find("_00000000_"), std::string::npos)
        << entry.path();
  }
}

// The state of a merge belongs to the process, so a call of another object in it while a merge
// runs (from the host's callback here; another thread is the same) is turned away before it
// changes anything, whichever folder it asks about: the question answers 0, the others fail as in
// a held folder, and a trail in the other folder stays. The merge ends as it would have alone.
TEST_F(FileMergeTest, ACallWhileAnotherRunsInTheProcessIsTurnedAway) {
  Build(Chain(20480, {}, 2, 5), "FIIDI");
  SaveChain();
  const ScratchFolder apart;
  const std::filesystem::path apartFolder(apart.Native());
  const WString apartDir = platform::FromNativePath(apartFolder.string()) + u"\\";
  const WString later = FileOf(m_stamps[3]);
  const WString newest = FileOf(m_stamps[4]);
  QX_FENWOCK_PARAM otherTask{};
  otherTask.nImageKind = static_cast<ImageKind>(m_setup.nKind);
  otherTask.bQuiet = 1;
  ASSERT_TRUE(otherTask.szTaskName.Assign(u"Other"));
  ASSERT_TRUE(otherTask.szImgPath.Assign(apartDir + u"any.tvd"));
  CQxInterfaceHolder<IFenwock> spOther(new CFenwock);
  struct Call {
    const char* szName;
    std::function<bool()> turnedAway;
  };
  const auto inUse = [](Result result) { return KindOf(result) == Kind::FileInUse; };
  const Call calls[] = {
      {"IsNeedRecovery here", [&] { return spOther->IsNeedRecovery(Dir().c_str()) == 0; }},
      {"IsNeedRecovery elsewhere", [&] { return spOther->IsNeedRecovery(apartDir.c_str()) == 0; }},
      {"Recovery here", [&] { return inUse(spOther->Recovery(Dir().c_str())); }},
      {"Recovery elsewhere", [&] { return inUse(spOther->Recovery(apartDir.c_str())); }},
      {"a merge of later versions",
       [&] {
         return inUse(spOther->MergeImgList(later.c_str(), newest.c_str(), MergeMode::Pair));
       }},
      {"Init", [&] { return inUse(spOther->Init(&otherTask)); }},
      {"Uninit", [&] { return inUse(spOther->Uninit()); }},
  };
  // The step texts of a merge of versions 0..2: its begin, its data, the later images, the
  // renames and its end.
  constexpr int kSteps = 5;
  for (const Call& call : calls)
    for (int nStep = 1; nStep <= kSteps; ++nStep) {
      SCOPED_TRACE(call.szName);
      SCOPED_TRACE(nStep);
      RestoreChain();
      std::ofstream(apartFolder / "QX.Track", std::ios::binary).put('\0');  // a stale trail
      int nSeen = 0;
      bool bInside = false;  // the call's own step texts come here too
      m_onStep = [&] {
        if (bInside || ++nSeen != nStep) return;
        bInside = true;
        EXPECT_TRUE(call.turnedAway());
        bInside = false;
      };
      Start();
      EXPECT_EQ(Merge(0, 2), kOk);
      m_onStep = nullptr;
      EXPECT_EQ(nSeen, kSteps);
      EXPECT_EQ(Now(), Expected(0, 2));
      EXPECT_EQ(WorkFiles(), "");
      EXPECT_TRUE(std::filesystem::exists(apartFolder / "QX.Track"));
    }
}

// A recovery is of the folder that it is given; the task keeps its own. After a recovery of
// another folder, whether anything waited there or not, a merge takes the files of the task's
// folder, and only those, as it did before.
TEST_F(FileMergeTest, ARecoveryOfAnotherFolderLeavesTheTaskItsFolder) {
  Build(Chain(20480, {}, 2, 6), "FIIDI");
  ScratchFolder apart;
  const std::filesystem::path otherFolder(apart.Native());
  ChainSetup otherSetup = m_setup;
  otherSetup.name = "Other";
  otherSetup.nChainIdByte = 0x3A;
  otherSetup.nSeed = 9;
  BlockChainWriter writer(otherFolder, otherSetup);
  std::vector<uint64_t> otherStamps;
  for (const char* p = "FIIDI"; *p; ++p) otherStamps.push_back(writer.Add(*p));
  const std::map<uint64_t, VersionContent> otherBefore =
      ByStamp(ReadChain(otherFolder, m_setup.nKind));
  const WString otherDir = platform::FromNativePath(otherFolder.string()) + u"\\";
  const auto otherFile = [&](size_t nVersion) {
    for (const auto& entry : std::filesystem::directory_iterator(otherFolder)) {
      if (IsNameOf(entry.path().filename().string(), otherStamps[nVersion])) {
        return platform::FromNativePath(entry.path().string());
      }
    }
    return WString();
  };
  const WString otherBegin = otherFile(0);
  const WString otherEnd = otherFile(2);
  ASSERT_FALSE(otherBegin.empty() || otherEnd.empty());

  Start();
  static_cast<void>(m_spFenwock->Recovery(otherDir.c_str()));
  EXPECT_EQ(
      KindOf(m_spFenwock->MergeImgList(otherBegin.c_str(), otherEnd.c_str(), MergeMode::Pair)),
      Kind::InvalidArgument);
  EXPECT_EQ(ByStamp(ReadChain(otherFolder, m_setup.nKind)), otherBefore);
  EXPECT_EQ(Now(), ByStamp(m_before));

  // A merge of the other backup waits in its folder: the recovery rolls it back with that
  // backup's task, and the next merge is still the task's own, under its own name.
  {
    CQxInterfaceHolder<IFenwock> spOther(new CFenwock);
    QX_FENWOCK_PARAM param{};
    param.nImageKind = static_cast<ImageKind>(m_setup.nKind);
    param.bQuiet = 1;
    ASSERT_TRUE(param.szTaskName.Assign(u"Other"));
    ASSERT_TRUE(param.szImgPath.Assign(otherDir + u"any.tvd"));
    ASSERT_EQ(spOther->Init(&param), kOk);
    int nTrackWrites = 0;
    int nAfter = 0;
    TheMachine().faultHook = [&](Operation operation, const std::string& path) {
      if (nTrackWrites >= 3 && ++nAfter > 3) return platform::Error::IoDevice;
      if (operation == Operation::Write && path.ends_with("QX.Track")) ++nTrackWrites;
      return platform::Error::Success;
    };
    ASSERT_TRUE(
        Failed(spOther->MergeImgList(otherBegin.c_str(), otherEnd.c_str(), MergeMode::Pair)));
    TheMachine().faultHook = nullptr;
  }
  Start();
  ASSERT_EQ(m_spFenwock->IsNeedRecovery(otherDir.c_str()), 1);
  EXPECT_EQ(m_spFenwock->Recovery(otherDir.c_str()), kOk);
  EXPECT_EQ(ByStamp(ReadChain(otherFolder, m_setup.nKind)), otherBefore);
  EXPECT_EQ(Merge(0, 2), kOk);
  EXPECT_EQ(Now(), Expected(0, 2));
  for (const auto& entry : std::filesystem::directory_iterator(m_folder->Native())) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("Task_")) << entry.path();
  }
  EXPECT_EQ(ByStamp(ReadChain(otherFolder, m_setup.nKind)), otherBefore);
  EXPECT_EQ(WorkFiles(), "");
}

// The question and the recovery are of the folder of the path given, however the path names it:
// with either separator, by a file of the folder or by the folder itself.
TEST_F(FileMergeTest, AMergeThatWaitsIsFoundByAnyNameOfItsFolder) {
  const auto withSlashes = [](WString path) {
    std::ranges::replace(path, u'\\', u'/');
    return path;
  };
  for (const bool bFile : {true, false}) {
    SCOPED_TRACE(bFile ? "a file of the folder" : "the folder");
    m_stamps.clear();
    Build(Chain(20480, {}, 2, 6), "FIIDI");
    ASSERT_TRUE(Failed(MergeCutInPhase(4)));
    const WString path = withSlashes(bFile ? FileOf(m_stamps[4]) : Dir());
    Start();
    EXPECT_EQ(m_spFenwock->IsNeedRecovery(path.c_str()), 1);
    EXPECT_EQ(m_spFenwock->Recovery(path.c_str()), kOk);
    const std::map<uint64_t, VersionContent> now = Now();
    EXPECT_TRUE(now == ByStamp(m_before) || now == Expected(0, 2));
    EXPECT_EQ(WorkFiles(), "");
  }
}

// A nonstop merge that fails is settled by its own call: backwards or forwards by where it
// stopped, leaving no task file, and the front does not take the settled merge for a failed
// recovery.
TEST_F(FileMergeTest, ANonstopMergeSettlesWithinItsCall) {
  test::ScratchFolder logs;
  struct Case {
    const char* szLabel;
    Operation operation;
    bool bMerged;  // the settle finished the merge
  };
  const Case cases[] = {
      {"new data not written", Operation::Write, false},
      {"new files not named", Operation::Move, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szLabel);
    m_stamps.clear();
    Build(Chain(20480, {}, 3, 2), "FIIDFI");
    Start();
    TheMachine().executablePath = logs / u"host";
    std::filesystem::remove(logs.Native(u"Wextal.log"));
    TheMachine().faultHook = [&, bFailed = false](Operation operation,
                                                  const std::string& path) mutable {
      if (bFailed || operation != test.operation || !path.ends_with(".M")) {
        return platform::Error::Success;
      }
      bFailed = true;
      return platform::Error::IoDevice;
    };
    ASSERT_TRUE(Failed(Merge(0, 2)));
    TheMachine().faultHook = nullptr;
    EXPECT_EQ(Now(), test.bMerged ? Expected(0, 2) : ByStamp(m_before));
    EXPECT_EQ(WorkFiles(), "");
    const std::string lines = test::ReadTextFile(logs / u"Wextal.log");
    EXPECT_EQ(lines.find("MergeRecovery Fail"), std::string::npos) << lines;
  }
}

// A file that the merge would change in place must be the folder's own: not one with other
// names, such as a hard-linked copy of the folder, nor a link to a file elsewhere, also when it
// gains another name while the merge runs. The merge refuses before it changes any of them.
TEST_F(FileMergeTest, RefusesToChangeAFileInPlaceThatIsNotTheFoldersOwn) {
  enum class Sharing { LinkedCopy, LaterImageLinked, PhaseFileLinked, LaterImageLinkedMeanwhile };
  for (const Sharing shape : {Sharing::LinkedCopy, Sharing::LaterImageLinked,
                              Sharing::PhaseFileLinked, Sharing::LaterImageLinkedMeanwhile}) {
    SCOPED_TRACE(static_cast<int>(shape));
    m_stamps.clear();
    Build(Chain(20480, {}, 2, 6), "FIIDI");
    const std::filesystem::path folder(m_folder->Native());
    test::ScratchFolder elsewhere;
    const std::filesystem::path outside(elsewhere.Native());
    switch (shape) {
      case Sharing::LinkedCopy:
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
          std::filesystem::create_hard_link(entry.path(), outside / entry.path().filename());
        }
        break;
      case Sharing::LaterImageLinked: {
        const std::filesystem::path later = platform::ToNativePath(FileOf(m_stamps[3]));
        std::filesystem::rename(later, outside / later.filename());
        std::filesystem::create_symlink(outside / later.filename(), later);
        break;
      }
      case Sharing::PhaseFileLinked:
        test::WriteTextFile(elsewhere / u"QX.Track", "kept");
        std::filesystem::create_symlink(outside / "QX.Track", folder / "QX.Track");
        break;
      case Sharing::LaterImageLinkedMeanwhile: break;
    }
    const std::string phaseFile = shape == Sharing::PhaseFileLinked ? "QX.Track " : "";
    // Once the merge has written its task file, after the check at the start.
    const std::filesystem::path later = platform::ToNativePath(FileOf(m_stamps[3]));
    const std::filesystem::path laterCopy = outside / later.filename();
    const std::string laterBytes = test::ReadTextFile(FileOf(m_stamps[3]));
    if (shape == Sharing::LaterImageLinkedMeanwhile) {
      TheMachine().faultHook = [&](Operation operation, const std::string& path) {
        if (operation == Operation::Write && path.ends_with("QX.INIT") &&
            !std::filesystem::exists(laterCopy)) {
          std::filesystem::create_hard_link(later, laterCopy);
        }
        return platform::Error::Success;
      };
    }

    Start();
    EXPECT_EQ(KindOf(Merge(1, 2)), Kind::NotSupported);
    TheMachine().faultHook = nullptr;
    if (shape == Sharing::LaterImageLinkedMeanwhile) {
      EXPECT_TRUE(test::ReadTextFile(platform::FromNativePath(laterCopy.string())) == laterBytes)
          << "the other name's file changed";
      std::filesystem::remove(laterCopy);
    }
    EXPECT_EQ(Now(), ByStamp(m_before));
    EXPECT_EQ(WorkFiles(), phaseFile);
    if (shape == Sharing::LinkedCopy) {
      EXPECT_EQ(ByStamp(ReadChain(outside, m_setup.nKind)), Now());
    }
    if (shape == Sharing::PhaseFileLinked) {
      EXPECT_EQ(test::ReadTextFile(elsewhere / u"QX.Track"), "kept");
    }
  }
}

// Where folder names keep their case, a folder named with the task's letters in another case is
// another folder, and its chain is not the task's to merge.
TEST_F(FileMergeTest, MergesNoChainOfAFolderThatDiffersOnlyInCase) {
  Build(Chain(20480, {}, 2, 6), "FIIDI");
  const std::filesystem::path twin = MakeCaseTwin();
  ASSERT_FALSE(twin.empty());
  Start(platform::FromNativePath(twin.string()) + u"\\");
  EXPECT_EQ(KindOf(Merge(0, 2)), Kind::InvalidArgument);
  EXPECT_EQ(Now(), ByStamp(m_before));
  EXPECT_EQ(WorkFiles(), "");
  EXPECT_TRUE(std::filesystem::is_empty(twin));
  std::filesystem::remove_all(twin);
}

// The task's folder may be named in more than one way: through "..", or through a link to it. A
// path that leads into the folder by any of its names is the folder's, whichever name the task
// used; one that reads like the folder's but leads into another is not, and nothing changes.
TEST_F(FileMergeTest, MergesTheTasksFolderByAnyOfItsNames) {
  struct Case {
    const char* szLabel;
    bool bInit, bBegin, bEnd;  // which of the three paths takes the other name
    bool bOwnFolder;
  };
  const Case cases[] = {
      {"the begin file by ..", false, true, false, true},
      {"the task by ..", true, false, false, true},
      {"the begin file through a link to the folder", false, true, false, true},
      {"the end file and the task through a link", true, false, true, true},
      {"through a link and .., back into the folder", false, true, true, true},
      {"reads like the folder, leads into a copy", false, true, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& test = cases[i];
    SCOPED_TRACE(test.szLabel);
    m_stamps.clear();
    Build(Chain(20480, {}, 2, 6), "FIIDI");
    const std::filesystem::path folder(m_folder->Native());
    ScratchFolder aside;
    const std::filesystem::path apart(aside.Native());
    const std::string stem = folder.filename().string();
    std::error_code error;
    std::filesystem::path other;
    switch (i) {
      case 0:
      case 1: other = folder / ".." / folder.filename(); break;
      case 2:
      case 3:
        other = apart / "link";
        std::filesystem::create_directory_symlink(folder, other, error);
        break;
      case 4: {  // a link to a folder two levels below the folder's parent, and up again
        const std::filesystem::path below = folder.parent_path() / (stem + "-deep") / "x";
        std::filesystem::create_directories(below, error);
        std::filesystem::create_directories(apart / "a", error);
        std::filesystem::create_directory_symlink(below, apart / "a" / "deep", error);
        other = apart / "a" / "deep" / ".." / ".." / folder.filename();
        break;
      }
      default:  // ".." after a link goes up from where the link leads, into the copy there
        std::filesystem::create_directories(apart / "into", error);
        std::filesystem::copy(folder, apart / folder.filename(), error);
        std::filesystem::create_directory_symlink(apart / "into",
                                                  folder.parent_path() / (stem + "-up"), error);
        other = folder.parent_path() / (stem + "-up") / ".." / folder.filename();
        break;
    }
    if (error) GTEST_SKIP() << "no links to folders can be made here: " << error.message();
    const WString otherDir = platform::FromNativePath(other.string()) + u"\\";
    const auto spelled = [&](bool bOther, size_t nVersion) {
      const WString path = FileOf(m_stamps[nVersion]);
      return bOther ? otherDir + WString(FileNameOf(path)) : path;
    };
    Start(test.bInit ? otherDir : WString());
    const WString begin = spelled(test.bBegin, 0);
    const WString end = spelled(test.bEnd, 2);
    const std::map<std::string, std::string> asideBefore = FolderSnapshot(apart);
    const Result result = m_spFenwock->MergeImgList(begin.c_str(), end.c_str(), MergeMode::Pair);
    if (test.bOwnFolder) {
      EXPECT_EQ(result, kOk);
    } else {
      EXPECT_EQ(KindOf(result), Kind::InvalidArgument);
    }
    EXPECT_TRUE(Now() == (test.bOwnFolder ? Expected(0, 2) : ByStamp(m_before)));
    EXPECT_EQ(FolderSnapshot(apart), asideBefore);
    EXPECT_EQ(WorkFiles(), "");
    std::filesystem::remove_all(folder.parent_path() / (stem + "-deep"), error);
    std::filesystem::remove(folder.parent_path() / (stem + "-up"), error);
  }
}

// Nor when that other folder holds the very files of the chain under the same names, as a copy
// made of hard links or of links to each file does: a name of the chain's folder is still not a
// name of the task's. The range ends with the newest version, so that no file is changed in
// place.
TEST_F(FileMergeTest, MergesNoChainOfAFolderThatDiffersOnlyInCaseAndSharesItsFiles) {
  for (const bool bHardLinks : {true, false}) {
    SCOPED_TRACE(bHardLinks ? "hard links" : "links");
    m_stamps.clear();
    Build(Chain(20480, {}, 2, 6), "FIIDI");
    const std::filesystem::path twin = MakeCaseTwin();
    ASSERT_FALSE(twin.empty());
    for (const auto& entry : std::filesystem::directory_iterator(m_folder->Native())) {
      const std::filesystem::path name = twin / entry.path().filename();
      if (bHardLinks) {
        std::filesystem::create_hard_link(entry.path(), name);
      } else {
        std::filesystem::create_symlink(entry.path(), name);
      }
    }
    const std::map<std::string, std::string> twinBefore = FolderSnapshot(twin);
    Start(platform::FromNativePath(twin.string()) + u"\\");
    EXPECT_EQ(KindOf(Merge(3, 4)), Kind::InvalidArgument);
    EXPECT_EQ(Now(), ByStamp(m_before));
    EXPECT_EQ(WorkFiles(), "");
    EXPECT_EQ(FolderSnapshot(twin), twinBefore);
    std::filesystem::remove_all(twin);
  }
}

// Two backups may share a folder. A pair of files of which one is the other backup's names no
// range of either chain: the merge changes neither, rather than take a version number from the
// one file and merge the other's chain by it. A pair of the chain's own merges it, and leaves the
// other backup as it was, though the other's files are numbered as the chain's are.
TEST_F(FileMergeTest, MergesNoRangeWhoseFilesAreOfTwoChains) {
  Build(Chain(20480, {}, 2, 6), "FIIDI");
  const std::filesystem::path folder(m_folder->Native());
  const WString ownFirst = FileOf(m_stamps[0]);
  const WString ownThird = FileOf(m_stamps[2]);

  // The other backup's name is another, or the same in another case: where names keep their case,
  // its files then differ from the chain's only in it.
  ASSERT_EQ(m_setup.name, "Task");
  SaveChain();
  for (const char* szOther : {"Other", "task"}) {
    const std::string prefix = std::string(szOther) + "_";
    // The other backup is written apart, so that each chain can be read back on its own.
    ScratchFolder apart;
    const std::filesystem::path apartFolder(apart.Native());
    ChainSetup otherSetup = m_setup;
    otherSetup.name = szOther;
    otherSetup.nChainIdByte = 0x3A;
    otherSetup.nSeed = 9;
    BlockChainWriter writer(apartFolder, otherSetup);
    for (const char* p = "FIIDI"; *p; ++p) static_cast<void>(writer.Add(*p));
    const std::map<uint64_t, VersionContent> otherBefore =
        ByStamp(ReadChain(apartFolder, m_setup.nKind));
    const auto otherFile = [&](size_t nVersion) {
      const std::string date = "_2025" + std::to_string(1001 + nVersion).substr(2) + "01_";
      for (const auto& entry : std::filesystem::directory_iterator(apartFolder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(date) != std::string::npos) {
          return platform::FromNativePath((folder / name).string());
        }
      }
      return WString();
    };
    const WString otherFirst = otherFile(0);
    const WString otherThird = otherFile(2);
    ASSERT_FALSE(otherFirst.empty() || otherThird.empty());
    const auto moveAll = [](const std::filesystem::path& from, const std::filesystem::path& to,
                            const std::string& namePrefix) {
      for (const auto& entry : std::filesystem::directory_iterator(from)) {
        if (entry.path().filename().string().starts_with(namePrefix)) {
          std::filesystem::rename(entry.path(), to / entry.path().filename());
        }
      }
    };

    struct Case {
      const char* szLabel;
      WString begin, end;
      Kind kind;
    };
    const Case cases[] = {
        {"begin of the other chain", otherFirst, ownThird, Kind::InvalidArgument},
        {"end of the other chain", ownFirst, otherThird, Kind::InvalidArgument},
        {"both of the chain", ownFirst, ownThird, Kind::None},
    };
    const std::filesystem::path otherSaved = CopyFolderBeside(apartFolder, ".saved");
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(test.szLabel) + ", the other backup named " + szOther);
      RestoreChain();
      std::filesystem::remove_all(apartFolder);
      std::filesystem::copy(otherSaved, apartFolder);
      moveAll(apartFolder, folder, prefix);
      Start();
      EXPECT_EQ(
          KindOf(m_spFenwock->MergeImgList(test.begin.c_str(), test.end.c_str(), MergeMode::Pair)),
          test.kind);
      moveAll(folder, apartFolder, prefix);
      EXPECT_EQ(Now(), test.kind == Kind::None ? Expected(0, 2) : ByStamp(m_before));
      EXPECT_EQ(WorkFiles(), "");
      EXPECT_EQ(ByStamp(ReadChain(apartFolder, m_setup.nKind)), otherBefore);
    }
    std::filesystem::remove_all(otherSaved);
  }
}

// A phase file whose byte is a phase, but not the one that the merge reached, must not make a
// recovery finish or roll back what the journals do not hold: it refuses and keeps every file, or
// it ends with the chain merged or untouched.
TEST_F(FileMergeTest, APhaseFileThatNamesAnotherPhaseLosesNoVersion) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  const std::filesystem::path track = folder / "QX.Track";
  for (const int nPhase : {2, 3, 4, 5}) {
    for (int nClaimed = 1; nClaimed <= 8; ++nClaimed) {
      if (nClaimed == nPhase) continue;
      SCOPED_TRACE("cut in phase " + std::to_string(nPhase) + ", phase file says " +
                   std::to_string(nClaimed));
      RestoreChain();
      ASSERT_TRUE(Failed(MergeCutInPhase(nPhase)));
      ASSERT_EQ(NativeBytes(track), std::string(1, static_cast<char>(nPhase)));
      std::ofstream(track, std::ios::binary | std::ios::trunc) << static_cast<char>(nClaimed);
      const std::map<std::string, std::string> damaged = FolderSnapshot(folder);
      Start();
      if (m_spFenwock->IsNeedRecovery(Dir().c_str()) == 1 &&
          !Failed(m_spFenwock->Recovery(Dir().c_str()))) {
        const std::map<uint64_t, VersionContent> now = Now();
        EXPECT_TRUE(now == ByStamp(m_before) || now == Expected(0, 2));
        continue;
      }
      EXPECT_EQ(FolderSnapshot(folder), damaged);
      // Once the phase file is right again, the recovery mends the chain.
      std::ofstream(track, std::ios::binary | std::ios::trunc) << static_cast<char>(nPhase);
      ExpectRecoveredAfterCutIn(nPhase);
    }
  }
}

// A merge called while another merge waits for its recovery, as by a caller that did not ask
// first: it must not take that merge's journals or files for its own.
TEST_F(FileMergeTest, AMergeOverOneThatWaitsForRecoveryLosesNoVersion) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  const std::filesystem::path track = folder / "QX.Track";
  for (const int nPhase : {1, 2, 3, 4, 5}) {
    for (const auto& [nBegin, nEnd] : {std::pair{0, 2}, std::pair{3, 4}}) {
      SCOPED_TRACE("cut in phase " + std::to_string(nPhase) + ", then a merge of " +
                   std::to_string(nBegin) + ".." + std::to_string(nEnd));
      RestoreChain();
      ASSERT_TRUE(Failed(MergeCutInPhase(nPhase)));
      ASSERT_EQ(NativeBytes(track), std::string(1, static_cast<char>(nPhase)));
      Start();
      const Result second = Merge(static_cast<size_t>(nBegin), static_cast<size_t>(nEnd));
      Start();
      if (m_spFenwock->IsNeedRecovery(Dir().c_str()) == 1) {
        EXPECT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
      }
      const std::map<uint64_t, VersionContent> now = Now();
      EXPECT_TRUE(now == ByStamp(m_before) || now == Expected(0, 2) ||
                  (!Failed(second) &&
                   now == Expected(static_cast<size_t>(nBegin), static_cast<size_t>(nEnd))))
          << "second merge: kind " << static_cast<int>(KindOf(second));
    }
  }
}

// A recovery acts on the ranges and numbers of the task file, and restores, renames and deletes
// files by the names of the name file: one changed bit there restores the wrong images, or none.
// So both are sealed, and a recovery refuses one that disagrees with its seal, keeps every file,
// and recovers once the file is whole again.
TEST_F(FileMergeTest, ARecoveryRefusesATaskOrNameFileThatDisagreesWithItsSeal) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  const std::filesystem::path track = folder / "QX.Track";
  constexpr size_t kRun = offsetof(QX_FENWOCK_INFO_SAVE, run);
  constexpr size_t kName = sizeof(_tagImgNameInfo);
  const auto flipAt = [](size_t nOffset) {
    return [=](std::string& bytes) { bytes[nOffset] = static_cast<char>(bytes[nOffset] ^ 1); };
  };
  struct Damage {
    const char* szName;
    const char* szFile;
    std::function<void(std::string&)> change;
  };
  const Damage damages[] = {
      {"the same list's flag", "QX.INIT", flipAt(kRun + offsetof(QX_FENWOCK_RUN_STATE, bSameList))},
      {"the different list's flag", "QX.INIT",
       flipAt(kRun + offsetof(QX_FENWOCK_RUN_STATE, bDiffrentList))},
      {"the different list's newest image", "QX.INIT",
       flipAt(kRun + offsetof(QX_FENWOCK_RUN_STATE, diffrentList) + offsetof(ImgNoRange, nNewest))},
      {"a name that is the next file's", "QX.IMG",
       [](std::string& bytes) {
         const size_t nPath = offsetof(_tagImgNameInfo, szPath);
         std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(2 * kName + nPath), kName - nPath,
                     bytes.begin() + static_cast<ptrdiff_t>(kName + nPath));
       }},
      {"an image number", "QX.IMG", flipAt(kName + offsetof(_tagImgNameInfo, nImgNo))},
  };
  for (const int nPhase : {3, 4}) {
    SCOPED_TRACE("cut in phase " + std::to_string(nPhase));
    RestoreChain();
    ASSERT_TRUE(Failed(MergeCutInPhase(nPhase)));
    ASSERT_EQ(NativeBytes(track), std::string(1, static_cast<char>(nPhase)));
    ASSERT_EQ(NativeBytes(folder / "QX.INIT").size(), sizeof(QX_FENWOCK_INFO_SAVE));
    ASSERT_GE(NativeBytes(folder / "QX.IMG").size(), 3 * kName);
    for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.szName);
      const std::filesystem::path file = folder / damage.szFile;
      const std::string whole = NativeBytes(file);
      std::string bytes = whole;
      damage.change(bytes);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      ExpectRecoveryRefusedKeepingEveryFile();
      std::ofstream(file, std::ios::binary | std::ios::trunc) << whole;
    }
    Start();
    ASSERT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
    EXPECT_EQ(Now(), ByStamp(m_before));
    EXPECT_EQ(WorkFiles(), "");
  }
}

// A work file may be whole and sealed and still not be the cut merge's: a twin of the folder was
// merged apart, or an earlier merge of the folder left it. Believed, it would have the recovery
// restore, rename or delete by another merge's ranges, names or files. With such a file in the
// place of the merge's own, its seal beside it, the recovery leaves the chain merged or as it
// was, or refuses and changes nothing; and once the merge's own files are back, it mends the
// chain.
TEST_F(FileMergeTest, ARecoveryActsOnNoWorkFileOfAnotherMerge) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  // A merge of the chain as it was built, ended a few operations into the phase; false when the
  // merge has no such phase.
  const auto cut = [&](char nPhase, size_t nBegin, size_t nEnd) {
    RestoreChain();
    TheMachine().faultHook = EndAt(InPhase(nPhase), folder);
    Start();
    const Result result = Merge(nBegin, nEnd);
    TheMachine().faultHook = nullptr;
    return Failed(result) && NativeBytes(folder / "QX.Track") == std::string(1, nPhase);
  };
  ForEachWorkFileOfAnotherMerge(
      folder, {0, 2}, cut,
      [&](char nPhase, const WorkFilesOfAMerge& files, const std::filesystem::path& own) {
        Start();
        const bool bNeeded = m_spFenwock->IsNeedRecovery(Dir().c_str()) == 1;
        const std::map<std::string, std::string> found = FolderSnapshot(folder);
        const Result recovered = bNeeded ? m_spFenwock->Recovery(Dir().c_str()) : kOk;
        const std::map<uint64_t, VersionContent> now = Now();
        if (!Failed(recovered)) {
          EXPECT_TRUE(now == ByStamp(m_before) || now == Expected(0, 2))
              << (bNeeded ? "recovered" : "no recovery needed");
          if (!files.bNewFilesMayStay) {
            EXPECT_EQ(WorkFiles(), "");
          }
        } else {
          EXPECT_EQ(FolderSnapshot(folder), found);
          PutWorkFilesFrom(own, folder, files.names);
          ExpectRecoveredAfterCutIn(nPhase);
        }
      });
}

// A work file of the merge may be whole and sealed and still hold a wrong value: a writer's
// fault, or a bit that flipped before it was sealed. Whatever field of whatever work file holds
// it, and wherever the merge was cut, the recovery refuses and changes nothing, or it leaves the
// chain merged or as it was.
TEST_F(FileMergeTest, ARecoveryLosesNoVersionToAWrongFieldOfTheTaskOrNameFile) {
  RecoverEachForgeryAfterEachCut(Chain(20480, {}, 2, 3),
                                 {WrongFieldsOfTheTaskFile, WrongFieldsOfTheNameFile});
}

// The same for a journal of a later image, the saved records, and the record of the merge's files:
// a roll-back writes their values back into the only copy, so each is held against what the folder
// holds independently of it before anything is written. In two halves, by the phase of the cut.
TEST_F(FileMergeTest, ARecoveryLosesNoVersionToAWrongFieldOfAJournalOrRecordInTheUpdate) {
  RecoverEachForgeryAfterEachCut(Chain(20480, {}, 2, 3),
                                 {WrongFieldsOfTheJournals, WrongFieldsOfTheFileRecord},
                                 kUpdatePhases);
}

TEST_F(FileMergeTest, ARecoveryLosesNoVersionToAWrongFieldOfAJournalOrRecordInTheSwap) {
  RecoverEachForgeryAfterEachCut(
      Chain(20480, {}, 2, 3), {WrongFieldsOfTheJournals, WrongFieldsOfTheFileRecord}, kSwapPhases);
}

// A merge that folds versions into less room leaves the next full version and those after it
// where they were, so the chain's records no longer follow on without a gap. A later merge of that
// chain, cut in any phase, is still rolled back or finished.
TEST_F(FileMergeTest, ACutMergeOfAChainWithAGapThatAnEarlierMergeLeftIsRecovered) {
  Build(Chain(20480, {}, 2, 3, 0.6), "FIIIFI");
  Start();
  ASSERT_EQ(Merge(1, 3), kOk);
  m_before = ReadChain(std::filesystem::path(m_folder->Native()), m_setup.nKind);
  // The merged version bears a name of its own.
  WString merged;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(m_folder->Native()))) {
    const std::string name = entry.path().filename().string();
    if (std::ranges::none_of(m_stamps,
                             [&](uint64_t u64Stamp) { return IsNameOf(name, u64Stamp); })) {
      merged = platform::FromNativePath(entry.path().string());
    }
  }
  ASSERT_FALSE(merged.empty());
  SaveChain();
  for (const int nPhase : {2, 3, 4, 5}) {
    SCOPED_TRACE("cut in phase " + std::to_string(nPhase));
    RestoreChain();
    ASSERT_TRUE(Failed(MergeCutInPhase(nPhase, FileOf(m_stamps[0]), merged)));
    Start();
    ASSERT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
    ASSERT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
    // Rolled back, or, once the new files took their names, finished.
    const std::map<uint64_t, VersionContent> now = Now();
    if (now.size() == m_before.size()) {
      EXPECT_EQ(now, ByStamp(m_before));
    } else {
      EXPECT_GE(nPhase, 4);
      EXPECT_EQ(now.size(), m_before.size() - 1);
      for (const auto& [u64Stamp, version] : now) EXPECT_EQ(version.problem, "");
    }
  }
}

// A merge that an earlier build cut short sealed its files without naming the merge; it is still
// recovered, but a seal of that form beside ones that name a merge is another merge's.
TEST_F(FileMergeTest, ARecoveryReadsTheEarlierFormOfTheSealsAlone) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  // The seal as the earlier builds wrote it: the record up to the merge's identity.
  constexpr size_t kEarlierSize = 32;
  constexpr size_t kSizeAt = 4;
  constexpr size_t kSealCrcAt = 24;
  const auto toEarlierForm = [](const std::filesystem::path& seal) {
    std::string bytes = NativeBytes(seal);
    bytes.resize(kEarlierSize);
    const auto nSize = static_cast<uint32_t>(kEarlierSize);
    std::memcpy(bytes.data() + kSizeAt, &nSize, sizeof nSize);
    std::memset(bytes.data() + kSealCrcAt, 0, sizeof(uint64_t));
    const uint64_t u64Crc = Crc64Of({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    std::memcpy(bytes.data() + kSealCrcAt, &u64Crc, sizeof u64Crc);
    std::ofstream(seal, std::ios::binary | std::ios::trunc) << bytes;
  };
  for (const int nPhase : {3, 5}) {
    for (const bool bTaskSealToo : {true, false}) {
      SCOPED_TRACE("cut in phase " + std::to_string(nPhase) +
                   (bTaskSealToo ? ", every seal" : ", every seal but the task file's"));
      RestoreChain();
      ASSERT_TRUE(Failed(MergeCutInPhase(nPhase)));
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const bool bTaskSeal = entry.path().filename() == "QX.INIT.SL";
        if (entry.path().extension() == ".SL" && (bTaskSealToo || !bTaskSeal)) {
          toEarlierForm(entry.path());
        }
      }
      const std::map<std::string, std::string> found = FolderSnapshot(folder);
      Start();
      EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
      const Result recovered = m_spFenwock->Recovery(Dir().c_str());
      if (bTaskSealToo) {
        ASSERT_EQ(recovered, kOk);
        EXPECT_EQ(Now(), RecoveredAfterCutIn(nPhase));
        EXPECT_EQ(WorkFiles(), "");
      } else {
        EXPECT_EQ(KindOf(recovered), Kind::InvalidData);
        EXPECT_EQ(FolderSnapshot(folder), found);
      }
    }
  }
}

// A file of the merge that goes after the cut, as by hand, while its twin still holds what it
// held: an old file of the range while the new image is whole, or a new file while the old ones
// stand aside. Rolling back without the one, or finishing without the other, would lose a version
// that the folder still holds; the recovery mends the chain without losing it, or refuses and
// changes nothing.
TEST_F(FileMergeTest, ARecoveryLosesNoVersionThatAFileOfTheMergeStillHolds) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const std::filesystem::path folder(m_folder->Native());
  SaveChain();
  using platform::posix::Operation;
  // Ends the merge at the second move of its phase, so that one file of the kind has moved.
  const auto atSecondMove = [](char nPhase) {
    return [nPhase, nMoves = 0](Operation operation, const std::string&,
                                const std::string& phase) mutable {
      return phase == std::string(1, nPhase) && operation == Operation::Move && ++nMoves > 1;
    };
  };
  struct Case {
    const char* szName;
    char nPhase;
    const char* szGone;  // the end of the names of the files that go in turn
  };
  const Case cases[] = {
      {"an old file aside, as the old files step aside", 4, ".T"},
      {"an old file at home, as the old files step aside", 4, ".tvd"},
      {"a new file, as the new files take their names", 5, ".M"},
  };
  for (const Case& test : cases) {
    RestoreChain();
    TheMachine().faultHook = EndAt(atSecondMove(test.nPhase), folder);
    Start();
    ASSERT_TRUE(Failed(Merge(0, 2)));
    TheMachine().faultHook = nullptr;
    ASSERT_EQ(NativeBytes(folder / "QX.Track"), std::string(1, test.nPhase));
    const std::filesystem::path own = CopyFolderBeside(folder, ".own");
    // Of the files of the merged range only: those of the versions 0..2 and the new image.
    std::vector<std::string> gone;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      const bool bOfRange =
          name.ends_with(".M") ||
          std::ranges::any_of(m_stamps | std::views::take(3),
                              [&](uint64_t u64Stamp) { return IsNameOf(name, u64Stamp); });
      if (name.ends_with(test.szGone) && bOfRange) gone.push_back(name);
    }
    ASSERT_FALSE(gone.empty()) << test.szName;
    for (const std::string& name : gone) {
      SCOPED_TRACE(std::string(test.szName) + ": " + name + " gone");
      std::filesystem::remove_all(folder);
      std::filesystem::copy(own, folder, std::filesystem::copy_options::recursive);
      std::filesystem::remove(folder / name);
      Start();
      EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
      const std::map<std::string, std::string> found = FolderSnapshot(folder);
      if (Failed(m_spFenwock->Recovery(Dir().c_str()))) {
        EXPECT_EQ(FolderSnapshot(folder), found);
        continue;
      }
      const std::map<uint64_t, VersionContent> now = Now();
      EXPECT_TRUE(now == ByStamp(m_before) || now == Expected(0, 2));
    }
    std::filesystem::remove_all(own);
  }
}

// Each file operation in turn is the last that the process makes; a new process recovers.
TEST_F(FileMergeTest, RecoveryAfterTheEndAtEveryFileOperation) {
  Build(Chain(20480, {}, 2, 3), "FIIDIFI");
  const int nTotal = CountedMerge(0, 2);
  const std::map<uint64_t, VersionContent> merged = Now();
  const std::map<uint64_t, VersionContent> untouched = ByStamp(m_before);
  ASSERT_EQ(merged, Expected(0, 2));
  ASSERT_GT(nTotal, 100);
  int nRecovered = 0;

  for (int nCut = 1; nCut < nTotal; ++nCut) {
    SCOPED_TRACE("cut at operation " + std::to_string(nCut));
    RestoreChain();
    int nOperations = 0;
    TheMachine().faultHook = [&](Operation, const std::string&) {
      return ++nOperations >= nCut ? platform::Error::IoDevice : platform::Error::Success;
    };
    Start();
    const bool bMerged = !Failed(Merge(0, 2));
    TheMachine().faultHook = nullptr;
    Start();
    if (m_spFenwock->IsNeedRecovery(Dir().c_str()) == 1) {
      ASSERT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
      ++nRecovered;
    }
    const std::map<uint64_t, VersionContent> now = Now();
    if (bMerged) {
      EXPECT_EQ(now, merged);
    } else {
      EXPECT_TRUE(now == merged || now == untouched);
    }
    EXPECT_EQ(WorkFiles(), "");
  }
  EXPECT_GT(nRecovered, 10) << nTotal << " operations";
}

// No recovery call comes for a nonstop chain: a merge that fails at any one file operation leaves
// the chain merged or as it was when the call returns. (A failed clean-up may leave work files.)
TEST_F(FileMergeTest, ANonstopMergeThatFailsIsSettledWithinItsCall) {
  Build(Chain(20480, {}, 3, 2), "FIIDI");
  const int nTotal = CountedMerge(0, 2);
  const std::map<uint64_t, VersionContent> merged = Now();
  const std::map<uint64_t, VersionContent> untouched = ByStamp(m_before);
  ASSERT_EQ(merged, Expected(0, 2));
  int nFailed = 0;

  for (int nCut = 1; nCut < nTotal; ++nCut) {
    SCOPED_TRACE("failed operation " + std::to_string(nCut));
    RestoreChain();
    int nOperations = 0;
    TheMachine().faultHook = [&](Operation, const std::string&) {
      return ++nOperations == nCut ? platform::Error::IoDevice : platform::Error::Success;
    };
    Start();
    const bool bMerged = !Failed(Merge(0, 2));
    TheMachine().faultHook = nullptr;
    nFailed += bMerged ? 0 : 1;
    const std::map<uint64_t, VersionContent> now = Now();
    EXPECT_TRUE(now == merged || (!bMerged && now == untouched));
  }
  EXPECT_GT(nFailed, 10) << nTotal << " operations";
}

}  // namespace
}  // namespace fenwock::test
