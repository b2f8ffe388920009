#include <gtest/gtest.h>

#include "Include/DirHelper.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/Text.h"
#include "support/Machine/Scratch.h"

namespace fenwock {
namespace {

using test::Exists;
using test::WriteTextFile;

// Records what the walk reports, and can stop it at the n-th file.
class CRecorder final : public IDeleteProgress {
 public:
  struct Report {
    WString path;
    bool bFolder;
    Kind kind;
  };

  Result OnDeleteProgress(const WString& path, bool bFolder, Result result) override {
    reports.push_back({path, bFolder, KindOf(result)});
    const bool bStop = !bFolder && ++m_nFiles == nStopAtFile;
    return bStop ? MakeResult(Kind::Stopped) : result;
  }

  size_t nStopAtFile = 0;
  std::vector<Report> reports;

 private:
  size_t m_nFiles = 0;
};

// top\a, top\b, top\sub\c, top\sub\d
WString MakeTree(const test::ScratchFolder& scratch) {
  const WString top = scratch / u"top";
  EXPECT_TRUE(platform::MakeFolder(top));
  EXPECT_TRUE(platform::MakeFolder(top + u"\\sub"));
  for (const WStringView name : {u"a", u"b", uR"(sub\c)", uR"(sub\d)"}) {
    WriteTextFile(top + u'\\' + WString(name), "x");
  }
  return top;
}

TEST(DirHelper, LongPathPrefixes) {
  const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
      // path, with the prefix, and that stripped again
      {uR"(C:\dir)", uR"(\\?\C:\dir)", uR"(C:\dir)"},
      {uR"(\\srv\share\f)", uR"(\\?\UNC\srv\share\f)", uR"(\\srv\share\f)"},
      {uR"(\\?\C:\dir)", uR"(\\?\C:\dir)", uR"(C:\dir)"},
      {uR"(\\.\PhysicalDrive0)", uR"(\\.\PhysicalDrive0)", uR"(\\.\PhysicalDrive0)"},
      {uR"(relative\f)", uR"(relative\f)", uR"(relative\f)"},
      {u"C:", u"C:", u"C:"},
      {u"x", u"x", u"x"},
  };
  for (const auto& [szPath, szPrefixed, szStripped] : cases) {
    EXPECT_EQ(DirHelper::AddLongPathPrefix(szPath), szPrefixed);
    EXPECT_EQ(DirHelper::StripLongPathPrefix(DirHelper::AddLongPathPrefix(szPath)), szStripped);
  }
}

TEST(DirHelper, DeletesReadOnlyEntriesAndCountsMissingOnesAsDeleted) {
  const test::ScratchFolder scratch;
  const WString top = MakeTree(scratch);
  ASSERT_TRUE(platform::SetAttributes(top + u"\\a", platform::kAttributeReadOnly));
  ASSERT_TRUE(platform::SetAttributes(top + uR"(\sub)", platform::kAttributeReadOnly));

  EXPECT_EQ(DirHelper::DeleteDirEx(top), kOk);
  EXPECT_FALSE(Exists(top));
  EXPECT_EQ(DirHelper::DeleteDirEx(top), kOk);
  EXPECT_EQ(DirHelper::DeleteFileEx(top + u"\\a"), kOk);
}

TEST(DirHelper, TheStrictWalkStopsAtTheFirstFileThatStays) {
  const test::ScratchFolder scratch;
  const WString top = MakeTree(scratch);
  const platform::File held = platform::File::Open(top + uR"(\sub\c)", {});
  ASSERT_TRUE(held);

  EXPECT_EQ(KindOf(DirHelper::DeleteFileEx(top + uR"(\sub\c)")), Kind::DeleteFailed);
  EXPECT_EQ(KindOf(DirHelper::DeleteDirEx(top)), Kind::DeleteFailed);
  EXPECT_TRUE(Exists(top + uR"(\sub\c)"));
}

TEST(DirHelper, TheTolerantWalkDeletesAllElseAndReportsEachEntry) {
  const test::ScratchFolder scratch;
  const WString top = MakeTree(scratch);
  const platform::File held = platform::File::Open(top + uR"(\sub\c)", {});
  ASSERT_TRUE(held);

  CRecorder recorder;
  EXPECT_EQ(KindOf(DeleteDirIgnoreFailed(top, &recorder)), Kind::RemoveFolderFailed);
  EXPECT_TRUE(Exists(top + uR"(\sub\c)"));
  EXPECT_FALSE(Exists(top + u"\\a") || Exists(top + u"\\b") || Exists(top + uR"(\sub\d)"));

  ASSERT_EQ(recorder.reports.size(), 6U);
  EXPECT_EQ(recorder.reports.back().path, top);
  EXPECT_TRUE(recorder.reports.back().bFolder);
  for (const CRecorder::Report& report : recorder.reports) {
    const bool bHeld = report.path == top + uR"(\sub\c)";
    const bool bAboveHeld = report.path == top || report.path == top + uR"(\sub)";
    const Kind expected = bHeld        ? Kind::DeleteFailed
                          : bAboveHeld ? Kind::RemoveFolderFailed
                                       : Kind::None;
    EXPECT_EQ(report.kind, expected) << platform::ToUtf8(report.path);
  }
  EXPECT_EQ(KindOf(DeleteDirIgnoreFailed(top, nullptr)), Kind::RemoveFolderFailed);
}

TEST(DirHelper, TheTolerantWalkReportsAMissingFolderAsRemoved) {
  const test::ScratchFolder scratch;
  CRecorder recorder;
  EXPECT_EQ(DeleteDirIgnoreFailed(scratch / u"missing", &recorder), kOk);
  ASSERT_EQ(recorder.reports.size(), 1U);
  EXPECT_TRUE(recorder.reports[0].bFolder);
  EXPECT_EQ(recorder.reports[0].kind, Kind::None);
}

// The third file lies in the sub-folder in any order of listing: the stop has to end both levels.
TEST(DirHelper, AStopEndsTheWalkInEveryLevelAndRemovesNoFolder) {
  const test::ScratchFolder scratch;
  const WString top = MakeTree(scratch);
  WriteTextFile(top + uR"(\sub\e)", "x");
  WriteTextFile(top + uR"(\sub\f)", "x");

  CRecorder recorder;
  recorder.nStopAtFile = 3;
  EXPECT_EQ(KindOf(DeleteDirIgnoreFailed(top, &recorder)), Kind::Stopped);
  EXPECT_EQ(recorder.reports.size(), 3U);
  EXPECT_TRUE(Exists(top + uR"(\sub)"));
  EXPECT_TRUE(std::ranges::none_of(recorder.reports, &CRecorder::Report::bFolder));
}

// A link to a folder goes, and what it leads to stays.
TEST(DirHelper, WalksRemoveLinksToFoldersWithoutEnteringThem) {
  const test::ScratchFolder scratch;
  const test::ScratchFolder elsewhere;
  WriteTextFile(elsewhere / u"precious", "x");

  for (const bool bTolerant : {false, true}) {
    const WString top = MakeTree(scratch);
    if (!test::MakeFolderLink(scratch, uR"(top\link)", elsewhere.Native())) {
      GTEST_SKIP() << "no links to folders can be made here";
    }
    ASSERT_TRUE(test::MakeFolderLink(scratch, uR"(top\sub\link)", elsewhere.Native()));

    EXPECT_EQ(bTolerant ? DeleteDirIgnoreFailed(top, nullptr) : DirHelper::DeleteDirEx(top), kOk);
    EXPECT_FALSE(Exists(top));
    EXPECT_TRUE(Exists(elsewhere / u"precious"));
  }
  const WString link = scratch / u"link";
  ASSERT_TRUE(test::MakeFolderLink(scratch, u"link", elsewhere.Native()));
  EXPECT_EQ(DirHelper::DeleteDirEx(link), kOk);
  EXPECT_EQ(DeleteDirIgnoreFailed(link, nullptr), kOk);
  EXPECT_FALSE(Exists(link));
  EXPECT_TRUE(Exists(elsewhere / u"precious"));
}

}  // namespace
}  // namespace fenwock
