// Merges of exchange chains, read back with a reader of the tests' own: every version outside the
// range and the range's newest restore what they did, and nothing of the merge stays behind.
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <utility>

#include "ExchangeBackup/ImageProc/ExchFormat.h"

#include "DBMergeFixture.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Platform/Console.h"
#include "support/Forgery/FieldForgery.h"
#include "support/Machine/MergeCuts.h"
#include "support/Machine/WorkFileForgery.h"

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

}  // namespace

std::string DBMergeTest::MergeOfAForgery() {
  const std::map<int64_t, std::string> forged = Contents();
  const auto wasWhole = [&](int64_t s64Stamp) {
    return forged.contains(s64Stamp) && m_before.contains(s64Stamp) &&
           forged.at(s64Stamp) == m_before.at(s64Stamp).content;
  };
  const std::vector<std::string> names = FileNames();
  if (Failed(Merge())) {
    // A roll-back may leave other bytes where the format gives padding no meaning, and a version
    // that the forgery broke may read back broken otherwise.
    const std::map<int64_t, std::string> now = Contents();
    if (FileNames() != names) return "refused, and changed a name";
    for (const auto& [s64Stamp, content] : forged) {
      if (wasWhole(s64Stamp) && (!now.contains(s64Stamp) || now.at(s64Stamp) != content)) {
        return "refused, and changed a version";
      }
    }
    const std::string left = LeftWork(FileNames());
    return left.empty() ? std::string() : "refused, and left " + left;
  }
  const std::map<int64_t, std::string> after = Contents();
  for (const auto& [s64Stamp, expected] : Expected()) {
    if (!wasWhole(s64Stamp)) continue;
    if (!after.contains(s64Stamp)) return "merged, and a version is gone";
    if (after.at(s64Stamp) != expected) {
      const std::string& now = after.at(s64Stamp);
      return "merged, and a version is lost: " +
             (now.starts_with('!') ? now : "its content differs");
    }
  }
  return {};
}

