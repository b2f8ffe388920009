// The phase sequence that the file-image and the database merger share, driven by a merger that
// only makes files, on a chain of heads: F1 I2 I3, of which versions 1 and 2 merge.
#pragma once

#include <gtest/gtest.h>

#include <fstream>

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/Context.h"
#include "Fenwock/mergecommonlib/MergePhases.h"
#include "Fenwock/mergecommonlib/TrackLog.h"
#include "Platform/Console.h"
#include "support/Heads/HeadChain.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {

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

}  // namespace fenwock::test
