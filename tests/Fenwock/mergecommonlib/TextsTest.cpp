// Texts that come from outside, and names that are made from paths.
#include <gtest/gtest.h>

#include "Fenwock/mergecommonlib/ImgFileSwap.h"
#include "Fenwock/mergecommonlib/UserLog.h"

namespace fenwock::test {
namespace {

TEST(TextsTest, AUserLogTextIsNeverUsedAsAFormat) {
  EXPECT_EQ(FillInPaths(u"%x from %s to %s, %n%s", u"a", u"b"), u"%x from a to b, %n%s");
  EXPECT_EQ(FillInPaths(u"only %s", u"a", u"b"), u"only a");
  EXPECT_EQ(FillInPaths(u"%s%s", u"%s", u"b"), u"%sb");  // a path is no mark either
}

TEST(TextsTest, ReplacesTheExtensionOfTheFileNameOnly) {
  struct Case {
    const char16_t* szPath;
    const char16_t* szAsT;  // null: Kind::InvalidData
  };
  const Case cases[] = {
      {u"Z:\\b\\Task_v1.tvd", u"Z:\\b\\Task_v1.T"},
      {u"Z:\\b\\Task.v1.M", u"Z:\\b\\Task.v1.T"},
      {u"Z:\\b.d\\Task_v1", nullptr},  // the dot of a folder is not the file's
      {u"", nullptr},
  };
  for (const Case& test : cases) {
    WString path = test.szPath;
    const Result result = ReplaceExtWithT(path);
    if (test.szAsT) {
      EXPECT_EQ(result, kOk);
      EXPECT_EQ(path, test.szAsT);
    } else {
      EXPECT_EQ(KindOf(result), Kind::InvalidData) << "for a test path";
    }
  }
  WString tooLong = u"Z:\\" + WString(kMaxImgPath - 6, u'a') + u".M";
  EXPECT_EQ(KindOf(ReplaceExtWithTvd(tooLong)), Kind::InvalidData);
}

}  // namespace
}  // namespace fenwock::test
