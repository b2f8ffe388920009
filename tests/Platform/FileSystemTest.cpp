#include <gtest/gtest.h>

#include <set>

#include "Platform/Console.h"
#include "Platform/FileSystem.h"
#include "Platform/System.h"
#include "support/Machine/Scratch.h"

namespace fenwock::platform {
namespace {

using test::ReadTextFile;
using test::WriteTextFile;

std::set<WString> List(WStringView pattern) {
  std::set<WString> names;
  FindData found;
  Search search = Search::First(pattern, found);
  if (!search) return names;
  do {
    names.insert(found.name);
  } while (search.Next(found));
  EXPECT_EQ(LastError(), Error::NoMoreFiles);
  return names;
}

TEST(FileSystem, MovesNeverReplaceUnlessAsked) {
  const test::ScratchFolder scratch;
  WriteTextFile(scratch / u"a", "a");
  WriteTextFile(scratch / u"b", "b");

  EXPECT_FALSE(Move(scratch / u"a", scratch / u"b", Replace::No));
  EXPECT_EQ(LastError(), Error::AlreadyExists);
  EXPECT_EQ(ReadTextFile(scratch / u"b"), "b");
  ASSERT_TRUE(Move(scratch / u"a", scratch / u"b", Replace::Yes));
  EXPECT_EQ(ReadTextFile(scratch / u"b"), "a");
  EXPECT_FALSE(Exists(scratch / u"a"));

  ASSERT_TRUE(MakeFolder(scratch / u"d"));
  EXPECT_FALSE(Move(scratch / u"b", scratch / u"d", Replace::Yes));  // no folder is replaced
  EXPECT_EQ(LastError(), Error::AccessDenied);
  ASSERT_TRUE(Move(scratch / u"d", scratch / u"e", Replace::No));
  EXPECT_FALSE(Move(scratch / u"missing", scratch / u"x", Replace::No));
  EXPECT_EQ(LastError(), Error::FileNotFound);
}

TEST(FileSystem, FoldersAndLinks) {
  const test::ScratchFolder scratch;
  ASSERT_TRUE(MakeFolder(scratch / u"d"));
  EXPECT_FALSE(MakeFolder(scratch / u"d"));
  EXPECT_EQ(LastError(), Error::AlreadyExists);
  WriteTextFile(scratch / uR"(d\f)", "x");
  EXPECT_EQ(GetAttributes(scratch / u"d"), kAttributeFolder);

  EXPECT_FALSE(RemoveFolder(scratch / u"d"));
  EXPECT_EQ(LastError(), Error::FolderNotEmpty);
  EXPECT_FALSE(RemoveFolder(scratch / uR"(d\f)"));
  EXPECT_EQ(LastError(), Error::NotAFolder);

  EXPECT_EQ(LinkCount(scratch / uR"(d\f)"), 1U);
  ASSERT_TRUE(MakeHardLink(scratch / u"hard", scratch / uR"(d\f)"));
  EXPECT_EQ(ReadTextFile(scratch / u"hard"), "x");
  EXPECT_EQ(LinkCount(scratch / uR"(d\f)"), 2U);
  EXPECT_EQ(LinkCount(scratch / u"hard"), 2U);
  EXPECT_FALSE(LinkCount(scratch / u"missing"));

  EXPECT_FALSE(GetAttributes(scratch / uR"(d\missing)"));
  EXPECT_EQ(LastError(), Error::FileNotFound);
  EXPECT_FALSE(Exists(scratch / uR"(missing\f)"));
  EXPECT_EQ(LastError(), Error::PathNotFound);
}

// A name's identity is that of what it leads to: a folder reached through a link is that folder,
// and a folder of hard links to another's files is a folder of its own.
TEST(FileSystem, ANameIsKnownByWhatItLeadsTo) {
  const test::ScratchFolder scratch;
  ASSERT_TRUE(MakeFolder(scratch / u"d"));
  ASSERT_TRUE(MakeFolder(scratch / u"copy"));
  WriteTextFile(scratch / uR"(d\f)", "x");
  ASSERT_TRUE(MakeHardLink(scratch / uR"(copy\f)", scratch / uR"(d\f)"));
  const std::optional<FileIdentity> folder = IdentityOf(scratch / u"d");
  ASSERT_TRUE(folder);
  EXPECT_EQ(IdentityOf(scratch / uR"(d\)"), folder);
  EXPECT_NE(IdentityOf(scratch / u"copy"), folder);
  EXPECT_EQ(IdentityOf(scratch / uR"(copy\f)"), IdentityOf(scratch / uR"(d\f)"));
  const File file = File::Open(scratch / uR"(d\f)", {});
  ASSERT_TRUE(file);
  EXPECT_EQ(IdentityOf(scratch / uR"(d\f)"), file.Identity());
  if (test::MakeFolderLink(scratch, u"link", scratch.Native(u"d"))) {
    EXPECT_EQ(IdentityOf(scratch / u"link"), folder);
  }
  EXPECT_FALSE(IdentityOf(scratch / u"missing"));
  EXPECT_EQ(LastError(), Error::FileNotFound);
}

// A hold of a folder keeps out every other hold of it, by any name of the folder and whatever
// becomes of the names in it, until it is let go. Windows gives no such hold.
TEST(FileSystem, AFolderIsHeldByOneHolderAtATime) {
  const test::ScratchFolder scratch;
  ASSERT_TRUE(MakeFolder(scratch / u"d"));
  FolderHold first;
  FolderHold second;
  if (!first.TryTake(scratch / u"d")) {
    EXPECT_EQ(LastError(), Error::NotSupported);
    GTEST_SKIP() << "no folder can be held here";
  }
  EXPECT_FALSE(second.TryTake(scratch / uR"(d\)"));
  EXPECT_EQ(LastError(), Error::LockViolation);
  ASSERT_TRUE(Move(scratch / u"d", scratch / u"moved", Replace::No));
  EXPECT_FALSE(second.TryTake(scratch / u"moved"));
  EXPECT_EQ(LastError(), Error::LockViolation);
  first.Release();
  EXPECT_TRUE(second.TryTake(scratch / u"moved"));
  EXPECT_FALSE(second.TryTake(scratch / u"missing"));
  EXPECT_TRUE(IsMissing(LastError()));
}

// A link to a folder is removed as a folder, and what it leads to stays.
TEST(FileSystem, ALinkToAFolderIsRemovedAsAFolder) {
  const test::ScratchFolder scratch;
  ASSERT_TRUE(MakeFolder(scratch / u"d"));
  WriteTextFile(scratch / uR"(d\f)", "x");
  if (!test::MakeFolderLink(scratch, u"link", scratch.Native(u"d"))) {
    GTEST_SKIP() << "no links to folders can be made here";
  }
  EXPECT_EQ(GetAttributes(scratch / u"link"), kAttributeFolder | kAttributeLink);
  EXPECT_TRUE(RemoveFolder(scratch / u"link"));
  EXPECT_FALSE(Exists(scratch / u"link"));
  EXPECT_TRUE(Exists(scratch / uR"(d\f)"));
}

TEST(FileSystem, SearchPatternsIgnoreCase) {
  const test::ScratchFolder scratch;
  for (const WStringView name : {u"Img_1.TVD", u"img_2.tvd", u"img_10.tvd", u"other.M"}) {
    WriteTextFile(scratch / name, "x");
  }
  ASSERT_TRUE(MakeFolder(scratch / u"sub"));

  EXPECT_EQ(List(scratch / u"*"), (std::set<WString>{u".", u"..", u"Img_1.TVD", u"img_2.tvd",
                                                     u"img_10.tvd", u"other.M", u"sub"}));
  EXPECT_EQ(List(scratch / u"IMG_?.tvd"), (std::set<WString>{u"Img_1.TVD", u"img_2.tvd"}));
  EXPECT_EQ(List(scratch / u"*.m"), std::set<WString>{u"other.M"});

  FindData found;
  EXPECT_FALSE(Search::First(scratch / u"*.none", found));
  EXPECT_EQ(LastError(), Error::FileNotFound);
  EXPECT_FALSE(Search::First(scratch / uR"(missing\*)", found));
  EXPECT_EQ(LastError(), Error::PathNotFound);

  Search search = Search::First(scratch / u"s*", found);
  ASSERT_TRUE(search);
  EXPECT_EQ(found.attributes & kAttributeFolder, kAttributeFolder);
}

// Long paths, the temporary folder and the free space, wherever they are.
TEST(FileSystem, PathsAndDisks) {
  const test::ScratchFolder scratch;
  WriteTextFile(scratch / u"f", "x");
  EXPECT_TRUE(Exists(uR"(\\?\)" + (scratch / u"f")));
  EXPECT_TRUE(TempFolder().ends_with(u'\\'));
  const std::optional<DiskSpace> space = GetDiskSpace(scratch.Path());
  ASSERT_TRUE(space);
  EXPECT_GT(space->u64Free, 0U);
}

TEST(FileSystem, TheShellDeletesTreesAndRenamesWithoutReplacing) {
  const test::ScratchFolder scratch;
  ASSERT_TRUE(MakeFolder(scratch / u"tree"));
  ASSERT_TRUE(MakeFolder(scratch / uR"(tree\sub)"));
  WriteTextFile(scratch / uR"(tree\sub\f)", "x");
  WriteTextFile(scratch / u"a", "a");
  WriteTextFile(scratch / u"b", "b");

  using Function = ShellOperation::Function;
  EXPECT_NE(RunShellOperation({Function::Rename, scratch / u"a", scratch / u"b"}), 0);
  EXPECT_EQ(ReadTextFile(scratch / u"b"), "b");
  EXPECT_EQ(RunShellOperation({Function::Rename, scratch / u"a", scratch / u"c"}), 0);
  EXPECT_EQ(RunShellOperation({Function::Delete, scratch / u"tree"}), 0);
  EXPECT_FALSE(Exists(scratch / u"tree"));
  EXPECT_TRUE(Exists(scratch / u"c"));
}

}  // namespace
}  // namespace fenwock::platform
