// What a recovery of a file-image merge reads from the work folder before it writes anything back.
#include <gtest/gtest.h>

#include "Fenwock/FileImage/Recovery.h"
#include "Fenwock/FileImage/RecoveryObjects.h"
#include "Fenwock/mergecommonlib/JournalSeal.h"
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
  for (const Case test :
       {Case{4096, 8192, true}, Case{4096, -8192, false}, Case{INT64_MAX - 100, 200, false}}) {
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

// The saved tail says where the trailer goes back: after the later of the two streams' ends.
TEST(FileRecoveryTest, RefusesASavedTailWhoseStreamsNoImageHolds) {
  ScratchFolder folder;
  ASSERT_TRUE(SetImageDir(folder.Path() + u"\\"));
  ASSERT_EQ(CFenwockTempDir::Create(GetImageDir()), kOk);
  for (const int64_t s64End : {int64_t{20000}, INT64_MAX}) {
    SCOPED_TRACE(s64End);
    SavedTail tail{};
    tail.streams[0] = {.s64Length = 100, .s64Start = 10000, .s64End = 10124};
    tail.streams[1] = {.s64Length = 100, .s64Start = 10124, .s64End = s64End};
    ASSERT_EQ(SaveWholeFile(WorkFilePath(7, kTailExt), BytesOf(tail)), kOk);
    ASSERT_EQ(SealJournal(WorkFilePath(7, kTailExt)), kOk);
    const BlockRecordMap records;
    CFileFenwockRecoveryBase image(records);
    bool bFound = false;
    EXPECT_EQ(image.ReadTilFile(7, bFound) == kOk, s64End == 20000);
    EXPECT_EQ(bFound, s64End == 20000);
  }
}

}  // namespace
}  // namespace fenwock::test
