// The road of a merge request up to the merger, on chains whose files hold only their headers.
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/TaskFile.h"
#include "FrontFixture.h"
#include "Platform/Console.h"
#include "Platform/Process.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "doubles/Recording.h"
#include "support/FileImage/BlockChain.h"

namespace fenwock::test {
namespace {

using MergeFlowTest = FrontTest;
using Versions = std::vector<uint32_t>;

TEST_F(MergeFlowTest, LeavesATapeAloneWithoutAWord) {
  QX_FENWOCK_PARAM param{};
  param.nImageKind = ImageKind::File;
  ASSERT_TRUE(param.szImgPath.Assign(u"\\\\.\\Tape0\\Task_v2.tvd"));
  ASSERT_EQ(m_spFenwock->Init(&param), kOk);
  EXPECT_EQ(m_spFenwock->MergeImgList(u"\\\\.\\Tape0\\Task_v1.tvd", u"\\\\.\\Tape0\\Task_v2.tvd",
                                      MergeMode::Pair),
            kOk);
  _tagProgressInfo progress{};
  ASSERT_EQ(m_spFenwock->GetProgress(&progress), kOk);
  EXPECT_EQ(progress.nState, ProgressState::Begun);  // not even begun
  // Any other path that starts with a backslash is no tape: the merge goes on, and fails here.
  ASSERT_TRUE(param.szImgPath.Assign(u"\\\\.\\Tape1\\Task_v2.tvd"));
  ASSERT_EQ(m_spFenwock->Init(&param), kOk);
  EXPECT_TRUE(Failed(m_spFenwock->MergeImgList(u"\\\\.\\Tape1\\Task_v1.tvd",
                                               u"\\\\.\\Tape1\\Task_v2.tvd", MergeMode::Pair)));
  ASSERT_EQ(m_spFenwock->GetProgress(&progress), kOk);
  EXPECT_EQ(progress.nState, ProgressState::Finished);
}

TEST_F(MergeFlowTest, RefusesPathsThatDifferOnlyInCase) {
  m_chain.Add('F').Add('I');
  Start(ImageKind::File);
  WString upper = m_chain.FirstOf(1);
  for (char16_t& c : upper) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  EXPECT_EQ(
      KindOf(m_spFenwock->MergeImgList(upper.c_str(), m_chain.FirstOf(1).c_str(), MergeMode::Pair)),
      Kind::InvalidArgument);
  EXPECT_EQ(m_steps, (std::vector<WString>{kBeginStep, kFailStep}));
}

TEST_F(MergeFlowTest, AutomaticMergeNeedsTheTaskToAllowIt) {
  m_chain.Add('F').Add('I').Add('I');
  Start(ImageKind::File);
  EXPECT_EQ(m_spFenwock->MergeImgList(nullptr, m_chain.FirstOf(3).c_str(), MergeMode::Automatic),
            kOk);
  EXPECT_EQ(m_steps, (std::vector<WString>{kBeginStep, kNothingStep}));
  EXPECT_EQ(m_chain.SurvivingVersions(), (Versions{1, 2, 3}));

  // Allowed, but with an empty end path: nothing to merge either. Without one: a bad argument.
  m_steps.clear();
  Start(ImageKind::File, QX_FENWOCK_PARAM::kAutoMergeAllowed);
  EXPECT_EQ(m_spFenwock->MergeImgList(nullptr, u"", MergeMode::Automatic), kOk);
  EXPECT_EQ(m_steps, (std::vector<WString>{kBeginStep, kNothingStep}));
  EXPECT_EQ(KindOf(m_spFenwock->MergeImgList(nullptr, nullptr, MergeMode::Automatic)),
            Kind::InvalidArgument);
  EXPECT_EQ(m_chain.SurvivingVersions(), (Versions{1, 2, 3}));
}

// The first file of the version with this stamp, as the library names it.
WString FirstFileOf(const std::filesystem::path& folder, uint64_t u64Stamp) {
  const std::string date = "_2025" + std::to_string(1000 + (u64Stamp >> 32)).substr(2) + "01_";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(date) != std::string::npos && name.ends_with("_v1.tvd")) {
      return platform::FromNativePath(entry.path().string());
    }
  }
  return {};
}

