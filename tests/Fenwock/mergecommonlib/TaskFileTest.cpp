// QX.INIT: the task record, saved before any image changes and reloaded by a recovery.
#include <gtest/gtest.h>

#include <fstream>

#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/ImgNameFile.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/TaskFile.h"
#include "support/Heads/HeadChain.h"
#include "support/Machine/MachineScope.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {
namespace {

TEST(TaskFileTest, KeepsTheRecordButNeitherPasswordNorToken) {
  ScratchFolder folder;
  ASSERT_TRUE(SetImageDir((folder.Path() + u"\\")));

  QX_FENWOCK_INFO_SAVE task{};
  ASSERT_TRUE(task.param.szTaskName.Assign(u"Nightly"));
  ASSERT_TRUE(task.param.szImgPassword.Assign(u"secret"));
  task.param.hUserToken = static_cast<TokenHandle>(77);
  task.param.carried2[0] = task.param.carried2[16] = 0x5A;  // the same byte, 16 positions apart
  task.run.nEndVersion = 9;
  ASSERT_TRUE(DumpMergeInfo(task));

  std::ifstream in(std::filesystem::path(folder.Native()) / "QX.INIT", std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(stored.size(), sizeof task);
  const size_t nAt = offsetof(QX_FENWOCK_PARAM, carried2);
  EXPECT_NE(stored[nAt], stored[nAt + 16]);
  EXPECT_EQ(stored.find("N\0i\0g\0h\0t", 0, 9), std::string::npos) << "stored in the clear";

  QX_FENWOCK_INFO_SAVE loaded{};
  ASSERT_TRUE(loaded.param.szImgPassword.Assign(u"given again"));
  ASSERT_TRUE(LoadMergeInfo(loaded));
  EXPECT_EQ(loaded.param.szTaskName.View(), u"Nightly");
  EXPECT_EQ(loaded.run.nEndVersion, 9u);
  EXPECT_EQ(loaded.param.carried2[16], 0x5A);
  EXPECT_EQ(loaded.param.szImgPassword.View(), u"given again");

  // What the file holds in place of the secrets: nothing.
  loaded.param.szImgPassword = {};
  ASSERT_TRUE(LoadMergeInfo(loaded));
  EXPECT_TRUE(loaded.param.szImgPassword.View().empty());
  EXPECT_EQ(loaded.param.hUserToken, TokenHandle::Null);
}

// A merge that ends between the two deletes must not leave the names behind for good.
TEST(TaskFileTest, TheNameFileGoesWithTheTaskFileAndStaysWhileItStays) {
  ScratchFolder folder;
  ASSERT_TRUE(SetImageDir(folder.Path() + u"\\"));
  WriteTextFile(folder / u"QX.IMG", "x");
  DeleteMergeInfoFiles();  // no task file at all
  EXPECT_FALSE(Exists(folder / u"QX.IMG"));

  ASSERT_TRUE(DumpMergeInfo({}));
  WriteTextFile(folder / u"QX.IMG", "x");
  {
    MachineScope machine;
    machine->faultHook = [](platform::posix::Operation operation, const std::string& path) {
      return operation == platform::posix::Operation::Delete && path.ends_with("QX.INIT")
                 ? platform::Error::AccessDenied
                 : platform::Error::Success;
    };
    DeleteMergeInfoFiles();
  }
  EXPECT_TRUE(Exists(folder / u"QX.INIT"));
  EXPECT_TRUE(Exists(folder / u"QX.IMG"));

  DeleteMergeInfoFiles();
  EXPECT_FALSE(Exists(folder / u"QX.INIT"));
  EXPECT_FALSE(Exists(folder / u"QX.IMG"));
}

// QX.IMG may come from anywhere: each name is taken as a file of the image folder, and one that
// would name the folder or the one above it is damage.
TEST(TaskFileTest, TheNamesOfTheNameFileStayInTheImageFolder) {
  ScratchFolder folder;
  ASSERT_TRUE(SetImageDir(folder.Path() + u"\\"));
  struct Case {
    std::u16string_view path;
    bool bLoads;
  };
  for (const Case& test : {Case{u"E:\\old\\Task1.fbd", true}, Case{u"E:\\old\\..", false},
                           Case{u"..", false}, Case{u"Task\\.", false}}) {
    SCOPED_TRACE(std::string(test.path.begin(), test.path.end()));
    _tagImgNameInfo name{0, 1, {}};
    ASSERT_TRUE(name.szPath.Assign(test.path));
    ASSERT_EQ(ImgNameFile().Write(std::span(&name, 1)), kOk);
    ASSERT_EQ(SealJournal(ImgNameFilePath()), kOk);  // as a merge leaves it
    ClearMergeNewImgNames();
    ASSERT_EQ(LoadImgNameInfo() == kOk, test.bLoads);
    std::vector<_tagImgNameInfo> names;
    if (test.bLoads) {
      ASSERT_EQ(GetImgNamesInRange({1, 1}, names), kOk);
      EXPECT_EQ(names.at(0).szPath.View(), folder / u"Task1.fbd");
    }
  }
  ClearMergeNewImgNames();
}

}  // namespace
}  // namespace fenwock::test
