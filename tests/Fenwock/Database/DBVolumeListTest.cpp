// The lists of volume records that the database merge keeps: which volumes the new image takes
// over from the old chain, and the next saved record by file number.
#include <gtest/gtest.h>

#include "Fenwock/Database/DBWriterBase.h"

namespace fenwock::test {
namespace {

VolumeRef VolumeOf(uint32_t nFileNo, uint32_t nVersion, uint32_t nImgType) {
  VolumeRef volume(new CYmCxchImageVolume(YmFileRef(), 0));
  volume->record.nFileNo = nFileNo;
  volume->record.nVersion = nVersion;
  volume->record.nImgType = nImgType;
  return volume;
}

std::vector<uint32_t> FileNos(const std::vector<_tagImgVolumeIndex>& records) {
  std::vector<uint32_t> numbers;
  for (const _tagImgVolumeIndex& record : records) numbers.push_back(record.nFileNo);
  return numbers;
}

TEST(DBWriterBase, TakesTheVolumesOutsideTheRangeAndDropsDependentOnes) {
  const std::vector<VolumeRef> source = {VolumeOf(1, 1, 0),      VolumeOf(2, 2, 0x4000),
                                         VolumeOf(3, 3, 0x4000), VolumeOf(4, 4, 0x8000),
                                         VolumeOf(5, 5, 0),      VolumeOf(6, 6, 0x4000)};
  DBMergeState state;
  CDBFenwockWriterBase writer(state, _tagExchTaskBlock{});
  EXPECT_EQ(KindOf(writer.RemoveIncVolumes(false)), Kind::InvalidData);
  EXPECT_EQ(KindOf(writer.TakeVolumes({}, 2, 3)), Kind::InvalidData);
  ASSERT_EQ(writer.TakeVolumes(source, 2, 3), kOk);
  EXPECT_EQ(FileNos(writer.Volumes()), (std::vector<uint32_t>{1, 4, 5, 6}));
  ASSERT_EQ(writer.RemoveIncVolumes(false), kOk);
  EXPECT_EQ(FileNos(writer.Volumes()), (std::vector<uint32_t>{1, 5}));
  ASSERT_EQ(writer.RemoveIncVolumes(true), kOk);
  EXPECT_TRUE(writer.Volumes().empty());
  EXPECT_EQ(KindOf(writer.RemoveIncVolumes(true)), Kind::InvalidData);
}

TEST(DBNewBlocksMap, FindsTheNextSavedRecordByFileNumber) {
  CDBFenwockNewBlocksMap blocks;
  _tagImgVolumeIndex found{};
  EXPECT_EQ(KindOf(blocks.FindNext(0, found)), Kind::InvalidData);
  for (const uint32_t nFileNo : {9U, 3U, 5U, 3U}) {
    _tagImgVolumeIndex record{};
    record.nFileNo = nFileNo;
    record.s64Used = nFileNo * 100 + blocks.saved.size();  // tells a later record from an earlier
    CDBFenwockNewBlocksMap::Store(blocks.saved, record);
  }
  struct Case {
    uint32_t nAfter;
    uint32_t nFound;  // 0 for none
  };
  for (const Case test : {Case{0, 3}, Case{3, 5}, Case{4, 5}, Case{8, 9}, Case{9, 0}}) {
    SCOPED_TRACE(test.nAfter);
    const Result result = blocks.FindNext(test.nAfter, found);
    if (test.nFound == 0) {
      EXPECT_EQ(KindOf(result), Kind::InvalidData);
      continue;
    }
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(found.nFileNo, test.nFound);
  }
  ASSERT_EQ(blocks.FindNext(0, found), kOk);
  EXPECT_EQ(found.s64Used, 303);  // the second record of number 3
}

}  // namespace
}  // namespace fenwock::test
