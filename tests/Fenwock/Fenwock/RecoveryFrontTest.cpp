// Whether a merge waits to be recovered: only a phase file with a task file says yes, and what is
// left of them otherwise goes. A phase file that cannot be read is never taken for stale.
#include "Fenwock/mergecommonlib/FolderLock.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/TaskFile.h"
#include "FrontFixture.h"

namespace fenwock::test {
namespace {

using RecoveryFrontTest = FrontTest;

TEST_F(RecoveryFrontTest, ClearsAStaleTrail) {
  struct Case {
    const char* szName;
    std::string phase;
    bool bTaskFile;
  };
  const Case cases[] = {
      {"phase file without task file", "\x02", false},
      {"no phase", std::string(1, '\0'), true},
      {"phase beyond the last", "\x09", true},
  };
  Start(ImageKind::File);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szName);
    WriteFile("QX.Track", test.phase);
    if (test.bTaskFile) WriteFile("QX.INIT", std::string(7072, '\0'));
    WriteFile("QX.IMG", "");
    EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 0);
    EXPECT_FALSE(Exists("QX.Track"));
    EXPECT_FALSE(Exists("QX.INIT"));
    EXPECT_FALSE(Exists("QX.IMG"));
  }
}

TEST_F(RecoveryFrontTest, NothingToRecoverIsQuietSuccess) {
  Start(ImageKind::File);
  ASSERT_TRUE(DumpMergeInfo(GetMergeInfo()));  // a task file without a phase file is stale
  EXPECT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
  EXPECT_TRUE(m_steps.empty());
  EXPECT_FALSE(Exists("QX.INIT"));
  EXPECT_EQ(KindOf(m_spFenwock->Recovery(nullptr)), Kind::InvalidArgument);
}

TEST_F(RecoveryFrontTest, AnUnreadableTaskFileFailsAndKeepsTheTrail) {
  Start(ImageKind::File);
  WriteFile("QX.Track", "\x02");
  std::filesystem::create_directory(std::filesystem::path(m_folder.Native()) /
                                    "QX.INIT");  // there, and not a file
  EXPECT_EQ(KindOf(m_spFenwock->Recovery(Dir().c_str())), Kind::General);
  EXPECT_EQ(m_steps, (std::vector<WString>{kRecoveryFailStep}));
  EXPECT_TRUE(Exists("QX.Track"));
}

// Nonstop merges are settled within their own call; an interrupted one is refused and keeps its
// trail, so that nothing is taken for mended.
TEST_F(RecoveryFrontTest, RefusesANonstopMergeAndKeepsTheTrail) {
  Start(ImageKind::NonstopFile);
  WriteFile("QX.Track", "\x02");
  ASSERT_TRUE(DumpMergeInfo(GetMergeInfo()));
  _tagImgNameInfo name{0, 1, {}};
  ASSERT_TRUE(name.szPath.Assign(Dir() + u"Task_20250101_Full_v1.tvd"));
  WriteFile("QX.IMG", std::string_view(reinterpret_cast<const char*>(&name), sizeof name));
  ASSERT_EQ(SealJournal(Dir() + u"QX.IMG"), kOk);  // as a merge leaves it

  ASSERT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
  EXPECT_EQ(KindOf(m_spFenwock->Recovery(Dir().c_str())), Kind::NotSupported);
  EXPECT_EQ(m_steps, (std::vector<WString>{kRecoveryFailStep}));
  for (const char* szName : {"QX.Track", "QX.INIT", "QX.IMG"})
    EXPECT_TRUE(Exists(szName)) << szName;
}

