// Merges of exchange chains, read back with a reader of the tests' own: every version outside the
// range and the range's newest restore what they did, and nothing of the merge stays behind.
#include <atomic>

#include "DBMergeFixture.h"
#include "Platform/Console.h"

namespace fenwock::test {
namespace {

ExchSetup ChainSetup(uint8_t nMethod, uint8_t nLevel, int64_t s64Limit, uint32_t nKind = 8) {
  ExchSetup setup;
  setup.nKind = nKind;
  setup.nMethod = nMethod;
  setup.nLevel = nLevel;
  setup.password = nLevel ? u"pässwörd" : u"";
  setup.s64Limit = s64Limit;
  return setup;
}

// The work files of the merge that are left, or nothing. The task and name files are the front's.
std::string LeftWork(const std::vector<std::string>& names) {
  std::string left;
  for (const std::string& name : names) {
    const bool bFront = name == "QX.IMG" || name == "QX.INIT";
    if ((name.starts_with("QX") && !bFront) || name.ends_with(".M") || name.ends_with(".T")) {
      left += name + " ";
    }
  }
  return left;
}

// Types 2, 3 and 4; later images of the same list and of the different list; dictionaries that
// grow or shrink as their offsets move; volume files small enough that areas and tails cross their
// ends; every method and key length.
const ChainCase kCases[] = {
    {"FIII", 1, 2, ChainSetup(0, 0, 0)},           {"FIIIDI", 1, 3, ChainSetup(1, 0, 24576)},
    {"FIIFII", 0, 2, ChainSetup(3, 1, 24576, 12)}, {"FIDIDI", 1, 3, ChainSetup(5, 2, 0, 17)},
    {"FDIgDF", 1, 2, ChainSetup(6, 3, 28672, 18)}, {"FIgIFIgI", 2, 5, ChainSetup(8, 0, 24576, 9)},
    {"FIIFIDD", 0, 3, ChainSetup(9, 1, 32768)},    {"FDDIIF", 2, 4, ChainSetup(1, 3, 20480)},
};

TEST_F(DBMergeTest, MergedChainsRestoreWhatTheyHeld) {
  for (const ChainCase& chainCase : kCases) {
    SCOPED_TRACE(chainCase.szShape);
    Build(chainCase);
    ASSERT_EQ(Merge(), kOk);
    EXPECT_EQ(Contents(), Expected());
    EXPECT_EQ(LeftWork(FileNames()), "");
  }
}

// The chunks that a merge copies lie mostly next to each other in the old files, whatever the order
// of the dictionary: they are read many at a time, not one by one.
TEST_F(DBMergeTest, ReadsTheChunksOfAFileManyAtATime) {
  ExchSetup setup = ChainSetup(0, 0, 0);
  setup.nItems = 1000;
  setup.nItemSize = 1000;
  setup.bEvenItems = true;
  Build({"FIII", 0, 2, setup});
  size_t nReads = 0;
  platform::posix::TheMachine().faultHook = [&](platform::posix::Operation operation,
                                                const std::string& native) {
    if (operation == platform::posix::Operation::Read && native.ends_with(".tvd")) ++nReads;
    return platform::Error::Success;
  };
  ASSERT_EQ(Merge(), kOk);
  platform::posix::TheMachine().faultHook = nullptr;
  EXPECT_EQ(Contents(), Expected());
  EXPECT_LT(nReads, setup.nItems / 4);
}

TEST_F(DBMergeTest, TwoMergesOnOneInit) {
  Build({"FIIIIDI", 3, 5, ChainSetup(1, 0, 24576)});
  ASSERT_EQ(Merge(), kOk);
  const std::map<int64_t, std::string> afterFirst = Expected();
  m_before = m_chain->Read();
  m_case.nBegin = 1;
  m_case.nEnd = 2;
  const WString begin = platform::FromNativePath(m_chain->FilesOf(1).front().string());
  const WString end = platform::FromNativePath(m_chain->FilesOf(2).back().string());
  ASSERT_EQ(m_spFenwock->MergeImgList(begin.c_str(), end.c_str(), MergeMode::Pair), kOk);
  std::map<int64_t, std::string> expected = afterFirst;
  expected.erase(m_chain->StampOf(1));
  EXPECT_EQ(Contents(), expected);
  EXPECT_EQ(LeftWork(FileNames()), "");
}

// Files of later images that are larger than the storage now allows: a rewrite that has to leave
// such a file for the next one cuts it where its metadata began, never before.
TEST_F(DBMergeTest, AStorageLimitBelowTheFilesKeepsEveryByte) {
  ExchSetup setup = ChainSetup(8, 3, 0, 12);
  setup.nItems = 40;
  setup.nItemSize = 2000;
  setup.nNodeSize = 9000;
  setup.bEndMarker = true;
  m_s64MergeLimit = 40960;
  Build({"FIIII", 1, 2, setup});
  ASSERT_EQ(Merge(), kOk);
  EXPECT_EQ(Contents(), Expected());
}

// A full disk under the new image's files or a journal is put to the host when prompts are allowed,
// and the merge goes on where it stopped; a quiet merge fails and leaves the chain as it was.
TEST_F(DBMergeTest, AFullDiskIsOfferedForARetryUnlessQuiet) {
  for (const bool bPrompts : {true, false}) {
    SCOPED_TRACE(bPrompts);
    Build({"FIIIDI", 1, 3, ChainSetup(1, 1, 24576)});
    m_bPrompts = bPrompts;
    Asked() = 0;
    int nFull = 2;     // under the new image's files
    int nJournal = 1;  // under the journal of a later image's tail
    platform::posix::TheMachine().faultHook = [&](platform::posix::Operation operation,
                                                  const std::string& native) {
      if (operation != platform::posix::Operation::Write) return platform::Error::Success;
      const bool bFull =
          (native.ends_with(".M") && nFull-- > 0) || (native.ends_with(".TIL") && nJournal-- > 0);
      return bFull ? platform::Error::DiskFull : platform::Error::Success;
    };
    const Result merged = Merge();
    platform::posix::TheMachine().faultHook = nullptr;
    if (bPrompts) {
      ASSERT_EQ(merged, kOk);
      EXPECT_EQ(Asked(), 3);
      EXPECT_EQ(Contents(), Expected());
    } else {
      EXPECT_EQ(KindOf(merged), Kind::NoRoom);
      ASSERT_EQ(Recover(), kOk);
      std::map<int64_t, std::string> untouched;
      for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
      EXPECT_EQ(Contents(), untouched);
      EXPECT_EQ(FileNames(), m_namesBefore);
    }
    EXPECT_EQ(LeftWork(FileNames()), "");
  }
}

// A version without a dictionary can be neither merged nor rewritten to follow a merge: such a
// merge fails and leaves the chain as it was. One that only passes it by goes ahead.
TEST_F(DBMergeTest, AVersionOfTheOlderLayoutIsMergedAroundOrRefused) {
  struct Case {
    size_t nNodeOnly;
    size_t nBegin;
    size_t nEnd;
    bool bMerges;
  };
  for (const Case test : {Case{1, 2, 3, true}, Case{3, 1, 2, false}, Case{2, 1, 2, false}}) {
    SCOPED_TRACE(test.nNodeOnly);
    ExchSetup setup = ChainSetup(1, 0, 24576);
    setup.nNodeOnlyVersion = test.nNodeOnly;
    Build({"FIIII", test.nBegin, test.nEnd, setup});
    ASSERT_EQ(Merge() == kOk, test.bMerges);
    if (test.bMerges) {
      EXPECT_EQ(Contents(), Expected());
      continue;
    }
    std::map<int64_t, std::string> untouched;
    for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
    EXPECT_EQ(Contents(), untouched);
    EXPECT_EQ(FileNames(), m_namesBefore);
  }
}

// A journal whose size cannot be read fails the roll-back instead of restoring nothing from it; the
// next roll-back then restores the chain.
TEST_F(DBMergeTest, ARollBackThatCannotSizeAJournalFailsAndCanBeRepeated) {
  using platform::posix::Operation;
  Build({"FIIgIDI", 1, 2, ChainSetup(1, 1, 24576)});
  bool bJournalled = false;
  int nImageWrites = 0;
  platform::posix::TheMachine().faultHook = [&](Operation operation, const std::string& native) {
    if (operation == Operation::Write && native.ends_with(".I")) bJournalled = true;
    if (bJournalled && operation == Operation::Write && native.ends_with(".tvd")) ++nImageWrites;
    return nImageWrites > 2 ? platform::Error::IoDevice : platform::Error::Success;
  };
  ASSERT_NE(Merge(), kOk);
  ASSERT_TRUE(bJournalled);
  int nQueries = 0;
  platform::posix::TheMachine().faultHook = [&](Operation operation, const std::string& native) {
    const bool bSize = operation == Operation::Query && native.ends_with(".IEX") && ++nQueries == 2;
    return bSize ? platform::Error::IoDevice : platform::Error::Success;
  };
  EXPECT_NE(Recover(), kOk);
  platform::posix::TheMachine().faultHook = nullptr;
  ASSERT_EQ(Recover(), kOk);
  std::map<int64_t, std::string> untouched;
  for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
  EXPECT_EQ(Contents(), untouched);
  EXPECT_EQ(FileNames(), m_namesBefore);
}

// The merge ends at each file operation in turn, as when the process dies there; recovery then
// leaves the chain merged or as it was, names and all.
TEST_F(DBMergeTest, EndingAtAnyFileOperationLosesNothing) {
  const ChainCase chainCase{"FIIgIDI", 1, 2, ChainSetup(1, 1, 24576)};
  size_t nOperations = 0;
  {
    Build(chainCase);
    platform::posix::TheMachine().faultHook = [&](platform::posix::Operation, const std::string&) {
      ++nOperations;
      return platform::Error::Success;
    };
    ASSERT_EQ(Merge(), kOk);
    platform::posix::TheMachine().faultHook = nullptr;
  }
  ASSERT_GT(nOperations, 20U);
  for (size_t nEnd = 0; nEnd < nOperations; ++nEnd) {
    SCOPED_TRACE(nEnd);
    Build(chainCase);
    size_t nCount = 0;
    platform::posix::TheMachine().faultHook = [&](platform::posix::Operation, const std::string&) {
      return nCount++ < nEnd ? platform::Error::Success : platform::Error::IoDevice;
    };
    const Result merged = Merge();
    platform::posix::TheMachine().faultHook = nullptr;
    ASSERT_EQ(Recover(), kOk);
    const std::map<int64_t, std::string> contents = Contents();
    if (merged == kOk || contents == Expected()) {
      EXPECT_EQ(contents, Expected());
    } else {
      std::map<int64_t, std::string> untouched;
      for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
      EXPECT_EQ(contents, untouched);
      EXPECT_EQ(FileNames(), m_namesBefore);
    }
    EXPECT_EQ(LeftWork(FileNames()), "");
  }
}

}  // namespace
}  // namespace fenwock::test
