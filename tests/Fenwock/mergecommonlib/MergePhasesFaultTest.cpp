// The phase sequence under file faults of the POSIX backend.
#include "MergePhasesFixture.h"
#include "Platform/Posix/Machine.h"

namespace fenwock::test {
namespace {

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

}  // namespace
}  // namespace fenwock::test
