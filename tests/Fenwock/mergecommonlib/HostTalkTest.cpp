// What the host hears from a merge: the answer that it gives to a message, the silence of the quiet
// flag, the question about free space, and the progress record that it reads.
#include <gtest/gtest.h>

#include "Fenwock/mergecommonlib/HostMessages.h"
#include "Fenwock/mergecommonlib/Progress.h"
#include "Fenwock/mergecommonlib/TaskRecord.h"
#include "support/Machine/MachineScope.h"

namespace fenwock::test {
namespace {

constexpr uint64_t kMiB = 1 << 20;

// A host that answers with a return value and a word at offset 28 of its reply, and can make room.
struct Host {
  int32_t nReturn = 0;
  uint32_t nReplyWord = 0;
  int nCalls = 0;
  std::vector<CallBackCode> codes;
  uint64_t u64Needed = 0;  // of the last free-space question
  WString folder;
  std::function<void()> onDiskFull;

  static int32_t Call(const _tagHostMessage* pMessage, uint32_t, _tagHostReply* pReply, uint32_t,
                      void* pContext) {
    Host& host = *static_cast<Host*>(pContext);
    ++host.nCalls;
    host.codes.push_back(pMessage->nCode);
    if (pMessage->nCode == CallBackCode::DiskFull) {
      host.u64Needed = pMessage->payload.spaceNeeded.u64Bytes;
      host.folder = pMessage->payload.spaceNeeded.szFolder.View();
      if (host.onDiskFull) host.onDiskFull();
    }
    pReply->nAnswer = host.nReplyWord;
    return host.nReturn;
  }
};

class HostTalkTest : public ::testing::Test {
 protected:
  void Register(bool bQuiet) {
    QX_FENWOCK_PARAM param{};
    param.bQuiet = bQuiet;
    ASSERT_TRUE(SetMergeParam(param));
    ASSERT_TRUE(SetCallBackInfo(&Host::Call, &m_host, {}));
  }
  void TearDown() override { ASSERT_TRUE(SetCallBackInfo(nullptr, nullptr, {})); }

  Host m_host;
};

TEST_F(HostTalkTest, TheAnswerIsTheReturnValueOrElseTheReplyWord) {
  struct Case {
    int32_t nReturn;
    uint32_t nReplyWord;
    int32_t nAnswer;
  };
  const Case cases[] = {{0, 0x29, 0x29}, {0, 0, 0}, {1, 0x29, 1}, {7, 0, 7}};
  Register(false);
  for (const Case& test : cases) {
    m_host.nReturn = test.nReturn;
    m_host.nReplyWord = test.nReplyWord;
    EXPECT_EQ(SendStepText(u"a step"), test.nAnswer)
        << "return " << test.nReturn << ", reply word " << test.nReplyWord;
  }
}

TEST_F(HostTalkTest, TheQuietFlagMakesNoCallAtAll) {
  Register(true);
  m_host.nReturn = 1;
  EXPECT_EQ(SendStepText(u"a step"), 0);
  EXPECT_EQ(SendHostMessage(CallBackCode::ReadFailed, {}), 0);
  ReportMergeBegin();
  ReportMergeEnd(MakeResult(Kind::General));
  ReportNothingToMerge();
  EXPECT_EQ(m_host.nCalls, 0);

  Register(false);
  ReportMergeBegin();
  EXPECT_EQ(m_host.nCalls, 1);  // the same host, heard once the flag is off
}

// The drive Z: of the test machine, with a figure of free bytes in place of the real one.
class FreeSpaceTest : public HostTalkTest {
 protected:
  void SetFree(uint64_t u64Free) { m_machine->drives[u'Z'] = {"/", {}, u64Free}; }