// While another holds the folder its files are live, whatever they look like: a trail that would
// be stale otherwise stays, and every call is turned away at once. Once the folder is free, a lock
// file that a dead holder left is taken over, and goes with the rest.
// The lock is the front's, so it holds for every image kind alike.
TEST_F(RecoveryFrontTest, AFolderThatAnotherHoldsTurnsEveryCallAway) {
  const auto writeTrail = [&] {
    WriteFile("QX.Track", std::string(1, '\0'));
    WriteFile("QX.INIT", std::string(7072, '\0'));
    WriteFile("QX.IMG", "");
  };
  const auto trailKept = [&] {
    return Exists("QX.Track") && Exists("QX.INIT") && Exists("QX.IMG");
  };
  for (const ImageKind kind : {ImageKind::Disk, ImageKind::Exchange, ImageKind::File}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Start(kind);
    writeTrail();
    CFolderLock other;
    ASSERT_EQ(other.Acquire(Dir()), kOk);
    EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 0);
    EXPECT_TRUE(trailKept());
    EXPECT_EQ(KindOf(m_spFenwock->Recovery(Dir().c_str())), Kind::FileInUse);
    EXPECT_TRUE(trailKept());
    const WString begin = Dir() + u"Task_20250101_Full_v1.tvd";
    const WString end = Dir() + u"Task_20250102_Inc_v1.tvd";
    EXPECT_EQ(KindOf(m_spFenwock->MergeImgList(begin.c_str(), end.c_str(), MergeMode::Pair)),
              Kind::FileInUse);
    EXPECT_TRUE(trailKept());
    other.Release();
    EXPECT_FALSE(Exists("QX.Lock"));
  }

  for (const bool bRecovery : {false, true}) {
    SCOPED_TRACE(bRecovery ? "Recovery" : "IsNeedRecovery");
    writeTrail();
    WriteFile("QX.Lock", "");
    if (bRecovery) {
      EXPECT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
    } else {
      EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 0);
    }
    for (const char* szName : {"QX.Track", "QX.INIT", "QX.IMG", "QX.Lock"})
      EXPECT_FALSE(Exists(szName)) << szName;
  }
}

// A lock file that cannot be opened is no other holder: a merge that waits for its recovery is
// still reported, and nothing of its trail goes.
TEST_F(RecoveryFrontTest, ALockFileThatCannotBeOpenedHidesNoMergeToRecover) {
  Start(ImageKind::File);
  WriteFile("QX.Track", "\x02");
  ASSERT_TRUE(DumpMergeInfo(GetMergeInfo()));
  WriteFile("QX.IMG", "");
  std::filesystem::create_directory(std::filesystem::path(m_folder.Native()) / "QX.Lock");
  EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
  EXPECT_TRUE(Failed(m_spFenwock->Recovery(Dir().c_str())));
  for (const char* szName : {"QX.Track", "QX.INIT", "QX.IMG"})
    EXPECT_TRUE(Exists(szName)) << szName;
}

// Two backups of different image kinds may share a folder. The phase file that a merge cut short
// left, in the folder or in its work folder, says that it waits, whatever the kind of the task that
// asks: its task and name files are not taken for stale, and no merge goes ahead over them.
TEST_F(RecoveryFrontTest, AMergeThatWaitsIsSeenByATaskOfAnotherKind) {
  struct Case {
    const char* szLabel;
    ImageKind waiting;  // of the merge that was cut short
    ImageKind asking;   // of the task that asks
    const char* szPhaseFile;
  };
  const Case cases[] = {
      {"a file merge, a disk-image task", ImageKind::File, ImageKind::Disk, "QX.Track"},
      {"a disk-image merge, a file task", ImageKind::Disk, ImageKind::File, "QXRecovery/QX.Track"},
  };
  m_chain.Add('F').Add('I');
  const std::filesystem::path folder(m_folder.Native());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szLabel);
    Start(test.waiting);
    std::filesystem::create_directory(folder / "QXRecovery");
    WriteFile(test.szPhaseFile, "\x04");
    ASSERT_TRUE(DumpMergeInfo(GetMergeInfo()));
    _tagImgNameInfo name{0, 1, {}};
    ASSERT_TRUE(name.szPath.Assign(m_chain.FirstOf(1)));
    WriteFile("QX.IMG", std::string_view(reinterpret_cast<const char*>(&name), sizeof name));
    ASSERT_EQ(SealJournal(Dir() + u"QX.IMG"), kOk);
    const auto trailKept = [&] {
      for (const char* szName : {test.szPhaseFile, "QX.INIT", "QX.IMG"})
        EXPECT_TRUE(Exists(szName)) << szName;
    };

    Start(test.asking);
    EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
    trailKept();
    EXPECT_EQ(KindOf(m_spFenwock->MergeImgList(m_chain.FirstOf(1).c_str(),
                                               m_chain.FirstOf(2).c_str(), MergeMode::Pair)),
              Kind::BadState);
    trailKept();
    EXPECT_EQ(m_chain.SurvivingVersions(), (std::vector<uint32_t>{1, 2}));

    std::filesystem::remove_all(folder / "QXRecovery");
    for (const char* szName : {"QX.Track", "QX.INIT", "QX.INIT.SL", "QX.IMG", "QX.IMG.SL"})
      std::filesystem::remove(folder / szName);
  }
}

}  // namespace
}  // namespace fenwock::test