// Where nothing has to be merged, the older versions simply go, under the phase file. The chains
// are whole, with their trailers, since the check before a merge reads them before anything goes.
TEST_F(MergeFlowTest, DeletesWhatAFullOrDifferentialEndNoLongerNeeds) {
  struct Case {
    const char* szChain;
    uint32_t nBegin, nEnd;
    Versions surviving;
  };
  const Case cases[] = {
      {"FIF", 1, 3, {3}},         // the end is a full version itself
      {"FIDI", 2, 3, {1, 3, 4}},  // a differential end needs only the full version below
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szChain);
    ScratchFolder folder;
    const std::filesystem::path native(folder.Native());
    ChainSetup setup;
    setup.nLimit = 8192;  // several files a version
    BlockChainWriter writer(native, setup);
    std::vector<uint64_t> stamps;
    for (const char* p = test.szChain; *p; ++p) stamps.push_back(writer.Add(*p));
    QX_FENWOCK_PARAM param{};
    param.nImageKind = ImageKind::File;
    ASSERT_TRUE(param.szImgPath.Assign((folder.Path() + u"\\") + u"x.tvd"));
    ASSERT_EQ(m_spFenwock->Init(&param), kOk);

    EXPECT_EQ(m_spFenwock->MergeImgList(FirstFileOf(native, stamps[test.nBegin - 1]).c_str(),
                                        FirstFileOf(native, stamps[test.nEnd - 1]).c_str(),
                                        MergeMode::Pair),
              kOk);
    const std::map<uint64_t, VersionContent> left = ByStamp(ReadChain(native, setup.nKind));
    Versions surviving;
    for (uint32_t n = 1; n <= static_cast<uint32_t>(stamps.size()); ++n) {
      const auto found = left.find(stamps[n - 1]);
      if (found != left.end() && found->second.problem.empty()) surviving.push_back(n);
    }
    EXPECT_EQ(surviving, test.surviving);
    for (const char* szName : {"QX.INIT", "QX.IMG", "QX.Track"}) {
      EXPECT_FALSE(std::filesystem::exists(native / szName)) << szName;
    }
  }
}

TEST_F(MergeFlowTest, MergeByVersionWithoutAPlanChangesNothing) {
  m_chain.Add('F').Add('I');
  Start(ImageKind::File);
  EXPECT_EQ(KindOf(m_spFenwock->MergeByVersion(1, 2, MergeType::Full)), Kind::General);
  // A failed merge leaves no plan for a later call either.
  ASSERT_TRUE(Failed(m_spFenwock->MergeImgList(m_chain.FirstOf(2).c_str(),
                                               m_chain.FirstOf(1).c_str(), MergeMode::Pair)));
  EXPECT_EQ(KindOf(m_spFenwock->MergeByVersion(1, 2, MergeType::Full)), Kind::General);
  EXPECT_EQ(m_chain.SurvivingVersions(), (Versions{1, 2}));
}

