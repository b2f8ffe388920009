// Torvel merges that fail or are stopped: the call undoes what it brought in and leaves every
// version as it was; only a failure while older versions go leaves the merge standing.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "Fenwock/TorvelFenwockLib/CompressedFile.h"
#include "Fenwock/TorvelFenwockLib/TorvelHeader.h"
#include "TorvelFixture.h"

namespace fenwock::test {
namespace {

using platform::Error;

// Both header copies of the version changed alike, and sealed again as the writer seals them.
template <class Edit>
void ResealHeaders(const fs::path& tvd, Edit edit) {
  std::string bytes = ReadFile(tvd);
  for (const size_t nAt : {size_t{0}, bytes.size() - sizeof(_tagTorvelImageHeader)}) {
    _tagTorvelImageHeader header{};
    std::memcpy(&header, bytes.data() + nAt, sizeof header);
    edit(header);
    SealTorvelHeader(header);
    std::memcpy(bytes.data() + nAt, &header, sizeof header);
  }
  WriteFile(tvd, bytes);
}

class TorvelFailureTest : public TorvelTest {
 protected:
  // A full version of many files, and an incremental one that lacks them all in its folder.
  void WriteChain() {
    FileSet files;
    for (int i = 0; i < 12; ++i)
      files["C:\\Data\\f" + std::to_string(i) + ".txt"] = "file " + std::to_string(i);
    m_full = m_chain.AddVersion(TorvelKind::Full, files);
    m_inc = m_chain.AddVersion(TorvelKind::Incremental, {{"C:\\Data\\new.txt", "new"}});
    m_before = ChainSnapshot();
  }