namespace {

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
// of the table, in stretches of a few between those that later versions dropped: each stretch is
// read at once, not chunk by chunk.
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
  EXPECT_LT(nReads, setup.nItems / 2);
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
  // The size is asked right after the journal is opened.
  bool bOpened = false;
  platform::posix::TheMachine().faultHook = [&](Operation operation, const std::string& native) {
    if (!native.ends_with(".IEX")) return platform::Error::Success;
    const bool bSize = operation == Operation::Query && std::exchange(bOpened, false);
    if (operation == Operation::Open) bOpened = true;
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

// Changes the bytes at an offset from the end of a file, as a forger would who seals them again.
template <class Record>
void ForgeFromEnd(const std::filesystem::path& path, int64_t s64FromEnd,
                  const std::function<void(Record&)>& change) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekg(-s64FromEnd, std::ios::end);
  const std::streamoff at = file.tellg();
  Record record{};
  file.read(reinterpret_cast<char*>(&record), sizeof record);
  change(record);
  file.seekp(at);
  file.write(reinterpret_cast<const char*>(&record), sizeof record);
}

// The record of volume n in the tail of a last file whose own volume number is nLast.
void ForgeRecord(const std::filesystem::path& path, uint32_t nLast, uint32_t n,
                 const std::function<void(_tagImgVolumeIndex&)>& change) {
  ForgeFromEnd<_tagImgVolumeIndex>(path, kExchHeadSize + int64_t{nLast + 1 - n} * 256,
                                   [&](_tagImgVolumeIndex& record) {
                                     change(record);
                                     SealRecord(record);
                                   });
}

// The merge acts on the volume records of the tails. One that says otherwise than its file's head
// or than its copy in another tail, one longer than its file, or a newest file whose head copy is
// damaged so that the image list sets it aside, is refused before anything changes.
TEST_F(DBMergeTest, RefusesARecordThatItsHeadOrItsCopiesContradict) {
  struct Case {
    const char* szName;
    std::function<void(const ExchChain&)> forge;
  };
  // Versions F I I I F I, a file each; 1 to 3 merge, and the later full and its incremental are
  // updated.
  const auto lastOf = [](const ExchChain& chain, size_t nVersion) {
    return chain.FilesOf(nVersion).back();
  };
  const auto indexOf = [](const ExchChain& chain, size_t nVersion) {
    uint32_t nIndex = 0;
    for (size_t i = 0; i <= nVersion; ++i) nIndex += static_cast<uint32_t>(chain.FilesOf(i).size());
    return nIndex - 1;
  };
  const Case cases[] = {
      {"a record's version in the end image",
       [&](const ExchChain& chain) {
         ForgeRecord(lastOf(chain, 3), indexOf(chain, 3), 0,
                     [](_tagImgVolumeIndex& record) { record.nVersion = 9; });
       }},
      {"a used length 2^32 larger in the newest image",
       [&](const ExchChain& chain) {
         ForgeRecord(lastOf(chain, 5), indexOf(chain, 5), 1,
                     [](_tagImgVolumeIndex& record) { record.s64Used += int64_t{1} << 32; });
       }},
      {"a record's parent",
       [&](const ExchChain& chain) {
         ForgeRecord(lastOf(chain, 5), indexOf(chain, 5), indexOf(chain, 4),
                     [](_tagImgVolumeIndex& record) { ++record.nParentVolumeNo; });
       }},
      {"a used length 2^32 larger of the later full version",
       [&](const ExchChain& chain) {
         ForgeRecord(lastOf(chain, 5), indexOf(chain, 5), indexOf(chain, 4),
                     [](_tagImgVolumeIndex& record) { record.s64Used += int64_t{1} << 32; });
       }},
      {"a smaller used length outside the range in the end image",
       [&](const ExchChain& chain) {
         ForgeRecord(lastOf(chain, 3), indexOf(chain, 3), 0,
                     [](_tagImgVolumeIndex& record) { record.s64Used -= 100; });
       }},
      {"a smaller used length of a later version in the newest image",
       [&](const ExchChain& chain) {
         ForgeRecord(lastOf(chain, 5), indexOf(chain, 5), indexOf(chain, 4),
                     [](_tagImgVolumeIndex& record) { record.s64Used -= 100; });
       }},
      {"a damaged byte in the newest file's head copy",
       [&](const ExchChain& chain) {
         ForgeFromEnd<uint8_t>(lastOf(chain, 5), 100, [](uint8_t& byte) { byte ^= 0x5A; });
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szName);
    Build({"FIIIFI", 1, 3, ChainSetup(1, 0, 0)});
    test.forge(*m_chain);
    const std::filesystem::path folder(m_spFolder->Native());
    const std::map<std::string, std::string> before = FolderSnapshot(folder);
    EXPECT_EQ(KindOf(Merge()), Kind::InvalidData);
    EXPECT_EQ(FolderSnapshot(folder), before);
    EXPECT_EQ(LeftWork(FileNames()), "");
  }
}

// A used length that is too short leaves chunks to no volume. A version's volumes follow each other
// with no gap, as the roll-back makes the heads of a version's other volumes from its last one by
// their used lengths; and a last volume's chunks run up to the padding before its tail, over which
// the update would write a new tail. The newest file's own record is in no other tail, and its
// streams may lie in an earlier volume, so only where its tail lies shows that. Within the last
// grid step before the tail the chunks may end anywhere: a shorter length there shows only while
// the merge runs, and is rolled back.
TEST_F(DBMergeTest, RefusesAUsedLengthThatLeavesChunksToNoVolume) {
  struct Case {
    const char* szName;
    std::function<void(const ExchChain&, uint32_t nNewest)> forge;
  };
  const Case cases[] = {
      {"a gap after a volume that is not its version's last, in every tail alike",
       [](const ExchChain& chain, uint32_t) {
         uint32_t nLast = 0;
         for (size_t nVersion = 0; nVersion < 6; ++nVersion) {
           nLast += static_cast<uint32_t>(chain.FilesOf(nVersion).size());
           ForgeRecord(chain.FilesOf(nVersion).back(), nLast - 1, 0,
                       [](_tagImgVolumeIndex& record) { record.s64Used = 0; });
         }
       }},
      {"no used length of the newest file",
       [](const ExchChain& chain, uint32_t nNewest) {
         ForgeRecord(chain.FilesOf(5).back(), nNewest, nNewest,
                     [](_tagImgVolumeIndex& record) { record.s64Used = 0; });
       }},
      {"the newest file's used length a grid step shorter",
       [](const ExchChain& chain, uint32_t nNewest) {
         ForgeRecord(chain.FilesOf(5).back(), nNewest, nNewest,
                     [](_tagImgVolumeIndex& record) { record.s64Used -= kExchGrid; });
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szName);
    Build({"FIIIFI", 1, 3, ChainSetup(1, 0, 16384)});
    const ExchChain& chain = *m_chain;
    ASSERT_GE(chain.FilesOf(0).size(), 2U);
    ASSERT_GE(chain.FilesOf(5).size(), 2U);
    uint32_t nFiles = 0;
    for (size_t nVersion = 0; nVersion < 6; ++nVersion) {
      nFiles += static_cast<uint32_t>(chain.FilesOf(nVersion).size());
    }
    test.forge(chain, nFiles - 1);
    const std::filesystem::path folder(m_spFolder->Native());
    const std::map<std::string, std::string> before = FolderSnapshot(folder);
    EXPECT_EQ(KindOf(Merge()), Kind::InvalidData);
    EXPECT_EQ(FolderSnapshot(folder), before);
    EXPECT_EQ(LeftWork(FileNames()), "");
  }
}

// The records of an exchange image that a merge reads, every field but the checksum, which a
// forger sets again.
const RecordLayout kHeadLayout{"head",
                               sizeof(_tagExchImgHead),
                               {FENWOCK_RECORD_FIELD(_tagExchImgHead, nMagic, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nHeadSize, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nFormat, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, taskId, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nVolumeNo, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nVersion, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nImgType, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nMethod, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nCryptLevel, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nBackupMode, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, reserved1, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, s64Stamp, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, s64StartOffset, kExchGrid),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, verifier, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, reserved2, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nFileNo, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nParentVolumeNo, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, nChainId, 0),
                                FENWOCK_RECORD_FIELD(_tagExchImgHead, reserved3, 0)},
                               SealedBy(&SealHead)};

const RecordLayout kTaskBlockLayout{"task block",
                                    sizeof(_tagExchTaskBlock),
                                    {FENWOCK_RECORD_FIELD(_tagExchTaskBlock, nMagic, 0),
                                     FENWOCK_RECORD_FIELD(_tagExchTaskBlock, szTaskName, 0),
                                     FENWOCK_RECORD_FIELD(_tagExchTaskBlock, szDescription, 0),
                                     FENWOCK_RECORD_FIELD(_tagExchTaskBlock, szPath, 0),
                                     FENWOCK_RECORD_FIELD(_tagExchTaskBlock, u64TaskValue, 0),
                                     FENWOCK_RECORD_FIELD(_tagExchTaskBlock, reserved, 0)},
                                    SealedBy(&SealTaskBlock)};

const RecordLayout kTailEntryLayout{"tail entry",
                                    sizeof(_tagExchTailEntry),
                                    {FENWOCK_RECORD_FIELD(_tagExchTailEntry, s64Length, kExchGrid),
                                     FENWOCK_RECORD_FIELD(_tagExchTailEntry, s64Offset, kExchGrid)},
                                    SealedBy(&SealEntry)};

const RecordLayout kVolumeLayout{
    "volume record",
    sizeof(_tagImgVolumeIndex),
    {FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, s64Used, kExchGrid),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, s64StartOffset, kExchGrid),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, s64Stamp, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, nImgType, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, nVolumeNo, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, nFileNo, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, nVersion, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, nStorageValue, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, szStorageName, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, nChainId, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, nParentVolumeNo, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, u64DataCrc, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, u64Written, 0),
     FENWOCK_RECORD_FIELD(_tagImgVolumeIndex, reserved, 0)},
    SealedBy(&SealRecord)};

_tagExchImgHead HeadOf(const std::filesystem::path& path) {
  _tagExchImgHead head{};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(&head), sizeof head);
  return head;
}

