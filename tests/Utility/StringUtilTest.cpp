/*
 * Pins the edge cases of the bounded UTF-16 helpers and of the path functions: text that just
 * fits, text that does not, null entries, and names with odd dots or backslashes.
 */
#include <gtest/gtest.h>

#include "Utility/StringUtil.h"

namespace fenwock {
namespace {

// Reads up to the first zero, so the buffer must be terminated.
WString TextOf(std::span<const char16_t> buffer) { return buffer.data(); }

TEST(StrCatBounded, StopsWithFalseAtTheFirstTextThatWouldFillTheBuffer) {
  std::array<char16_t, 8> buffer{u'a', u'b'};
  // "abcdef" takes 6 of the 8 units; "gh" would make 8 and leave no room for the terminator, so
  // the call ends there and "ij" is not tried.
  EXPECT_FALSE(StrCatBounded(buffer, {u"cd", u"ef", u"gh", u"ij"}));
  EXPECT_EQ(TextOf(buffer), u"abcdef");

  buffer = {};
  EXPECT_TRUE(StrCatBounded(buffer, {u"1234", u"567"}));
  EXPECT_EQ(TextOf(buffer), u"1234567");

  buffer = {};
  // A null entry ends the list. With a text before it the result is true; with none, as for an
  // empty list, it is false.
  EXPECT_TRUE(StrCatBounded(buffer, {u"a", nullptr, u"b"}));
  EXPECT_EQ(TextOf(buffer), u"a");
  EXPECT_FALSE(StrCatBounded(buffer, {nullptr, u"b"}));
  EXPECT_FALSE(StrCatBounded(buffer, {}));
  EXPECT_EQ(TextOf(buffer), u"a");
}

TEST(StrCopyBounded, CopiesOnlyWhatFitsWithItsTerminator) {
  std::array<char16_t, 4> buffer{u'x', 0};
  EXPECT_TRUE(StrCopyBounded(buffer, u"abc"));
  EXPECT_EQ(TextOf(buffer), u"abc");
  EXPECT_FALSE(StrCopyBounded(buffer, u"abcd"));
  EXPECT_EQ(TextOf(buffer), u"abc");
}

// A path cut to fit would name another file.
TEST(FormatPath, GivesNothingRatherThanAShortenedPath) {
  const WString folder(260, u'f');
  // The results would be 264 and 273 characters long: the first is still given, the second comes
  // back empty.
  EXPECT_EQ(FormatPath(u"%s\\%d.I", folder, 7), folder + u"\\7.I");
  EXPECT_EQ(FormatPath(u"%s\\%d.TIL", folder, 12345678), u"");
}

TEST(Paths, PartsOfAPath) {
  // A dot in a folder name starts no extension, and only the last dot of a name counts.
  const std::tuple<const char16_t*, const char16_t*, const char16_t*, const char16_t*> cases[] = {
      // path, folder, file name, without extension
      {uR"(C:\dir\name.tvd)", uR"(C:\dir)", u"name.tvd", uR"(C:\dir\name)"},
      {uR"(C:\dir.d\name)", uR"(C:\dir.d)", u"name", uR"(C:\dir.d\name)"},
      {u"a.b.c", u"", u"a.b.c", u"a.b"},
      {uR"(C:\dir\)", uR"(C:\dir)", u"", uR"(C:\dir\)"},
  };
  for (const auto& [szPath, szFolder, szName, szStem] : cases) {
    EXPECT_EQ(FolderOf(szPath), szFolder);
    EXPECT_EQ(FileNameOf(szPath), szName);
    EXPECT_EQ(WithoutExtension(szPath), szStem);
  }
  EXPECT_EQ(WithTrailingBackslash(uR"(C:\dir)"), uR"(C:\dir\)");
  EXPECT_EQ(WithTrailingBackslash(uR"(C:\dir\)"), uR"(C:\dir\)");
}

TEST(Paths, CloudAndDevicePaths) {
  EXPECT_TRUE(IsCloudPath(uR"(cloud\bucket\f)"));
  EXPECT_FALSE(IsCloudPath(uR"(C:\Cloud\f)"));
  EXPECT_EQ(TranslateSecurePath(uR"(QXSecure\Volume7)"), uR"(\\.\Volume7)");
  EXPECT_EQ(TranslateSecurePath(uR"(C:\QXSecure\x)"), uR"(C:\QXSecure\x)");
  // Leading blanks are skipped and reading stops at the first character that is no digit.
  EXPECT_EQ(ParseDecimal(u"  -42x"), -42);
  EXPECT_EQ(ParseDecimal(u"x"), 0);
}

}  // namespace
}  // namespace fenwock