  fs::path m_full, m_inc;
  std::map<std::string, std::string> m_before;
};

TEST_F(TorvelFailureTest, AStopUndoesWhatWasBroughtIn) {
  WriteChain();
  OnOperation(Operation::Link, "", [this](int nLink) {
    if (nLink == 4) Ignore(m_spFenwock->Stop(1));
  });
  Start();
  EXPECT_EQ(KindOf(Merge(m_full, m_inc)), Kind::Stopped);
  EXPECT_UNTOUCHED(m_before);
}

// Each of these fails the newest version's rename or patch, after every file was brought in.
TEST_F(TorvelFailureTest, AFailedRenameOrPatchPutsBackNamesAndBothHeaderCopies) {
  struct Case {
    const char* szLabel;
    Operation operation;
    const char* szSuffix;
    int nSkip;
    Kind kind;
  };
  const Case cases[] = {
      {"header write", Operation::Write, "_Full_v1.tvd", 0, Kind::WriteFailed},
      {"trailer write", Operation::Write, "_Full_v1.tvd", 1, Kind::WriteFailed},
      {"flush", Operation::Flush, "_Full_v1.tvd", 0, Kind::WriteFailed},
      {"folder move", Operation::Move, "Task_20250103_Inc_v1", 1, Kind::DeleteDenied},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szLabel);
    WriteChain();
    FailOn(test.operation, test.szSuffix, Error::DiskFull, 1, test.nSkip);
    Start();
    EXPECT_EQ(KindOf(Merge(m_full, m_inc)), test.kind);
    EXPECT_EQ(m_nInjected, 1);
    EXPECT_UNTOUCHED(m_before);
    Ignore(m_spFenwock->Uninit());
    m_nInjected = 0;
    fs::remove_all(Folder());
    m_chain = TorvelChainWriter(Folder(), "Task");
  }
}

// Where hard links fail each file is copied, and a copy is flushed before it takes its name: one
// that cannot reach the disk fails the merge rather than stand in for its source.
TEST_F(TorvelFailureTest, ACopyThatCannotBeFlushedFailsTheMerge) {
  WriteChain();
  platform::posix::TheMachine().faultHook = [this](Operation operation, const std::string& path) {
    if (operation == Operation::Link) return Error::NotSupported;
    if (operation != Operation::Flush || !path.ends_with("file.t")) return Error::Success;
    ++m_nInjected;
    return Error::DiskFull;
  };
  Start();
  EXPECT_EQ(KindOf(Merge(m_full, m_inc)), Kind::WriteFailed);
  EXPECT_EQ(m_nInjected, 1);
  EXPECT_UNTOUCHED(m_before);
}

// The naming service's answer is taken only where nothing stands yet.
TEST_F(TorvelFailureTest, NeverRenamesOntoAnotherImage) {
  WriteChain();
  const fs::path intruder = Folder() / "Task_20250103_Full_v1.tvd";
  OnOperation(Operation::Move, "Task_20250103_Inc_v1.tvd", [&](int nMove) {
    if (nMove == 2) WriteFile(intruder, "another image");
  });
  Start();
  EXPECT_EQ(KindOf(Merge(m_full, m_inc)), Kind::DeleteDenied);
  EXPECT_EQ(ReadFile(intruder), "another image");
  fs::remove(intruder);
  EXPECT_UNTOUCHED(m_before);
}

TEST_F(TorvelFailureTest, AWrongHeaderCopyFailsTheMergeBeforeItIsResealed) {
  WriteChain();
  std::fstream file(m_inc, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(-100, std::ios::end);
  file.put('\x7F');
  file.close();
  m_before = ChainSnapshot();
  Start();
  EXPECT_EQ(KindOf(Merge(m_full, m_inc)), Kind::InvalidData);
  EXPECT_UNTOUCHED(m_before);
}

// The header that the listing saw may have changed by the time the merge reads it.
TEST_F(TorvelFailureTest, AHeaderReadShortOrWithAWrongChecksumFailsTheCount) {
  for (const bool bShort : {false, true}) {
    SCOPED_TRACE(bShort ? "short" : "checksum");
    WriteChain();
    OnOperation(Operation::Move, "Task_20250102_Full_v1.tvd", [&](int nMove) {
      if (nMove != 1) return;
      if (bShort) {
        fs::resize_file(m_full, 100);
      } else {
        std::fstream file(m_full, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(20);
        file.put('\x7F');
      }
      // Taken while the merge runs: its work folder and its lock go with it.
      m_before = ChainSnapshot();
      std::erase_if(m_before, [](const auto& entry) {
        return entry.first.starts_with("QXRecovery") || entry.first == "QX.Lock";
      });
    });
    Start();
    EXPECT_EQ(KindOf(Merge(m_full, m_inc)), Kind::InvalidData);
    EXPECT_UNTOUCHED(m_before);
    // Before any file was brought in.
    EXPECT_EQ(std::count(m_steps.begin(), m_steps.end(), u"Merge selected backup images."), 0);
    Ignore(m_spFenwock->Uninit());
    m_steps.clear();
    fs::remove_all(Folder());
    m_chain = TorvelChainWriter(Folder(), "Task");
  }
}

// A file whose presence cannot be told is not taken for absent: its only copy would then go.
TEST_F(TorvelFailureTest, AFileWhosePresenceCannotBeToldFailsTheMerge) {
  WriteChain();
  FailOn(Operation::Query, "Task_20250102_Full_v1/C/Data/f5.txt", Error::AccessDenied);
  Start();
  EXPECT_EQ(KindOf(Merge(m_full, m_inc)), Kind::OpenFailed);
  EXPECT_UNTOUCHED(m_before);
}

TEST_F(TorvelFailureTest, RefusesCatalogNamesThatLeaveTheDataFolder) {
  for (const char* szName : {"..", ".", ":", "..:", "", "a/b"}) {
    SCOPED_TRACE(szName);
    ScratchFolder scratch;
    const fs::path folder = scratch.Native();
    TorvelChainWriter chain(folder, "Task");
    const fs::path full = chain.AddVersion(TorvelKind::Full, {{"C:\\a.txt", "a"}});
    const std::string odd = std::string("C:\\") + szName + "\\x.txt";
    const fs::path inc =
        chain.AddRawVersion(TorvelKind::Incremental, "F\t1\tC:\\a.txt\nF\t1\t" + odd + "\n", {});
    const auto before = Snapshot(folder);
    Start(u"", folder);
    EXPECT_EQ(KindOf(Merge(full, inc)), Kind::InvalidData);
    auto after = Snapshot(folder);
    for (const char* szTaskFile : {"QX.INIT", "QX.INIT.SL", "QX.IMG", "QX.IMG.SL"})
      after.erase(szTaskFile);
    EXPECT_EQ(Differences(before, after), "");
    Ignore(m_spFenwock->Uninit());
  }
}

// The older versions go after the newest one is complete: one that cannot go stays whole, under
// its own names, and the merge stands.
TEST_F(TorvelFailureTest, AnOlderVersionThatCannotGoIsLeftWhole) {
  WriteChain();
  const auto restored = RestoreAll(Folder());
  FailOn(Operation::Move, "Task_20250102_Full_v1", Error::AccessDenied, 0, 1);
  Start();
  ASSERT_EQ(Merge(m_full, m_inc), kOk);
  const auto after = RestoreAll(Folder());
  ASSERT_EQ(after.size(), 2U);
  EXPECT_EQ(after.at(m_full.filename().string()).files,
            restored.at(m_full.filename().string()).files);
  EXPECT_EQ(after.at("Task_20250103_Full_v1.tvd").files,
            restored.at(m_inc.filename().string()).files);
}

// The move test moves each version away and back; a move back that fails once is tried again.
TEST_F(TorvelFailureTest, TheMoveTestBringsEveryVersionBack) {
  WriteChain();
  const auto restored = RestoreAll(Folder());
  FailOn(Operation::Move, "Task_20250102_Full_v1.t", Error::SharingViolation, 1);
  Start();
  ASSERT_EQ(Merge(m_full, m_inc), kOk);
  EXPECT_EQ(m_nInjected, 1);
  EXPECT_EQ(RestoreAll(Folder()).at("Task_20250103_Full_v1.tvd").files,
            restored.at(m_inc.filename().string()).files);
}

// A work folder that an earlier merge left behind says nothing about this one: a failure before
// anything was brought in must not take its list for what to remove.
TEST_F(TorvelFailureTest, NeverUndoesTheListOfAnEarlierMerge) {
  WriteChain();
  fs::path victim;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(m_inc).replace_extension())) {
    if (entry.is_regular_file()) victim = entry.path();
  }
  ASSERT_FALSE(victim.empty());
  const fs::path work = Folder() / "QXRecovery";
  fs::create_directories(work);
  const uint64_t u64Count = 1;
  WriteFile(work / "file.c", std::string(reinterpret_cast<const char*>(&u64Count), 8));
  {
    CCompressedFile list;
    ASSERT_EQ(list.Create(LibraryPath(work / "file.r"), false), kOk);
    const std::u16string record = LibraryPath(victim) + u'\0';
    ASSERT_EQ(list.Write(record.data(), static_cast<uint32_t>(record.size() * 2)), kOk);
    ASSERT_EQ(list.Close(), kOk);
  }

  FailOn(Operation::Move, m_full.filename().string(), Error::AccessDenied);
  Start();
  EXPECT_EQ(KindOf(Merge(m_full, m_inc)), Kind::DeleteDenied);  // the move test
  EXPECT_UNTOUCHED(m_before);
  EXPECT_TRUE(fs::exists(victim));
}

// The listing vouches for every version of the chain: one that it cannot take for a whole Torvel
// version stops the merge before it starts.
TEST_F(TorvelFailureTest, NeedsAChainThatTheListingVouchesFor) {
  enum class Damage { TrailerUnlikeHeader, UnknownKind, NoMagic };
  for (const Damage damage : {Damage::TrailerUnlikeHeader, Damage::UnknownKind, Damage::NoMagic}) {
    SCOPED_TRACE(static_cast<int>(damage));
    if (damage == Damage::UnknownKind) {
      m_full = m_chain.AddVersion(static_cast<TorvelKind>(3), {{"C:\\a.txt", "a"}});
      m_inc = m_chain.AddVersion(TorvelKind::Incremental, {{"C:\\b.txt", "b"}});
    } else {
      // A version whose magic is gone is no other format's file either: it may not be left out.
      WriteChain();
      std::fstream file(m_full, std::ios::in | std::ios::out | std::ios::binary);
      if (damage == Damage::NoMagic) {
        file.seekp(1);
      } else {
        file.seekp(-100, std::ios::end);
      }
      file.put('\x7F');
    }
    m_before = ChainSnapshot();
    Start();
    EXPECT_EQ(KindOf(Merge(m_full, m_inc)), Kind::BadImgList);
    EXPECT_UNTOUCHED(m_before);
    Ignore(m_spFenwock->Uninit());
    fs::remove_all(Folder());
    m_chain = TorvelChainWriter(Folder(), "Task");
  }
}

// A Torvel version is one file: two files of the chain that give one version number, both sealed,
// cannot both be what they say, and the merge would take either for the other.
TEST_F(TorvelFailureTest, RefusesTwoFilesThatClaimOneVersion) {
  // Which version takes the number of which: inside the range, its end, and after it.
  for (const auto& [nForged, nTaken] : {std::pair{1, 2}, {2, 1}, {2, 3}, {3, 2}}) {
    SCOPED_TRACE(testing::Message() << nForged << " as " << nTaken);
    std::vector<fs::path> tvds{m_chain.AddVersion(TorvelKind::Full, {{"C:\\a.txt", "a"}})};
    tvds.push_back(m_chain.AddVersion(TorvelKind::Incremental, {{"C:\\a.txt", "changed"}}));
    tvds.push_back(m_chain.AddVersion(TorvelKind::Incremental, {{"C:\\b.txt", "b"}}));
    tvds.push_back(m_chain.AddVersion(TorvelKind::Differential, {{"C:\\d.txt", "d"}}));
    ResealHeaders(tvds[nForged], [nVersion = static_cast<uint32_t>(nTaken + 1)](auto& header) {
      header.nVersion = nVersion;
    });
    m_before = ChainSnapshot();
    Start();
    EXPECT_EQ(KindOf(Merge(tvds[0], tvds[2])), Kind::BadImgList);
    EXPECT_UNTOUCHED(m_before);
    Ignore(m_spFenwock->Uninit());
    fs::remove_all(Folder());
    m_chain = TorvelChainWriter(Folder(), "Task");
  }
}

// A version after the range may need a file whose only copy lies in a version that the merge
// deletes: a differential on the full version that goes is filled from it, but a version whose
// header calls it otherwise is not. The merge does not take such a copy away.
TEST_F(TorvelFailureTest, NeverDeletesTheOnlyCopyOfAFileThatALaterVersionLists) {
  const fs::path full =
      m_chain.AddVersion(TorvelKind::Full, {{"C:\\a.txt", "a"}, {"C:\\c.txt", "c"}});
  m_chain.AddVersion(TorvelKind::Incremental, {{"C:\\b.txt", "b"}}, {"C:\\c.txt"});
  const fs::path end = m_chain.AddVersion(TorvelKind::Incremental, {{"C:\\e.txt", "e"}});
  const fs::path later = m_chain.AddVersion(TorvelKind::Differential, {{"C:\\c.txt", "c"}});
  ResealHeaders(later, [](auto& header) {
    header.nFlags = (header.nFlags & ~_tagTorvelImageHeader::kKindMask) |
                    _tagTorvelImageHeader::kKindIncremental;
  });
  m_before = ChainSnapshot();
  Start();
  EXPECT_EQ(KindOf(Merge(full, end)), Kind::InvalidData);
  EXPECT_UNTOUCHED(m_before);
}

}  // namespace
}  // namespace fenwock::test