  MachineScope m_machine;
  const WString m_folder = u"Z:\\tmp\\";
};

TEST_F(FreeSpaceTest, AsksUntilThereIsRoomAndStopsWhenTheHostDeclines) {
  Register(false);
  SetFree(10 * kMiB);
  EXPECT_EQ(HandleEnoughSpace(m_folder, 10 * kMiB), kOk);
  EXPECT_EQ(m_host.nCalls, 0);  // enough, to the byte

  int nAsked = 0;
  m_host.onDiskFull = [&] {
    if (++nAsked == 2) SetFree(20 * kMiB);  // the user made room after the second question
  };
  EXPECT_EQ(HandleEnoughSpace(m_folder, 11 * kMiB), kOk);
  EXPECT_EQ(nAsked, 2);
  EXPECT_EQ(m_host.codes, std::vector<CallBackCode>(2, CallBackCode::DiskFull));

  m_host.onDiskFull = nullptr;
  m_host.nReturn = 1;
  EXPECT_EQ(KindOf(HandleEnoughSpace(m_folder, 21 * kMiB)), Kind::NoRoom);
  EXPECT_EQ(nAsked, 2);
  EXPECT_EQ(m_host.nCalls, 3);
}

TEST_F(FreeSpaceTest, TheQuestionCarriesTheNeedAndTheFolder) {
  Register(false);
  SetFree(0);
  m_host.nReturn = 1;
  EXPECT_EQ(KindOf(HandleEnoughSpace(m_folder, 3 * kMiB)), Kind::NoRoom);
  EXPECT_EQ(m_host.u64Needed, 3 * kMiB);
  EXPECT_EQ(m_host.folder, m_folder);
}

TEST_F(FreeSpaceTest, TheQuietFlagSkipsTheCheckEvenOnAFullDisk) {
  Register(true);
  SetFree(0);
  m_host.nReturn = 1;
  EXPECT_EQ(HandleEnoughSpace(m_folder, kMiB), kOk);
  EXPECT_EQ(m_host.nCalls, 0);
}

// Total 100 in parts of 50, 30 and 20: each part's units fill its own share and no more.
TEST(ProgressTest, EachPartFillsItsShareAndOnlyTheEndPassesNinetyEight) {
  CMergeProgress progress;
  progress.Begin();
  EXPECT_EQ(progress.Get().nPercent, 2U);
  progress.SetTotal(100);
  progress.SetParts(50, 30, 20);

  struct Step {
    uint64_t u64Units;
    ProgressPart part;
    uint32_t nPercent;
  };
  const Step steps[] = {
      {20, ProgressPart::Data, 20},         {80, ProgressPart::Data, 50},  // capped at the data
      {10, ProgressPart::SameList, 60},     {90, ProgressPart::SameList, 80},
      {5, ProgressPart::DiffrentList, 85},  {1, ProgressPart::Data, 85},  // never falls back
      {90, ProgressPart::DiffrentList, 98}, {0, ProgressPart::Unbounded, 98},
  };
  for (const Step& step : steps) {
    progress.Add(step.u64Units, step.part);
    EXPECT_EQ(progress.Get().nPercent, step.nPercent) << "after " << step.u64Units << " units";
  }
  progress.Step();
  EXPECT_EQ(progress.Get().nPercent, 98U);
  progress.Finish(kOk);
  EXPECT_EQ(progress.Get().nPercent, 100U);
  EXPECT_EQ(progress.Get().nState, ProgressState::Finished);
}

TEST(ProgressTest, WithoutATotalEachAdditionIsOnePoint) {
  CMergeProgress progress;
  progress.Begin();
  progress.Add(1000, ProgressPart::Data);
  progress.Step();
  EXPECT_EQ(progress.Get().nPercent, 4U);
  for (int i = 0; i < 200; ++i) progress.Step();
  EXPECT_EQ(progress.Get().nPercent, 98U);
}

TEST(ProgressTest, AMergeThatEndsAtOnceIsShownAsTakingThreeSeconds) {
  CMergeProgress progress;
  progress.Begin();
  EXPECT_LT(progress.Get().nElapsedMs, 1000U);  // the real figure while it runs
  progress.Finish(kOk);
  EXPECT_EQ(progress.Get().nElapsedMs, 3000U);
}

}  // namespace
}  // namespace fenwock::test