// The sealed records that a merge of versions nBegin..nEnd reads in the files of the versions
// named: every head, with the copy at the end of a version's last file, the task block of each
// first file, and of each last file its tail entries and the volume records of its own file, of
// the last file before the range and of the range's last file.
std::vector<SealedRecord> RecordsOf(const ExchChain& chain, size_t nBegin, size_t nEnd,
                                    const std::vector<std::pair<size_t, const char*>>& versions) {
  const auto lastVolume = [&](size_t nVersion) {
    return HeadOf(chain.FilesOf(nVersion).back()).nVolumeNo;
  };
  std::vector<SealedRecord> records;
  for (const auto& [nVersion, szRole] : versions) {
    const std::string role = std::string(szRole) + " (version " + std::to_string(nVersion) + ")";
    const std::vector<std::filesystem::path>& files = chain.FilesOf(nVersion);
    const std::filesystem::path& last = files.back();
    const _tagExchImgHead head = HeadOf(last);
    if (files.size() > 1) {
      records.push_back({role + ", its first file's head", &kHeadLayout, files.front(), {0}});
    }
    records.push_back({role + ", its first file's task block",
                       &kTaskBlockLayout,
                       files.front(),
                       {kExchHeadSize}});
    records.push_back(
        {role + ", its last file's head", &kHeadLayout, last, {0, -int64_t{kExchHeadSize}}});
    const int64_t s64Tail = -TailBlockFromEnd(head.nVolumeNo, head.nFormat);
    records.push_back({role + ", its node entry", &kTailEntryLayout, last, {s64Tail}});
    records.push_back({role + ", its dictionary entry",
                       &kTailEntryLayout,
                       last,
                       {s64Tail + static_cast<int64_t>(sizeof(_tagExchTailEntry))}});
    std::vector<uint32_t> volumes{head.nVolumeNo};
    if (nBegin > 0 && lastVolume(nBegin - 1) < head.nVolumeNo) {
      volumes.push_back(lastVolume(nBegin - 1));
    }
    if (lastVolume(nEnd) < head.nVolumeNo) volumes.push_back(lastVolume(nEnd));
    for (const uint32_t nVolume : volumes) {
      records.push_back({role + ", the record of volume " + std::to_string(nVolume),
                         &kVolumeLayout,
                         last,
                         {s64Tail + static_cast<int64_t>(sizeof(_tagExchTailBlock)) +
                          int64_t{nVolume} * static_cast<int64_t>(sizeof(_tagImgVolumeIndex))}});
    }
  }
  return records;
}

// One wrong field in a whole, sealed record, in any file that a merge reads: the merge either
// refuses and leaves the folder as it was, or merges, and then every version that the forgery left
// whole restores as the merge should leave it. Versions 1 to 3 merge; the incremental after them is
// updated, and so are the later full version and its incremental, which keep their data.
TEST_F(DBMergeTest, OneWrongFieldInASealedRecordLosesNoVersion) {
  ExchSetup setup = ChainSetup(1, 1, 16384);
  setup.nItems = 12;
  Build({"FIIIIFI", 1, 3, setup});
  const std::filesystem::path folder(m_spFolder->Native());
  const std::filesystem::path saved = folder.string() + ".saved";
  std::filesystem::copy(folder, saved);
  const std::vector<SealedRecord> records =
      RecordsOf(*m_chain, 1, 3,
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
    std::filesystem::remove_all(folder);
    std::filesystem::copy(saved, folder);
    forgery.apply();
    ++nTried;
    if (const std::string fault = MergeOfAForgery(); !fault.empty()) {
      faults.push_back(forgery.name + ": " + fault);
    }
  }
  std::filesystem::remove_all(saved);
  EXPECT_GT(nTried, 1000U);
  EXPECT_EQ(FaultsBeyond(faults, {}), "");
}

// One wrong field in an entry of a version's dictionary, as a writer's fault leaves it inside its
// sealed chunks: the first and the last entry of each version from the range's first on.
TEST_F(DBMergeTest, OneWrongFieldInADictionaryEntryLosesNoVersion) {
  const RecordLayout entry{"dictionary entry",
                           sizeof(_tagDataIndexCheck),
                           {FENWOCK_RECORD_FIELD(_tagDataIndexCheck, nStoredLength, 16),
                            FENWOCK_RECORD_FIELD(_tagDataIndexCheck, s64Offset, kExchGrid),
                            FENWOCK_RECORD_FIELD(_tagDataIndexCheck, carried, 0)},
                           {}};
  ExchSetup setup = ChainSetup(1, 1, 16384);
  setup.nItems = 12;
  std::map<size_t, std::string> tables;
  setup.forgeDictionary = [&](size_t nVersion, std::string& table) { tables[nVersion] = table; };
  const char* const szShape = "FIIIIFI";
  Build({szShape, 1, 3, setup});
  // From the range's first version on.
  tables.erase(0);
  const std::vector<TableForgery> changes = TableForgeries(tables, entry);
  std::vector<std::string> faults;
  for (const TableForgery& change : changes) {
    setup.forgeDictionary = [&](size_t nVersion, std::string& table) {
      change.Apply(nVersion, table);
    };
    m_chain.reset();
    m_spFolder = std::make_unique<ScratchFolder>();
    m_chain.emplace(std::filesystem::path(m_spFolder->Native()), setup);
    for (const char* p = szShape; *p; ++p) m_chain->Add(*p);
    if (const std::string fault = MergeOfAForgery(); !fault.empty()) {
      faults.push_back(change.name + ": " + fault);
    }
  }
  EXPECT_GT(changes.size(), 200U);
  EXPECT_EQ(FaultsBeyond(faults, {}), "");
}

// A later image that gains another name once the merge has begun, such as a hard-linked copy of
// the folder made meanwhile, would change under that name too: the merge refuses before it
// changes any of them.
TEST_F(DBMergeTest, RefusesALaterImageThatGainsAnotherNameDuringTheMerge) {
  Build({"FIIIDI", 1, 3, ChainSetup(1, 0, 24576)});
  const std::filesystem::path folder(m_spFolder->Native());
  const std::map<std::string, std::string> before = FolderSnapshot(folder);
  ScratchFolder elsewhere;
  const std::filesystem::path outside(elsewhere.Native());
  platform::posix::TheMachine().faultHook = [&](platform::posix::Operation operation,
                                                const std::string& native) {
    if (operation == platform::posix::Operation::Write && native.ends_with("QX.INIT") &&
        std::filesystem::is_empty(outside)) {
      for (const auto& [name, bytes] : before) {
        std::filesystem::create_hard_link(folder / name, outside / name);
      }
    }
    return platform::Error::Success;
  };
  EXPECT_EQ(KindOf(Merge()), Kind::NotSupported);
  platform::posix::TheMachine().faultHook = nullptr;
  EXPECT_EQ(FolderSnapshot(folder), before);
  EXPECT_EQ(LeftWork(FileNames()), "");
  EXPECT_EQ(FolderSnapshot(outside), before);
}

