// The phase sequence that the file-image and the database merger share, driven by a merger that
// only makes files: what a failure leaves, and what the swap of old and new files may never do.
#include <gtest/gtest.h>

#include <fstream>

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/Context.h"
#include "Fenwock/mergecommonlib/MergePhases.h"
#include "Fenwock/mergecommonlib/TrackLog.h"
#include "Platform/Console.h"
#include "Platform/Posix/Machine.h"
#include "support/Heads/HeadChain.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {
namespace {

namespace fs = std::filesystem;

class FakeMerger final : public IMergeSteps {
 public:
  explicit FakeMerger(const fs::path& folder) : m_folder(folder) {}

  Result CheckChain() override { return checkAnswer; }
  Result MergeData(const DataMergeRequest&) override {
    bStaleJournalSeen = fs::exists(m_folder / "QXRecovery" / "5.DIR");
    const fs::path made = m_folder / "Task_20260102_Full_v9.M";
    _tagImgNameInfo name{0, 9, {}};
    if (!name.szPath.Assign(platform::FromNativePath(made.string()))) {
      return MakeResult(Kind::General);
    }
    QX_TRY(ListNewImgFile(name));
    std::ofstream(made).put('n');
    return kOk;
  }
  Result UpdateSameList(IndexRange) override { return sameListAnswer; }
  Result UpdateDiffrentList(IndexRange) override { return kOk; }

  Result checkAnswer = kOk;
  Result sameListAnswer = kOk;
  bool bStaleJournalSeen = true;

 private:
  fs::path m_folder;
};

class MergePhasesTest : public ::testing::Test {
 protected:
  // F1 I2 I3: versions 1 and 2 merge, and 3 is updated in place.
  void Plan() {
    m_chain.Add('F').Add('I').Add('I');
    ResetCallState();
    ASSERT_TRUE(SetImageDir((m_folder.Path() + u"\\")));
    SetBackupName(u"Task");
    ASSERT_TRUE(LoadImgList(m_chain.FirstOf(3)));
    const auto check = GetImgListHelper().CheckImgList(1, 2);
    ASSERT_TRUE(check);
    m_task.run.nOrgBeginVersion = 1;
    m_task.run.nBeginVersion = 1;
    m_task.run.nEndVersion = 2;
    m_task.run.nMergeType = check->type;
    bool bNeed = false;
    ASSERT_TRUE(GetImgListHelper().BuildMergePlan(true, 1, 2, bNeed));
    ASSERT_TRUE(bNeed);
    ASSERT_EQ(GetImgListHelper().FillMergeTask(1, m_task), kOk);
  }

  std::string Phase() const {
    std::ifstream in(std::filesystem::path(m_folder.Native()) / "QX.Track", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  ScratchFolder m_folder;
  HeadChain m_chain{std::filesystem::path(m_folder.Native())};
  QX_FENWOCK_INFO_SAVE m_task{};
};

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

// A merge that fails while it sets up its work files, before it has made any new one, leaves
// neither its phase file nor its work folder: nothing that a later call would take for a merge
// cut short.
TEST_F(MergePhasesTest, AFailureAsTheWorkFilesAreSetUpLeavesNoneOfThem) {
  Plan();
  bool bFailed = false;
  platform::posix::TheMachine().faultHook = [&](platform::posix::Operation operation,
                                                const std::string& path) {
    const bool bNow = !bFailed && operation == platform::posix::Operation::Write &&
                      path.find("QX.N") != std::string::npos;
    bFailed = bFailed || bNow;
    return bNow ? platform::Error::IoDevice : platform::Error::Success;
  };
  FakeMerger merger(std::filesystem::path(m_folder.Native()));
  EXPECT_TRUE(Failed(RunMergePhases(m_task, merger)));
  platform::posix::TheMachine().faultHook = nullptr;
  Instance<CTrackLog>().Close();
  EXPECT_TRUE(bFailed);
  EXPECT_FALSE(fs::exists(std::filesystem::path(m_folder.Native()) / "QX.Track"));
  EXPECT_FALSE(fs::exists(std::filesystem::path(m_folder.Native()) / "QXRecovery"));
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
