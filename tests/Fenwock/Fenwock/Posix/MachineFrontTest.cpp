// What the front does with drives and files that only the POSIX backend's tables can make.
#include "Fenwock/Fenwock/FrontFixture.h"
#include "support/Machine/MachineScope.h"

namespace fenwock::test {
namespace {

using MachineFrontTest = FrontTest;
using Versions = std::vector<uint32_t>;

TEST_F(MachineFrontTest, LeavesAnOpticalDiscAloneWithoutAWord) {
  const MachineScope machine;
  m_chain.Add('F').Add('I');
  // The drive's root is "/", and every POSIX path lies below that, the chain's folder included.
  machine->drives[u'Z'] = {"/", platform::DriveType::CdRom};
  Start(ImageKind::File);
  EXPECT_EQ(m_spFenwock->MergeImgList(m_chain.FirstOf(1).c_str(), m_chain.FirstOf(2).c_str(),
                                      MergeMode::Pair),
            kOk);
  // The result alone would fit a finished merge too; no step text and both versions still there
  // show that none was begun.
  EXPECT_TRUE(m_steps.empty());
  EXPECT_EQ(m_chain.SurvivingVersions(), (Versions{1, 2}));
}

TEST_F(MachineFrontTest, KeepsAPhaseFileThatCannotBeRead) {
  const MachineScope machine;
  Start(ImageKind::File);
  WriteFile("QX.Track", "\x02");
  WriteFile("QX.INIT", std::string(7072, '\0'));
  // Only reads of the phase file fail. Every other operation, and every read of the task file,
  // goes through, so the device error is the one obstacle to learning the phase.
  machine->faultHook = [](platform::posix::Operation operation, const std::string& path) {
    const bool bTrack = path.ends_with("QX.Track");
    return bTrack && operation == platform::posix::Operation::Read ? platform::Error::IoDevice
                                                                   : platform::Error::Success;
  };
  // An unknown phase counts as a waiting merge: answering 0 would go with clearing the trail, and
  // a real merge could then no longer be recovered.
  EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
  machine->faultHook = nullptr;
  EXPECT_TRUE(Exists("QX.Track"));
  EXPECT_TRUE(Exists("QX.INIT"));
}

}  // namespace
}  // namespace fenwock::test