// A merge cut short at phase 4 leaves its journals and its phase file; one of them damaged,
// forged and sealed again, taken from another image or chain, or gone, the recovery refuses and
// keeps every file, IsNeedRecovery still says yes, and with the file put back it recovers.
TEST_F(DBMergeTest, ARecoveryRefusesAJournalOrPhaseFileThatCannotBeBelieved) {
  using platform::posix::Operation;
  // Cuts a merge of versions 1..2, or of 3..4 after a merge of 1..2, at the first move, the old
  // files' stepping aside in phase 4, and returns a copy of the folder.
  const auto cutMerge = [&](uint32_t nSeed, const std::string& copy, bool bMergedBefore = false) {
    ExchSetup setup = ChainSetup(1, 1, 24576);
    setup.nSeed = nSeed;
    Build({"FIIgIDI", 1, 2, setup});
    const std::filesystem::path built(m_spFolder->Native());
    if (bMergedBefore) {
      EXPECT_EQ(Merge(), kOk);
      m_case.nBegin = 3;
      m_case.nEnd = 4;
    }
    bool bEnded = false;
    platform::posix::TheMachine().faultHook = [&](Operation operation, const std::string&) {
      bEnded = bEnded || operation == Operation::Move;
      return bEnded ? platform::Error::IoDevice : platform::Error::Success;
    };
    EXPECT_NE(Merge(), kOk);
    platform::posix::TheMachine().faultHook = nullptr;
    EXPECT_EQ(NativeBytes(built / "QX.Track"), "\x04");
    return CopyFolderBeside(built, copy);
  };
  const std::filesystem::path other = cutMerge(2, ".other");
  const std::filesystem::path earlier = cutMerge(1, ".earlier", true);
  const std::filesystem::path cut = cutMerge(1, ".cut");
  const std::filesystem::path folder(m_spFolder->Native());
  const std::filesystem::path work = folder / "QXRecovery";

  // The journal with the lowest image number of its kind, or the phase file.
  const auto journal = [&](const std::string& suffix) {
    if (suffix.starts_with("QX.Track") || suffix.starts_with("QX.INIT")) return folder / suffix;
    return FindWorkFile(work, suffix, false);
  };
  const auto set = [](const char* szBytes, size_t nLength) {
    return [=](std::string& bytes) { bytes.assign(szBytes, nLength); };
  };
  // A tail journal: the node's and the dictionary's offsets, the dictionary's end and the tail's.
  const auto moveTailBack = AddToFields({8, 28, 168, 176}, -(int64_t{2} << 20));
  // The newest file's saved record: its used length is its first field.
  const auto lengthenNewest = AddToFields({-256}, int64_t{1} << 32);
  const std::filesystem::path highestTail = FindWorkFile(work, ".TIL", true);
  const std::filesystem::path otherTail = FindWorkFile(other / "QXRecovery", ".TIL", false);
  const std::filesystem::path earlierTail = FindWorkFile(earlier / "QXRecovery", ".TIL", false);
  ASSERT_NE(highestTail, journal(".TIL"));
  const JournalDamage cases[] = {
      {"a phase file of phase 0", "QX.Track", set("\0", 1)},
      {"a phase file of phase 9", "QX.Track", set("\x09", 1)},
      {"a phase file of a letter", "QX.Track", set("\x56", 1)},
      {"an empty phase file", "QX.Track", set("", 0)},
      {"no phase file", "QX.Track", set("", 0), true},
      {"no task file", "QX.INIT", KeepAsIs, true},
      {"the dictionary journal cut to half", ".IEX", CutToHalf},
      {"one byte of the node journal", ".DIR", FlipMiddleByte},
      {"the saved records cut to half", "QX.B", CutToHalf},
      {"unrelated bytes for the dictionary journal", ".IEX", MakeUnrelated},
      {"unrelated bytes for a tail journal", ".TIL", MakeUnrelated},
      {"a tail 2 MiB back, sealed again", ".TIL", moveTailBack, false, true},
      {"the dictionary journal cut to half, sealed again", ".IEX", CutToHalf, false, true},
      {"the node journal cut to half, sealed again", ".DIR", CutToHalf, false, true},
      {"the newest saved record 4 GiB longer, sealed again", "QX.B", lengthenNewest, false, true},
      {"another image's sealed tail journal", ".TIL", ReplaceBy(highestTail), false, true},
      {"another chain's sealed tail journal", ".TIL", ReplaceBy(otherTail), false, true},
      {"a sealed tail journal of a merge after another", ".TIL", ReplaceBy(earlierTail), false,
       true},
      {"the tail journal gone, with its seal", ".TIL", KeepAsIs, true},
      {"the dictionary journal gone, with its seal", ".IEX", KeepAsIs, true},
      {"the node journal gone, with its seal", ".DIR", KeepAsIs, true},
      {"one byte of a record of the new files", "QX.N0", FlipMiddleByte},
      {"a record of the new files cut to half", "QX.N1", CutToHalf},
      {"unrelated bytes for a record of the new files", "QX.N0", MakeUnrelated},
  };
  std::map<int64_t, std::string> untouched;
  for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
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
    ASSERT_EQ(Recover(), kOk);
    EXPECT_EQ(Contents(), untouched);
    EXPECT_EQ(FileNames(), m_namesBefore);
  }

  // Past the first phase the record of the new files has to be there; without it no file can be
  // known for the merge's.
  std::filesystem::remove_all(folder);
  std::filesystem::copy(cut, folder, std::filesystem::copy_options::recursive);
  for (const char* szName : {"QX.N0", "QX.N1"}) std::filesystem::remove(work / szName);
  const std::map<std::string, std::string> withoutRecord = FolderSnapshot(folder);
  EXPECT_EQ(KindOf(Recover()), Kind::InvalidData);
  EXPECT_EQ(FolderSnapshot(folder), withoutRecord);
  std::filesystem::remove_all(folder);
  std::filesystem::copy(cut, folder, std::filesystem::copy_options::recursive);
  ASSERT_EQ(Recover(), kOk);
  EXPECT_EQ(FileNames(), m_namesBefore);
  for (const std::filesystem::path& copy : {cut, other, earlier}) std::filesystem::remove_all(copy);
}

