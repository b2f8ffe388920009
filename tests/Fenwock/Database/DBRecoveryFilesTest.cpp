// What a recovery of a database merge reads from the work folder before it writes anything back.
#include <gtest/gtest.h>

#include "Fenwock/Database/DBImageParam.h"
#include "Fenwock/Database/DBRecoveryBase.h"
#include "Fenwock/mergecommonlib/WorkDir.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {
namespace {

// QX.B is taken as the tail of the chain's newest file: its records are sealed, and a sealed one
// may still put a volume where no chain reaches, whose end would overflow.
TEST(DBRecoveryFilesTest, RefusesSavedVolumeRecordsOutsideTheAddressSpace) {
  ScratchFolder folder;
  ASSERT_TRUE(SetImageDir(folder.Path() + u"\\"));
  ASSERT_EQ(CFenwockTempDir::Create(GetImageDir()), kOk);
  for (const int64_t s64Used : {int64_t{8192}, int64_t{-1}, INT64_MAX}) {
    SCOPED_TRACE(s64Used);
    _tagImgVolumeIndex record{.s64Used = s64Used, .s64StartOffset = 4096};
    SealRecord(record);
    ASSERT_EQ(SaveWholeFile(WorkFilePath(kBlockRecordsName), BytesOf(record)), kOk);
    std::vector<_tagImgVolumeIndex> records;
    EXPECT_EQ(ReadVolumeIndexFile(records) == kOk, s64Used == 8192);
  }
}

// An n.TIL has no checksum either; an old tail offset far beyond any volume would make the place of
// the tail in its file overflow.
TEST(DBRecoveryFilesTest, RefusesASavedTailOutsideTheAddressSpace) {
  ScratchFolder folder;
  ASSERT_TRUE(SetImageDir(folder.Path() + u"\\"));
  ASSERT_EQ(CFenwockTempDir::Create(GetImageDir()), kOk);
  for (const int64_t s64TailOffset : {int64_t{65536}, INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(s64TailOffset);
    DBTailJournal journal{};
    journal.s64TailOffset = s64TailOffset;
    journal.s64DictionaryEnd = 4096;
    ASSERT_EQ(SaveWholeFile(WorkFilePath(7, kTailExt), BytesOf(journal)), kOk);
    CDBFenwockRecoveryBase recovery;
    EXPECT_EQ(recovery.ReadTilFileByNo(7) == kOk, s64TailOffset == 65536);
  }
}

}  // namespace
}  // namespace fenwock::test
