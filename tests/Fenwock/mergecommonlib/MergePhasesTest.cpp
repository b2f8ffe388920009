// The phase sequence that the file-image and the database merger share, driven by a merger that
// only makes files: what a failure leaves, and what the swap of old and new files may never do.
#include "MergePhasesFixture.h"

namespace fenwock::test {
namespace {

// Recovery rolls back by the phase that the failure left; a cleaning-up phase would make it
// finish a merge that never happened.
TEST_F(MergePhasesTest, AFailedUpdateLeavesItsPhaseTheOldChainAndNoNewFile) {
  Plan();
  FakeMerger merger(std::filesystem::path(m_folder.Native()));
  merger.sameListAnswer = MakeResult(Kind::WriteFailed);
  EXPECT_EQ(KindOf(RunMergePhases(m_task, merger)), Kind::WriteFailed);
  Instance<CTrackLog>().Close();
  EXPECT_EQ(Phase(), std::string(1, static_cast<char>(Phase::UpdateSameList)));
  EXPECT_FALSE(fs::exists(std::filesystem::path(m_folder.Native()) / "Task_20260102_Full_v9.M"));
  EXPECT_EQ(m_chain.SurvivingVersions(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(MergePhasesTest, ClearsAnEarlierMergesJournalsBeforeTheDataMerge) {
  Plan();
  fs::create_directory(std::filesystem::path(m_folder.Native()) / "QXRecovery");
  std::ofstream(std::filesystem::path(m_folder.Native()) / "QXRecovery" / "5.DIR").put('j');
  std::ofstream(std::filesystem::path(m_folder.Native()) / "QXRecovery" / "notes.txt").put('k');
  m_task.run.bWorkDirExisted = 1;
  FakeMerger merger(std::filesystem::path(m_folder.Native()));
  ASSERT_EQ(RunMergePhases(m_task, merger), kOk);
  EXPECT_FALSE(merger.bStaleJournalSeen);
  EXPECT_TRUE(fs::exists(std::filesystem::path(m_folder.Native()) / "QXRecovery" /
                         "notes.txt"));  // not the merge's
}

TEST_F(MergePhasesTest, NeverMovesANewFileOverAnExistingOne) {
  Plan();
  std::ofstream(std::filesystem::path(m_folder.Native()) / "Task_20260102_Full_v9.tvd").put('o');
  FakeMerger merger(std::filesystem::path(m_folder.Native()));
  EXPECT_TRUE(Failed(RunMergePhases(m_task, merger)));
  std::ifstream kept(std::filesystem::path(m_folder.Native()) / "Task_20260102_Full_v9.tvd");
  EXPECT_EQ(kept.get(), 'o');
  EXPECT_EQ(m_chain.SurvivingVersions(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(MergePhasesTest, SwapsOldForNewFiles) {
  Plan();
  FakeMerger merger(std::filesystem::path(m_folder.Native()));
  ASSERT_EQ(RunMergePhases(m_task, merger), kOk);
  EXPECT_EQ(m_chain.SurvivingVersions(), (std::vector<uint32_t>{3}));
  EXPECT_TRUE(fs::exists(std::filesystem::path(m_folder.Native()) / "Task_20260102_Full_v9.tvd"));
  EXPECT_FALSE(fs::exists(std::filesystem::path(m_folder.Native()) / "QXRecovery"));
}

}  // namespace
}  // namespace fenwock::test