// A phase file that names a phase, but not the one that the merge reached: the recovery refuses and
// keeps every file, or it ends with the chain merged or untouched.
TEST_F(DBMergeTest, APhaseFileThatNamesAnotherPhaseLosesNoVersion) {
  using platform::posix::Operation;
  Build({"FIIgIDI", 1, 2, ChainSetup(1, 1, 24576)});
  const std::filesystem::path folder(m_spFolder->Native());
  const std::filesystem::path saved = folder.string() + ".saved";
  std::filesystem::copy(folder, saved, std::filesystem::copy_options::recursive);
  const std::filesystem::path track = folder / "QX.Track";
  std::map<int64_t, std::string> untouched;
  for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
  const auto restore = [&](const std::filesystem::path& from) {
    std::filesystem::remove_all(folder);
    std::filesystem::copy(from, folder, std::filesystem::copy_options::recursive);
  };
  // A phase that this chain passes through in fewer steps is cut in the next one.
  std::set<char> cutIn;
  for (const char nAtLeast : {char{1}, char{2}, char{3}, char{4}, char{5}}) {
    restore(saved);
    int nAfter = 0;
    platform::posix::TheMachine().faultHook = [&](Operation, const std::string&) {
      const bool bEnded = NativeBytes(track) >= std::string(1, nAtLeast) && ++nAfter > 3;
      return bEnded ? platform::Error::IoDevice : platform::Error::Success;
    };
    ASSERT_NE(Merge(), kOk);
    platform::posix::TheMachine().faultHook = nullptr;
    const std::string reached = NativeBytes(track);
    ASSERT_EQ(reached.size(), 1U);
    const char nPhase = reached[0];
    ASSERT_GE(nPhase, nAtLeast);
    if (!cutIn.insert(nPhase).second) continue;
    const std::filesystem::path cut = folder.string() + ".cut";
    std::filesystem::remove_all(cut);
    std::filesystem::copy(folder, cut, std::filesystem::copy_options::recursive);
    for (char nClaimed = 1; nClaimed <= 8; ++nClaimed) {
      if (nClaimed == nPhase) continue;
      SCOPED_TRACE("cut in phase " + std::to_string(nPhase) + ", phase file says " +
                   std::to_string(nClaimed));
      restore(cut);
      std::ofstream(track, std::ios::binary | std::ios::trunc) << nClaimed;
      const std::map<std::string, std::string> damaged = FolderSnapshot(folder);
      if (!Failed(Recover())) {
        const std::map<int64_t, std::string> now = Contents();
        EXPECT_TRUE(now == untouched || now == Expected());
        EXPECT_EQ(LeftWork(FileNames()), "");
        continue;
      }
      EXPECT_EQ(FolderSnapshot(folder), damaged);
      std::ofstream(track, std::ios::binary | std::ios::trunc) << nPhase;
      ASSERT_EQ(Recover(), kOk);
      EXPECT_EQ(Contents(), nPhase < 5 ? untouched : Expected());
    }
    std::filesystem::remove_all(cut);
  }
  std::filesystem::remove_all(saved);
}

// A merge that ends in the middle of any phase that a recovery rolls back, as when its process
// dies, leaves the new files that it made so far. The recovery in a later process deletes those,
// and no file of the user's that only bears the name of one that the merge would have made next,
// or a name like theirs that it never got to.
TEST_F(DBMergeTest, ARecoveryInALaterProcessDeletesOnlyTheFilesThatTheMergeMade) {
  const ChainCase chainCase{"FIIgIFI", 1, 2, ChainSetup(1, 1, 12288)};
  std::vector<std::string> made;
  Build(chainCase);
  platform::posix::TheMachine().faultHook = NoteNewFiles(made);
  ASSERT_EQ(Merge(), kOk);
  platform::posix::TheMachine().faultHook = nullptr;
  ASSERT_GE(made.size(), 2U);
  const std::vector<MergeCut> cuts = RolledBackCuts(made);
  // A copy of the folder, as when it is moved to another disk before the recovery, holds the same
  // files under other identities.
  for (const auto& [pCut, bCopied] : {std::pair{&cuts[0], false},
                                      {&cuts[0], true},
                                      {&cuts[1], false},
                                      {&cuts[2], false},
                                      {&cuts[3], false},
                                      {&cuts[3], true},
                                      {&cuts[4], false}}) {
    const MergeCut& cut = *pCut;
    SCOPED_TRACE(std::string(cut.szName) + (bCopied ? ", in a copy of the folder" : ""));
    Build(chainCase);
    const std::filesystem::path folder(m_spFolder->Native());
    platform::posix::TheMachine().faultHook = EndAt(cut.ends, folder);
    ASSERT_NE(Merge(), kOk);
    platform::posix::TheMachine().faultHook = nullptr;
    ASSERT_EQ(NativeBytes(folder / "QX.Track"), std::string(1, cut.nPhase));
    const std::filesystem::path userFile = folder / cut.userFile;
    ASSERT_TRUE(std::filesystem::exists(folder / made.front()));
    ASSERT_FALSE(std::filesystem::exists(userFile));
    std::ofstream(userFile, std::ios::binary) << "the user's own";
    if (bCopied) CopyOverItself(folder);

    // As a process of its own: the merge's lists are gone with the object before.
    Ignore(m_spFenwock->Uninit());
    m_spFenwock = CQxInterfaceHolder<IFenwock>(new CFenwock);
    const WString dir = m_spFolder->Path() + u"\\";
    ASSERT_EQ(m_spFenwock->IsNeedRecovery(dir.c_str()), 1);
    ASSERT_EQ(m_spFenwock->Recovery(dir.c_str()), kOk);
    EXPECT_EQ(NativeBytes(userFile), "the user's own");
    std::map<int64_t, std::string> untouched;
    for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
    EXPECT_EQ(Contents(), untouched);
    std::vector<std::string> names = m_namesBefore;
    names.push_back(cut.userFile);
    std::ranges::sort(names);
    EXPECT_EQ(FileNames(), names);
  }
}