// The task's folder is the one merged in: files of another folder are refused before anything is
// read or written, and a question about another folder does not move the task there.
TEST_F(MergeFlowTest, MergesOnlyFilesOfTheTasksFolder) {
  m_chain.Add('F').Add('I').Add('I');
  ScratchFolder other;
  HeadChain elsewhere(std::filesystem::path(other.Native()));
  elsewhere.Add('F').Add('I').Add('I');
  Start(ImageKind::File);
  const WString otherDir = other.Path() + u"\\";
  struct Case {
    const char* szLabel;
    WString begin, end;
  };
  const Case cases[] = {
      {"both elsewhere", elsewhere.FirstOf(1), elsewhere.FirstOf(3)},
      {"begin elsewhere", elsewhere.FirstOf(1), m_chain.FirstOf(3)},
      {"end elsewhere", m_chain.FirstOf(1), elsewhere.FirstOf(3)},
      {"below the folder", Dir() + u"sub\\" + u"Task_v1.tvd", m_chain.FirstOf(3)},
  };
  const auto untouched = [&] {
    for (const auto* pFolder : {&m_folder, &other}) {
      for (const auto& entry : std::filesystem::directory_iterator(pFolder->Native())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("QX")) << entry.path();
      }
    }
    EXPECT_EQ(m_chain.SurvivingVersions(), (Versions{1, 2, 3}));
    EXPECT_EQ(elsewhere.SurvivingVersions(), (Versions{1, 2, 3}));
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szLabel);
    EXPECT_EQ(
        KindOf(m_spFenwock->MergeImgList(test.begin.c_str(), test.end.c_str(), MergeMode::Pair)),
        Kind::InvalidArgument);
    untouched();
  }
  Start(ImageKind::File, QX_FENWOCK_PARAM::kAutoMergeAllowed);
  EXPECT_EQ(KindOf(m_spFenwock->MergeImgList(nullptr, elsewhere.FirstOf(3).c_str(),
                                             MergeMode::Automatic)),
            Kind::InvalidArgument);
  untouched();

  EXPECT_EQ(m_spFenwock->IsNeedRecovery(otherDir.c_str()), 0);
  EXPECT_TRUE(platform::EqualsNoCase(GetImageDir(), Dir()));
}

// Each merge call starts its progress afresh, whatever the call before it left.
TEST_F(MergeFlowTest, EachMergeStartsItsProgressAgain) {
  m_chain.Add('F').Add('I');
  Start(ImageKind::File);
  std::vector<_tagProgressInfo> seen;
  m_onStep = [&] {
    if (m_steps.back() != kBeginStep) return;
    _tagProgressInfo progress{};
    ASSERT_EQ(m_spFenwock->GetProgress(&progress), kOk);
    seen.push_back(progress);
  };
  for (int nCall = 0; nCall < 2; ++nCall) {
    ASSERT_TRUE(Failed(m_spFenwock->MergeImgList(m_chain.FirstOf(1).c_str(),
                                                 m_chain.FirstOf(2).c_str(), MergeMode::Pair)));
    if (nCall == 0) platform::SleepMs(1100);  // long enough to show in the elapsed time
  }
  ASSERT_EQ(seen.size(), 2U);
  for (const _tagProgressInfo& progress : seen) {
    EXPECT_LT(progress.nPercent, 98U);
    EXPECT_NE(progress.nState, ProgressState::Finished);
    EXPECT_LT(progress.nElapsedMs, 1000U);
  }
}

// A second Init lets the disk-image merger of the first one go as Uninit does.
TEST_F(MergeFlowTest, ASecondInitUninitialisesTheDiskImageMerger) {
  Start(ImageKind::Disk);
  const platform::Library harnop = platform::Library::Load(u"Harnop.dll");
  HarnopRecording& seen = *harnop.Find<GetRecordingFunc>("HarnopRecording")();
  seen.calls.clear();
  Start(ImageKind::File);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"Uninit"}));
  seen.calls.clear();  // the recording is the process's
}

TEST_F(MergeFlowTest, UnknownKindFindsNoReaderAndChangesNothing) {
  m_chain.Add('F').Add('I');
  Start(static_cast<ImageKind>(6));
  EXPECT_EQ(KindOf(m_spFenwock->MergeImgList(m_chain.FirstOf(1).c_str(), m_chain.FirstOf(2).c_str(),
                                             MergeMode::Pair)),
            Kind::General);  // no reader for the kind
  EXPECT_EQ(m_chain.SurvivingVersions(), (Versions{1, 2}));
}

