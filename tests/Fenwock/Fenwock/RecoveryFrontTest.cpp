// Whether a merge waits to be recovered: only a phase file with a task file says yes, and what is
// left of them otherwise goes. A phase file that cannot be read is never taken for stale.
#include <fstream>
#include <functional>
#include <iterator>

#include "Fenwock/mergecommonlib/FolderLock.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/TaskFile.h"
#include "FrontFixture.h"

namespace fenwock::test {
namespace {

class RecoveryFrontTest : public FrontTest {
 protected:
  // A merge of two files of the folder's chain, which the front turns away before it reads them.
  Kind KindOfPairMerge() {
    const WString begin = Dir() + u"Task_20250101_Full_v1.tvd";
    const WString end = Dir() + u"Task_20250102_Inc_v1.tvd";
    return KindOf(m_spFenwock->MergeImgList(begin.c_str(), end.c_str(), MergeMode::Pair));
  }
};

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
// be stale otherwise stays, and every call is turned away at once. That holds also when another
// process takes the holder's lock file away from under its name meanwhile (Windows refuses each of
// these while the file is open). Once the folder is free, a lock file that a dead holder left is
// taken over, and goes with the rest.
// The lock is the front's, so it holds for every image kind alike.
TEST_F(RecoveryFrontTest, AFolderThatAnotherHoldsTurnsEveryCallAway) {
  namespace fs = std::filesystem;
  const fs::path folder(m_folder.Native());
  const auto writeTrail = [&] {
    WriteFile("QX.Track", std::string(1, '\0'));
    WriteFile("QX.INIT", std::string(7072, '\0'));
    WriteFile("QX.IMG", "");
  };
  const auto trailKept = [&] {
    return Exists("QX.Track") && Exists("QX.INIT") && Exists("QX.IMG");
  };
  struct Fate {
    const char* szName;
    std::function<void(std::error_code&)> befall;
  };
  const Fate fates[] = {
      {"kept", [](std::error_code&) {}},
      {"deleted", [&](std::error_code& error) { fs::remove(folder / "QX.Lock", error); }},
      {"renamed",
       [&](std::error_code& error) { fs::rename(folder / "QX.Lock", folder / "QX.Old", error); }},
      {"replaced",
       [&](std::error_code& error) {
         WriteFile("QX.New", "");
         fs::rename(folder / "QX.New", folder / "QX.Lock", error);
       }},
  };
  for (const ImageKind kind : {ImageKind::Disk, ImageKind::Exchange, ImageKind::File})
    for (const Fate& fate : fates) {
      SCOPED_TRACE(static_cast<int>(kind));
      SCOPED_TRACE(fate.szName);
      Start(kind);
      writeTrail();
      CFolderLock other;
      ASSERT_EQ(other.Acquire(Dir()), kOk);
      std::error_code error;
      fate.befall(error);
      EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 0);
      EXPECT_TRUE(trailKept());
      EXPECT_EQ(KindOf(m_spFenwock->Recovery(Dir().c_str())), Kind::FileInUse);
      EXPECT_TRUE(trailKept());
      EXPECT_EQ(KindOfPairMerge(), Kind::FileInUse);
      EXPECT_TRUE(trailKept());
      other.Release();
      EXPECT_FALSE(Exists("QX.Lock"));
      for (const char* szName : {"QX.Lock", "QX.Old", "QX.New"}) fs::remove(folder / szName, error);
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

  // No holder writes into its lock file, so one that holds anything is somebody's file under that
  // name: it serves as the lock, and stays as it was.
  writeTrail();
  WriteFile("QX.Lock", "someone's notes");
  EXPECT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
  EXPECT_EQ(KindOfPairMerge(), Kind::BadImgList);  // no such chain here, once the folder is had
  std::ifstream kept(folder / "QX.Lock");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone's notes");
}

// Two backups in one folder, one of disk images and one of another kind, keep their merges' phase
// files in different places (disk images in the work folder) and their task files in the same. A
// merge of one family that waits for its recovery is no stale trail to a caller of the other: that
// caller reports it, deletes nothing of it, and merges nothing over it.
TEST_F(RecoveryFrontTest, AMergeOfTheOtherFamilyThatWaitsInTheFolderIsNoStaleTrail) {
  namespace fs = std::filesystem;
  struct Case {
    ImageKind waiting;
    ImageKind caller;
    const char* szPhaseFile;
  };
  const Case cases[] = {
      {ImageKind::File, ImageKind::Disk, "QX.Track"},
      {ImageKind::Exchange, ImageKind::Disk, "QX.Track"},
      {ImageKind::Disk, ImageKind::File, "QXRecovery/QX.Track"},
      {ImageKind::Disk, ImageKind::Exchange, "QXRecovery/QX.Track"},
  };
  const fs::path folder(m_folder.Native());
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << "waiting " << static_cast<int>(test.waiting) << ", caller "
                                    << static_cast<int>(test.caller));
    Start(test.waiting);
    fs::create_directory(folder / "QXRecovery");
    WriteFile(test.szPhaseFile, "\x04");
    ASSERT_TRUE(DumpMergeInfo(GetMergeInfo()));
    WriteFile("QX.IMG", "");
    const auto trailKept = [&] {
      return Exists(test.szPhaseFile) && Exists("QX.INIT") && Exists("QX.IMG");
    };

    Start(test.caller);
    EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
    EXPECT_TRUE(trailKept());
    EXPECT_EQ(KindOfPairMerge(), Kind::BadState);
    EXPECT_TRUE(trailKept());
    for (const char* szName : {"QX.Track", "QX.INIT", "QX.INIT.SL", "QX.IMG", "QXRecovery"})
      fs::remove_all(folder / szName);
  }
}

// A lock file that cannot be opened is no other holder: a merge that waits for its recovery is
// still reported, and nothing of its trail goes. A link in its place is not followed: the lock is
// made or taken on no file elsewhere.
TEST_F(RecoveryFrontTest, ALockFileThatCannotBeOpenedHidesNoMergeToRecover) {
  namespace fs = std::filesystem;
  const fs::path lockFile = fs::path(m_folder.Native()) / "QX.Lock";
  const ScratchFolder elsewhere;
  const fs::path missing = fs::path(elsewhere.Native()) / "missing";
  const fs::path existing = fs::path(elsewhere.Native()) / "existing";
  std::ofstream(existing) << "someone's";
  struct Form {
    const char* szName;
    std::function<bool()> make;
  };
  const auto linkTo = [&](const fs::path& target) {
    std::error_code error;
    fs::create_symlink(target, lockFile, error);
    return !error;
  };
  const Form forms[] = {
      {"a folder", [&] { return fs::create_directory(lockFile); }},
      {"a link to a missing file elsewhere", [&] { return linkTo(missing); }},
      {"a link to a file elsewhere", [&] { return linkTo(existing); }},
  };
  Start(ImageKind::File);
  for (const Form& form : forms) {
    SCOPED_TRACE(form.szName);
    WriteFile("QX.Track", "\x02");
    ASSERT_TRUE(DumpMergeInfo(GetMergeInfo()));
    WriteFile("QX.IMG", "");
    if (!form.make()) continue;  // no links can be made here
    EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
    EXPECT_TRUE(Failed(m_spFenwock->Recovery(Dir().c_str())));
    for (const char* szName : {"QX.Track", "QX.INIT", "QX.IMG"})
      EXPECT_TRUE(Exists(szName)) << szName;
    EXPECT_FALSE(fs::exists(missing));
    std::ifstream kept(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone's");
    fs::remove(lockFile);
    fs::remove(missing);
  }
}

}  // namespace
}  // namespace fenwock::test
