// How this backend shows the system's names to the library.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "Platform/Console.h"
#include "Platform/FileSystem.h"
#include "support/Machine/Scratch.h"

namespace fenwock::platform {
namespace {

TEST(PosixNames, TheRootIsDriveZ) {
  EXPECT_EQ(FromNativePath("/srv/a.tvd"), uR"(Z:\srv\a.tvd)");
  EXPECT_EQ(FromNativePath("/srv/./x/"), uR"(Z:\srv\x\)");  // a folder keeps its mark
  EXPECT_EQ(ToNativePath(uR"(Z:\srv\a.tvd)"), "/srv/a.tvd");
  EXPECT_EQ(ToNativePath(uR"(\\?\z:\srv\a.tvd)"), "/srv/a.tvd");
  EXPECT_EQ(TypeOfDrive(uR"(Z:\)"), DriveType::Fixed);
  EXPECT_EQ(TypeOfDrive(uR"(Q:\)"), DriveType::NoRoot);
}

// A name here may hold a backslash; it must not turn into a path of the library's.
TEST(PosixNames, ABackslashInANameStaysPartOfTheName) {
  const test::ScratchFolder scratch;
  ASSERT_TRUE(MakeFolder(scratch / u"d"));
  test::WriteTextFile(scratch / uR"(d\victim)", "x");
  std::ofstream(scratch.Native() + "/..\\d\\victim") << "y";

  std::set<WString> names;
  FindData found;
  Search search = Search::First(scratch / u"*", found);
  ASSERT_TRUE(search);
  do {
    names.insert(found.name);
  } while (search.Next(found));
  ASSERT_EQ(names.size(), 4U);
  const WString odd = *std::ranges::find_if(
      names, [](const WString& name) { return name.starts_with(u"..") && name.size() > 2; });
  ASSERT_TRUE(RemoveFile(scratch / odd));
  EXPECT_EQ(test::ReadTextFile(scratch / uR"(d\victim)"), "x");
}

}  // namespace
}  // namespace fenwock::platform
