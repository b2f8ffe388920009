// What a recovery of a file-image merge reads from the work folder before it writes anything back.
#include <gtest/gtest.h>

#include "Fenwock/FileImage/Recovery.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {
namespace {

// The journals are written back into the blocks by the ranges of QX.B, so a range that no trailer
// could hold, such as a negative length, makes the records unusable rather than steering a write.
TEST(FileRecoveryTest, RefusesSavedBlockRecordsWhoseRangesNoImageHolds) {
  ScratchFolder folder;
  ASSERT_TRUE(SetImageDir(folder.Path() + u"\\"));
  ASSERT_EQ(CFenwockTempDir::Create(GetImageDir()), kOk);
  struct Case {
    int64_t s64Start;
    int64_t s64Length;
    bool bLoads;
  };
  for (const Case test : {Case{4096, 8192, true}, Case{4096, -8192, false},
                          Case{INT64_MAX - 100, 200, false}}) {
    SCOPED_TRACE(test.s64Length);
    _tagImgBlockIndex records[2]{};
    records[0] = {.s64DataLength = 4096, .nFileNo = 1};
    records[1] = {.s64DataLength = test.s64Length, .s64LogicalStart = test.s64Start, .nFileNo = 2};
    ASSERT_EQ(CItemsFileT<_tagImgBlockIndex>(WorkFilePath(kBlockRecordsName)).Write(records), kOk);
    CFileMergeState state{};
    CFileFenwockRecoveryHelper recovery(state);
    EXPECT_EQ(recovery.GetAllBlocksList() == kOk, test.bLoads);
    EXPECT_EQ(state.maps.recordedBlocks.size(), test.bLoads ? 2U : 0U);
  }
}

}  // namespace
}  // namespace fenwock::test