// Disk images go whole to the disk-image merger.
TEST_F(MergeFlowTest, HandsDiskImagesToTheirMerger) {
  m_chain.Add('F').Add('I').Add('I');
  Start(ImageKind::Disk, 0, u"secret");
  const platform::Library harnop = platform::Library::Load(u"Harnop.dll");
  const auto pfnRecording = harnop.Find<GetRecordingFunc>("HarnopRecording");
  ASSERT_NE(pfnRecording, nullptr);
  HarnopRecording& seen = *pfnRecording();

  ASSERT_EQ(m_spFenwock->MergeImgList(m_chain.FirstOf(1).c_str(), m_chain.FirstOf(3).c_str(),
                                      MergeMode::Pair),
            kOk);
  EXPECT_EQ(seen.oldestPath, m_chain.FirstOf(1));
  EXPECT_EQ(seen.password, u"secret");
  EXPECT_EQ(seen.type, DiskMergeType::Full);
  EXPECT_EQ(seen.nBeginVersion, 1u);
  EXPECT_EQ(seen.nEndVersion, 3u);
  // A merge that succeeded leaves no plan to merge once more.
  EXPECT_EQ(KindOf(m_spFenwock->MergeByVersion(1, 3, MergeType::Full)), Kind::General);

  _tagProgressInfo progress{};
  EXPECT_EQ(m_spFenwock->GetProgress(&progress), kOk);
  EXPECT_EQ(progress.nPercent, 42u);
  EXPECT_EQ(m_spFenwock->Stop(7), kOk);
  EXPECT_EQ(seen.nStopValue, 7u);

  // What the merger throws stays inside the component.
  seen.bThrow = true;
  static const _tagSenderInfo sender{};
  EXPECT_EQ(KindOf(m_spFenwock->Stop(8)), Kind::General);
  EXPECT_EQ(KindOf(m_spFenwock->GetProgress(&progress)), Kind::General);
  EXPECT_EQ(KindOf(m_spFenwock->SetCallBack(
                [](const _tagHostMessage*, uint32_t, _tagHostReply*, uint32_t, void*) { return 0; },
                this, &sender)),
            Kind::General);
  seen.bThrow = false;

  std::filesystem::create_directory(std::filesystem::path(m_folder.Native()) / "QXRecovery");
  WriteFile("QXRecovery/QX.Track", "\x03");
  ASSERT_TRUE(DumpMergeInfo(GetMergeInfo()));
  EXPECT_EQ(m_spFenwock->IsNeedRecovery(Dir().c_str()), 1);
  EXPECT_EQ(m_spFenwock->Recovery(Dir().c_str()), kOk);
  EXPECT_EQ(seen.recoveredFolder, Dir());

  EXPECT_EQ(m_spFenwock->Uninit(), kOk);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"SetCallBack", "Merge", "Complete", "GetProgress",
                                                  "Stop", "Recover", "Uninit"}));
}

// The automatic choice of the pair, on F1 I2 I3 I4 I5 I6.
TEST_F(MergeFlowTest, ChoosesThePairByTheSizeOfTheFullVersion) {
  struct Case {
    size_t nFullSize;
    uint32_t nNamed;
    bool bPreserve;
    std::optional<std::pair<uint32_t, uint32_t>> pair;  // versions; none: Kind::BadImgList
  };
  const Case cases[] = {
      {64 * 4096, 3, false, {{2, 5}}},  // small beside the full version: the full one stays
      {4096, 3, false, {{1, 4}}},
      {4096, 6, false, {{1, 6}}},  // the newest version does not move
  };
  for (const Case& test : cases) {
    ScratchFolder folder;
    HeadChain chain(std::filesystem::path(folder.Native()));
    chain.Add('F', 1, test.nFullSize);
    for (int n = 0; n < 5; ++n) chain.Add('I');
    ASSERT_TRUE(LoadImgList(chain.FirstOf(1)));
    MergePair pair;
    const Result result = SelectMergeImgPair(chain.FirstOf(test.nNamed), test.bPreserve, pair);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(pair.beginPath, chain.FirstOf(test.pair->first));
    EXPECT_EQ(pair.endPath, chain.FirstOf(test.pair->second));
  }

  ScratchFolder folder;
  HeadChain two(std::filesystem::path(folder.Native()));
  two.Add('F').Add('I');
  ASSERT_TRUE(LoadImgList(two.FirstOf(1)));
  MergePair pair;
  EXPECT_EQ(KindOf(SelectMergeImgPair(two.FirstOf(2), true, pair)), Kind::BadImgList);
}

}  // namespace
}  // namespace fenwock::test
