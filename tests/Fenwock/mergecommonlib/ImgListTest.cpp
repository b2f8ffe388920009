// How the later images of a range are grouped into versions for their update.
#include <gtest/gtest.h>

#include "Fenwock/mergecommonlib/ImgList.h"
#include "Fenwock/mergecommonlib/Singleton.h"

namespace fenwock {
namespace {

_tagImgListItem File(uint32_t nVersion, uint32_t nImgNo, bool bLast) {
  _tagImgListItem item{};
  item.nVersion = nVersion;
  item.nImgNo = nImgNo;
  item.nFlags = bLast ? _tagImgListItem::kLastOfVersion : 0;
  return item;
}

TEST(ImgListTest, GroupsEarlierFilesWithTheLastFileOfTheirOwnVersionOnly) {
  CImgListHelper list;
  // Newest first: a version 5 without its last file, version 4 of two files, version 3, and a
  // stray earlier file of version 2, whose last file lies outside the range.
  list.SetList({File(5, 16, false), File(4, 15, true), File(4, 14, false), File(3, 13, true),
                File(2, 12, false)});
  const std::vector<VersionFiles> versions = list.GroupByVersion({0, 4});
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].last.nImgNo, 13u);
  EXPECT_TRUE(versions[0].earlier.empty());
  EXPECT_EQ(versions[1].last.nImgNo, 15u);
  ASSERT_EQ(versions[1].earlier.size(), 1u);
  EXPECT_EQ(versions[1].earlier[0].nImgNo, 14u);
  // A file number is found whichever version holds it, and only a number of the list is.
  EXPECT_TRUE(list.HasImgNo(12));
  EXPECT_TRUE(list.HasImgNo(16));
  EXPECT_FALSE(list.HasImgNo(17));
}

}  // namespace
}  // namespace fenwock