// A copy of a folder that a merge left, recovered where it lies, changes nothing in the folder
// that it was copied from.
TEST_F(DBMergeTest, ARecoveryOfACopyLeavesTheOriginalAlone) {
  const ChainCase chainCase{"FIIgIFI", 1, 2, ChainSetup(1, 1, 12288)};
  Build(chainCase);
  const std::filesystem::path folder(m_spFolder->Native());
  std::vector<std::string> made;
  platform::posix::TheMachine().faultHook = NoteNewFiles(made);
  ASSERT_EQ(Merge(), kOk);
  Build(chainCase);
  const std::filesystem::path original(m_spFolder->Native());
  platform::posix::TheMachine().faultHook = EndAt(RolledBackCuts(made)[2].ends, original);
  ASSERT_NE(Merge(), kOk);
  platform::posix::TheMachine().faultHook = nullptr;
  const std::map<std::string, std::string> left = FolderSnapshot(original);
  const ScratchFolder place;
  const std::filesystem::path copy = std::filesystem::path(place.Native()) / "copy";
  std::filesystem::copy(original, copy, std::filesystem::copy_options::recursive);

  Ignore(m_spFenwock->Uninit());
  m_spFenwock = CQxInterfaceHolder<IFenwock>(new CFenwock);
  const WString dir = place / u"copy\\";
  ASSERT_EQ(m_spFenwock->IsNeedRecovery(dir.c_str()), 1);
  ASSERT_EQ(m_spFenwock->Recovery(dir.c_str()), kOk);
  EXPECT_EQ(FolderSnapshot(original), left);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(copy)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  EXPECT_EQ(names, m_namesBefore);
}

