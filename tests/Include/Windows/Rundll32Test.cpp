// The second try of a failed move or folder delete, through the system's own rundll32.exe and the
// exports of the component beside this program.
#include <gtest/gtest.h>

#include "Include/SessionUser.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "support/Machine/Scratch.h"

namespace fenwock {
namespace {

using test::Exists;

WString Component() {
  const WString program = platform::ExecutablePath();
  return program.substr(0, program.rfind(u'\\')) + u"\\Fenwock.dll";
}

Result Rename(const WString& from, const WString& to) {
  return DirHelper::RunExportAsSessionUser(Component(), DirHelper::kRenameExport, {from, to});
}

TEST(Rundll32, TheChildRenamesAndTakesLongPathsAsTheShellNeedsThem) {
  const test::ScratchFolder scratch;
  test::WriteTextFile(scratch / u"old name", "data");

  ASSERT_EQ(Rename(uR"(\\?\)" + scratch / u"old name", scratch / u"new name"), kOk);
  EXPECT_FALSE(Exists(scratch / u"old name"));
  EXPECT_EQ(test::ReadTextFile(scratch / u"new name"), "data");
}

TEST(Rundll32, AChildThatFailsLeavesBothNamesAndGivesAFailure) {
  const test::ScratchFolder scratch;
  test::WriteTextFile(scratch / u"a", "a");
  test::WriteTextFile(scratch / u"b", "b");

  EXPECT_EQ(KindOf(Rename(scratch / u"a", scratch / u"b")), Kind::SessionUserFailed);
  EXPECT_EQ(test::ReadTextFile(scratch / u"a"), "a");
  EXPECT_EQ(test::ReadTextFile(scratch / u"b"), "b");

  EXPECT_EQ(KindOf(Rename(scratch / u"missing", scratch / u"c")), Kind::SessionUserFailed);
  EXPECT_FALSE(Exists(scratch / u"c"));
}

TEST(Rundll32, TheChildDeletesAWholeTreeByItsLongPath) {
  const test::ScratchFolder scratch;
  ASSERT_TRUE(platform::MakeFolder(scratch / u"tree"));
  ASSERT_TRUE(platform::MakeFolder(scratch / uR"(tree\sub)"));
  test::WriteTextFile(scratch / uR"(tree\sub\f)", "x");
  test::WriteTextFile(scratch / uR"(tree\g)", "y");
  test::WriteTextFile(scratch / u"beside", "z");

  EXPECT_EQ(DirHelper::RunExportAsSessionUser(Component(), DirHelper::kDeleteExport,
                                              {uR"(\\?\)" + scratch / u"tree"}),
            kOk);
  EXPECT_FALSE(Exists(scratch / u"tree"));
  EXPECT_TRUE(Exists(scratch / u"beside"));
}

}  // namespace
}  // namespace fenwock