// A merge whose new image needs more numbers than the merged versions freed moves the later images
// up, and its finish renames them by the records of the rename file. Each record has to move an
// image of the saved names to the number that its head now bears; a finish that cannot believe
// them renames nothing, the new files included.
TEST_F(DBMergeTest, AFinishRefusesRenamesThatTheHeadsDoNotBear) {
  using platform::posix::Operation;
  ExchSetup setup = ChainSetup(0, 0, 0);
  setup.nItems = 40;
  setup.nItemSize = 2000;
  setup.nNodeSize = 100;
  Build({"FIIIIIII", 2, 4, setup});
  ASSERT_EQ(Merge(), kOk);
  m_before = m_chain->Read();
  m_namesBefore = FileNames();
  m_case.nBegin = 0;
  m_case.nEnd = 1;
  m_s64MergeLimit = 20480;  // the merged versions take more files than they had
  std::map<int64_t, std::string> merged;
  for (const auto& [stamp, version] : m_before) merged[stamp] = version.content;
  merged.erase(m_chain->StampOf(0));
  bool bEnded = false;
  platform::posix::TheMachine().faultHook = [&](Operation operation, const std::string& native) {
    bEnded = bEnded || (operation == Operation::Move && native.ends_with(".M"));
    return bEnded ? platform::Error::IoDevice : platform::Error::Success;
  };
  EXPECT_NE(Merge(), kOk);
  platform::posix::TheMachine().faultHook = nullptr;
  const std::filesystem::path folder(m_spFolder->Native());
  ASSERT_EQ(NativeBytes(folder / "QX.Track"), "\x05");
  const std::filesystem::path renames = folder / "QXRecovery" / "QX.R";
  const std::string records = NativeBytes(renames);
  ASSERT_GE(records.size(), 2 * sizeof(_tagRenameInfo));
  const std::filesystem::path cut = folder.string() + ".cut";
  std::filesystem::copy(folder, cut, std::filesystem::copy_options::recursive);

  // The new number of the first record, or the old number of the second, by an amount.
  const auto add = [](size_t nField, int32_t nAmount) {
    return [=](std::string& bytes) {
      uint32_t n = 0;
      std::memcpy(&n, bytes.data() + nField * sizeof n, sizeof n);
      n += static_cast<uint32_t>(nAmount);
      std::memcpy(bytes.data() + nField * sizeof n, &n, sizeof n);
    };
  };
  const JournalDamage cases[] = {
      {"a new number one higher", "QX.R", add(1, 1), false, true},
      {"a new number at or below the old", "QX.R", add(1, -100), false, true},
      {"an old number that names no saved image", "QX.R", add(2, 1000), false, true},
      {"one image moved twice", "QX.R",
       [](std::string& bytes) { bytes += bytes.substr(0, sizeof(_tagRenameInfo)); }, false, true},
      {"a record cut short", "QX.R", [](std::string& bytes) { bytes.pop_back(); }, false, true},
      {"the records of two images swapped", "QX.R",
       [](std::string& bytes) {
         std::swap_ranges(bytes.begin() + 4, bytes.begin() + 8, bytes.begin() + 12);
       },
       false, true},
      {"the records gone, with their seal", "QX.R", KeepAsIs, true},
  };
  for (const JournalDamage& test : cases) {
    SCOPED_TRACE(test.szName);
    std::filesystem::remove_all(folder);
    std::filesystem::copy(cut, folder, std::filesystem::copy_options::recursive);
    DamageWorkFile(renames, test);
    if (test.bReseal) {
      ASSERT_EQ(SealJournal(platform::FromNativePath(renames.string())), kOk);
    }
    ExpectRecoveryRefusedKeepingEveryFile();
  }
  std::filesystem::remove_all(folder);
  std::filesystem::copy(cut, folder, std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(cut);
  ASSERT_EQ(Recover(), kOk);
  EXPECT_EQ(Contents(), merged);
  EXPECT_EQ(LeftWork(FileNames()), "");
}

// A work file may be whole and sealed and still not be the cut merge's: a twin of the folder was
// merged apart, or an earlier merge of the folder left it. With such a file in the place of the
// merge's own, its seal beside it, the recovery leaves the chain merged or as it was, or refuses
// and changes nothing; and once the merge's own files are back, it mends the chain.
TEST_F(DBMergeTest, ARecoveryActsOnNoWorkFileOfAnotherMerge) {
  Build({"FIIgIDI", 1, 2, ChainSetup(1, 1, 24576)});
  const std::filesystem::path folder(m_spFolder->Native());
  const std::filesystem::path saved = CopyFolderBeside(folder, ".saved");
  std::map<int64_t, std::string> untouched;
  for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
  const std::map<int64_t, std::string> merged = Expected();
  // A merge of the chain as it was built, ended a few operations into the phase; false when the
  // merge has no such phase.
  const auto cut = [&](char nPhase, size_t nBegin, size_t nEnd) {
    std::filesystem::remove_all(folder);
    std::filesystem::copy(saved, folder, std::filesystem::copy_options::recursive);
    m_case.nBegin = nBegin;
    m_case.nEnd = nEnd;
    platform::posix::TheMachine().faultHook = EndAt(InPhase(nPhase), folder);
    const Result result = Merge();
    platform::posix::TheMachine().faultHook = nullptr;
    return Failed(result) && NativeBytes(folder / "QX.Track") == std::string(1, nPhase);
  };
  const WString dir = m_spFolder->Path() + u"\\";
  ForEachWorkFileOfAnotherMerge(
      folder, {1, 2}, cut,
      [&](char nPhase, const WorkFilesOfAMerge& files, const std::filesystem::path& own) {
        // As a process of its own: the merge's lists are gone with the object before.
        Ignore(m_spFenwock->Uninit());
        m_spFenwock = CQxInterfaceHolder<IFenwock>(new CFenwock);
        const bool bNeeded = m_spFenwock->IsNeedRecovery(dir.c_str()) == 1;
        const std::map<std::string, std::string> found = FolderSnapshot(folder);
        const Result recovered = bNeeded ? m_spFenwock->Recovery(dir.c_str()) : kOk;
        if (!Failed(recovered)) {
          const std::map<int64_t, std::string> now = Contents();
          EXPECT_TRUE(now == untouched || now == merged)
              << (bNeeded ? "recovered" : "no recovery needed");
          if (!files.bNewFilesMayStay) {
            EXPECT_EQ(LeftWork(FileNames()), "");
          }
        } else {
          EXPECT_EQ(FolderSnapshot(folder), found);
          PutWorkFilesFrom(own, folder, files.names);
          ASSERT_EQ(Recover(), kOk);
          EXPECT_EQ(Contents(), nPhase < 5 ? untouched : merged);
        }
      });
  std::filesystem::remove_all(saved);
}

// An image's status file says that its change may have begun, and a roll-back puts back only the
// images that have one. Gone from an image that the update had begun to change, it would have the
// roll-back leave that image as the update made it. Wherever the update of the later images is
// cut, with any image's status file gone, the recovery refuses and changes nothing, or it leaves
// the chain as it was.
TEST_F(DBMergeTest, ARecoveryLosesNoVersionToAStatusFileThatIsGone) {
  using platform::posix::Operation;
  Build({"FIIgIDI", 1, 2, ChainSetup(1, 1, 24576)});
  const std::filesystem::path folder(m_spFolder->Native());
  const std::filesystem::path saved = CopyFolderBeside(folder, ".saved");
  std::map<int64_t, std::string> untouched;
  for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
  const WString dir = m_spFolder->Path() + u"\\";
  const auto restore = [&](const std::filesystem::path& from) {
    std::filesystem::remove_all(folder);
    std::filesystem::copy(from, folder, std::filesystem::copy_options::recursive);
  };
  std::vector<std::string> faults;
  size_t nTried = 0;
  for (const char nPhase : {char{2}, char{3}}) {
    // At each write into an image file, so that the writes before it are done.
    for (int nWrites = 0;; ++nWrites) {
      restore(saved);
      platform::posix::TheMachine().faultHook = EndAt(
          [nPhase, nWrites, nSeen = 0](Operation operation, const std::string& path,
                                       const std::string& phase) mutable {
            return phase == std::string(1, nPhase) && operation == Operation::Write &&
                   path.ends_with(".tvd") && ++nSeen > nWrites;
          },
          folder);
      const Result merged = Merge();
      platform::posix::TheMachine().faultHook = nullptr;
      if (!Failed(merged) || NativeBytes(folder / "QX.Track") != std::string(1, nPhase)) break;
      const std::filesystem::path cut = CopyFolderBeside(folder, ".cut");
      std::vector<std::string> statusFiles;
      for (const auto& entry : std::filesystem::directory_iterator(cut / "QXRecovery")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".I")) statusFiles.push_back(name);
      }
      for (const std::string& name : statusFiles) {
        restore(cut);
        std::filesystem::remove(folder / "QXRecovery" / name);
        ++nTried;
        // As a process of its own: the merge's lists are gone with the object before.
        Ignore(m_spFenwock->Uninit());
        m_spFenwock = CQxInterfaceHolder<IFenwock>(new CFenwock);
        const std::map<std::string, std::string> found = FolderSnapshot(folder);
        const bool bNeeded = m_spFenwock->IsNeedRecovery(dir.c_str()) == 1;
        const std::string where = "phase " + std::to_string(nPhase) + " after " +
                                  std::to_string(nWrites) + " writes, " + name + " gone: ";
        if (bNeeded && Failed(m_spFenwock->Recovery(dir.c_str()))) {
          if (FolderSnapshot(folder) != found) faults.push_back(where + "refused, but changed");
        } else if (Contents() != untouched) {
          faults.push_back(where + "recovered with a version lost");
        }
      }
      std::filesystem::remove_all(cut);
    }
  }
  EXPECT_GT(nTried, 0U);
  std::string told;
  for (const std::string& fault : faults) told += fault + "\n";
  EXPECT_EQ(told, "");
  std::filesystem::remove_all(saved);
}

// From phase 5 a recovery finishes the merge, and the old files, which hold the merged versions
// until the new files bear their names, go right after. A new file cut short or with its head
// damaged after the cut would leave those versions in no file: the finish refuses and keeps every
// file, and with the new file put back it finishes.
TEST_F(DBMergeTest, AFinishKeepsTheOldFilesWhileANewFileIsDamaged) {
  Build({"FIIgIDI", 1, 2, ChainSetup(1, 1, 24576)});
  const std::filesystem::path folder(m_spFolder->Native());
  platform::posix::TheMachine().faultHook = EndAt(AtMove(5, 1), folder);
  ASSERT_NE(Merge(), kOk);
  platform::posix::TheMachine().faultHook = nullptr;
  ASSERT_EQ(NativeBytes(folder / "QX.Track"), "\x05");
  const std::filesystem::path cut = CopyFolderBeside(folder, ".cut");
  ForEachDamagedNewFile(folder, cut, EndsWithItsTail,
                        [this] { ExpectRecoveryRefusedKeepingEveryFile(); });
  ASSERT_EQ(Recover(), kOk);
  EXPECT_EQ(Contents(), Expected());
  EXPECT_EQ(LeftWork(FileNames()), "");
  std::filesystem::remove_all(cut);
}

// A work file of the merge may be whole and sealed and still hold a wrong value: a writer's fault,
// or a bit that flipped before it was sealed. Whatever field of whatever work file holds it, and
// wherever the merge was cut, the recovery refuses and changes nothing, or it leaves the chain
// merged or as it was.
class DBForgeryTest : public DBMergeTest {
 protected:
  // Cuts a merge of a chain with later images of both lists in each phase, puts each forgery that
  // the makers find into the work files, and recovers in a new object.
  void RecoverEachForgeryAfterEachCut(std::initializer_list<ForgeryMaker> makers,
                                      PhaseRange phases = kEveryPhase,
                                      const std::vector<std::string>& open = {},
                                      uint8_t nCryptLevel = 1) {
    Build({"FIIgIDI", 1, 2, ChainSetup(1, nCryptLevel, 24576)});
    const std::filesystem::path folder(m_spFolder->Native());
    const std::filesystem::path saved = CopyFolderBeside(folder, ".saved");
    std::map<int64_t, std::string> untouched;
    for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
    const std::map<int64_t, std::string> merged = Expected();
    const auto cut = [&](const PhaseCut& phaseCut) {
      std::filesystem::remove_all(folder);
      std::filesystem::copy(saved, folder, std::filesystem::copy_options::recursive);
      platform::posix::TheMachine().faultHook = EndAt(phaseCut.ends, folder);
      const Result result = Merge();
      platform::posix::TheMachine().faultHook = nullptr;
      return Failed(result) && NativeBytes(folder / "QX.Track") == std::string(1, phaseCut.nPhase);
    };
    const WString dir = m_spFolder->Path() + u"\\";
    const auto judge = [&](char) -> std::string {
      // As a process of its own: the merge's lists are gone with the object before.
      Ignore(m_spFenwock->Uninit());
      m_spFenwock = CQxInterfaceHolder<IFenwock>(new CFenwock);
      if (Failed(Start())) return "no start";
      const bool bNeeded = m_spFenwock->IsNeedRecovery(dir.c_str()) == 1;
      const std::map<std::string, std::string> found = FolderSnapshot(folder);
      const Result recovered = bNeeded ? m_spFenwock->Recovery(dir.c_str()) : kOk;
      if (Failed(recovered)) {
        return FolderSnapshot(folder) == found ? "" : "refused, but changed the folder";
      }
      const std::map<int64_t, std::string> now = Contents();
      if (now == untouched || now == merged) return "";
      return bNeeded ? "recovered with a version lost" : "no recovery needed, a version lost";
    };
    ForEachForgeryAfterEachCut(folder, cut, makers, judge, phases, open);
    std::filesystem::remove_all(saved);
  }
};

TEST_F(DBForgeryTest, ARecoveryLosesNoVersionToAWrongFieldOfTheTaskOrNameFile) {
  RecoverEachForgeryAfterEachCut({WrongFieldsOfTheTaskFile, WrongFieldsOfTheNameFile});
}

// The same for a journal of a later image, the saved records, and the record of the merge's files,
// in two halves by the phase of the cut.
TEST_F(DBForgeryTest, ARecoveryLosesNoVersionToAWrongFieldOfAJournalOrRecordInTheUpdate) {
  RecoverEachForgeryAfterEachCut({WrongFieldsOfTheJournals, WrongFieldsOfTheFileRecord},
                                 kUpdatePhases);
}

// Open: a byte of an enciphered chunk's payload in n.IEX or n.DIR. The chunk's checksum covers its
// plain bytes, which only the password gives, and no recovery has the password; the update wrote
// the image's new chunks over the old ones, so nothing else in the folder holds them.
TEST_F(DBForgeryTest, ARecoveryLosesNoVersionToAWrongFieldOfAJournalOrRecordInTheSwap) {
  const std::vector<std::string> kOpen{".IEX byte ", ".DIR byte "};
  RecoverEachForgeryAfterEachCut({WrongFieldsOfTheJournals, WrongFieldsOfTheFileRecord},
                                 kSwapPhases, kOpen);
}

// Where the chunks are not enciphered, their plain bytes are held against their checksums.
TEST_F(DBForgeryTest, ARecoveryLosesNoVersionToAWrongByteOfAPlainChunkJournal) {
  RecoverEachForgeryAfterEachCut({WrongBytesOfTheChunkJournals}, kEveryPhase, {}, 0);
}

// The old files stand aside as "*.T" while the merge finishes, and then go; a roll-back gives them
// their names back. A file of the user's that only bears a name like theirs is none of them.
TEST_F(DBMergeTest, SetsAsideAndDeletesOnlyTheOldFilesOfTheMerge) {
  using platform::posix::Operation;
  const ChainCase chainCase{"FIIgIDI", 1, 2, ChainSetup(1, 1, 24576)};
  // Cut where old files have stepped aside and the new one is about to take its name, or where
  // the first old file has stepped aside.
  for (const auto& [szCut, nMovesBefore] : {std::pair{"", 0U}, {".M", 0U}, {".tvd", 1U}}) {
    SCOPED_TRACE(*szCut ? szCut : "no cut");
    Build(chainCase);
    const std::filesystem::path mine = std::filesystem::path(m_spFolder->Native()) / "Task_notes.T";
    std::ofstream(mine, std::ios::binary) << "the user's own";
    unsigned nMoves = 0;
    bool bEnded = false;
    platform::posix::TheMachine().faultHook = [&](Operation operation, const std::string& path) {
      if (*szCut && operation == Operation::Move && path.ends_with(szCut)) {
        bEnded = bEnded || nMoves++ >= nMovesBefore;
      }
      return bEnded ? platform::Error::IoDevice : platform::Error::Success;
    };
    EXPECT_EQ(Failed(Merge()), *szCut != '\0');
    platform::posix::TheMachine().faultHook = nullptr;
    Ignore(m_spFenwock->Uninit());
    m_spFenwock = CQxInterfaceHolder<IFenwock>(new CFenwock);
    ASSERT_EQ(Recover(), kOk);
    EXPECT_EQ(NativeBytes(mine), "the user's own");
    std::filesystem::remove(mine);
    std::map<int64_t, std::string> untouched;
    for (const auto& [stamp, version] : m_before) untouched[stamp] = version.content;
    EXPECT_EQ(Contents(), std::string(szCut) == ".tvd" ? untouched : Expected());
  }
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
