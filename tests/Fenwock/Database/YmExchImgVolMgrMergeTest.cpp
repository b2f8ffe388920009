// The run of volumes through which the merge writes: the placement rule, where a run that enters
// an existing file leaves it, and a tail that needs one more file.
#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>

#include "Fenwock/Database/YmExchImgVolMgrMerge.h"
#include "Platform/Console.h"
#include "Platform/Text.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {
namespace {

class YmExchImgVolMgrMergeTest : public ::testing::Test {
 protected:
  VolumeSlot Existing(const char* szName, size_t nSize, int64_t s64Start) {
    const std::filesystem::path native = m_folder.Native(platform::FromUtf8(szName));
    std::ofstream(native, std::ios::binary) << std::string(nSize, 'd');
    VolumeSlot slot;
    slot.head.s64StartOffset = s64Start;
    slot.record.s64StartOffset = s64Start;
    slot.path = platform::FromNativePath(native.string());
    return slot;
  }

  CYmExchImgVolMgrMerge::NextSlot Appender() {
    return [this](const VolumeSlot* pPrevious, VolumeSlot& slot) -> Result {
      slot.head.s64StartOffset = pPrevious ? pPrevious->record.End() : 0;
      slot.record.s64StartOffset = slot.head.s64StartOffset;
      const std::string name = "new" + std::to_string(m_nAppended++);
      slot.path = m_folder / platform::FromUtf8(name);
      return kOk;
    };
  }

  uintmax_t SizeOf(const char* szName) const {
    return std::filesystem::file_size(m_folder.Native(platform::FromUtf8(szName)));
  }

  ScratchFolder m_folder;
  _tagExchTaskBlock m_taskBlock{};
  int m_nAppended = 0;
};

// The run begins on the grid in a file that is already larger than the limit, and leaves it
// before writing: the file keeps every byte before the run's start.
TEST_F(YmExchImgVolMgrMergeTest, LeavesAFileWhereTheRunBeganInIt) {
  CYmExchImgVolMgrMerge writer(12288, m_taskBlock, Appender());
  writer.AddExisting(Existing("old", 20000, 1000));
  ASSERT_EQ(writer.BeginAt(12288), kOk);
  int64_t s64Offset = 0;
  ASSERT_EQ(writer.WriteData(std::vector<uint8_t>(100, 1), &s64Offset), kOk);
  EXPECT_EQ(SizeOf("old"), 12288U);
  EXPECT_EQ(s64Offset, 1000 + 12288 + 4224);  // after the head and task block of the next file
  ASSERT_EQ(writer.Slots().size(), 2U);
  EXPECT_EQ(int64_t{writer.Slots()[0].record.s64Used}, 12288);
}

// The tail goes into the last existing file, passing over those between, and into a new one when
// it does not fit there; every file ends on the grid.
TEST_F(YmExchImgVolMgrMergeTest, PutsTheTailIntoTheLastFileOrANewOne) {
  struct Case {
    std::vector<size_t> pieces;
    size_t nRecords;
    bool bAppends;
  };
  const Case cases[] = {{{3000}, 2, false}, {{10000, 10000, 6000}, 24, true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.nRecords);
    CYmExchImgVolMgrMerge writer(16384, m_taskBlock, Appender());
    writer.AddExisting(Existing("a", 16384, 0));
    writer.AddExisting(Existing("b", 16384, 16384));
    writer.AddExisting(Existing("c", 12288, 32768));
    ASSERT_EQ(writer.BeginAt(5000), kOk);
    for (const size_t nPiece : test.pieces)
      ASSERT_EQ(writer.WriteData(std::vector<uint8_t>(nPiece, 2)), kOk);
    ASSERT_EQ(writer.MakeRoomForTail(test.nRecords), kOk);
    EXPECT_EQ(writer.Slots().size(), test.bAppends ? 4U : 3U);
    std::vector<_tagImgVolumeIndex> records(test.nRecords);
    for (const VolumeSlot& slot : writer.Slots()) records.push_back(slot.record);
    ASSERT_EQ(writer.WriteImgTail({}, records), kOk);
    for (size_t i = 1; i < writer.Slots().size(); ++i) {
      EXPECT_EQ(int64_t{writer.Slots()[i].record.s64StartOffset},
                writer.Slots()[i - 1].record.End());
    }
    if (!test.bAppends) {
      EXPECT_EQ(int64_t{writer.Slots()[1].record.s64Used}, 4224);  // passed over
    }
    for (const char* szName : {"a", "b", "c"}) EXPECT_EQ(SizeOf(szName) % 4096, 0U) << szName;
  }
}

// A tail too large for any file of the size limit goes where the storage's own limit leaves room
// for it, whole, and ends on the grid; without that room there is none for the merge, before a byte
// of the tail is written.
TEST_F(YmExchImgVolMgrMergeTest, PutsATailTooLargeForTheLimitWhereTheStorageAllows) {
  struct Case {
    int64_t s64StorageLimit;
    size_t nFiles;  // 0: the tail fails
  };
  // Where the one file of the limit cannot hold it, the tail takes a second, larger one.
  for (const Case test : {Case{0, 0}, Case{8192, 0}, Case{12288, 2}, Case{16384, 1}}) {
    SCOPED_TRACE(test.s64StorageLimit);
    const int nFirst = m_nAppended;
    CYmExchImgVolMgrMerge writer(8192, m_taskBlock, Appender());
    EXPECT_EQ(writer.GetState(), CYmExchImgVolMgrMerge::State::New);
    writer.SetTailLimit(test.s64StorageLimit);
    ASSERT_EQ(writer.WriteData(std::vector<uint8_t>(3000, 3)), kOk);
    const size_t nRecords = 20;  // 5544 bytes of tail with the head copy and room for one more
    const Result result = writer.MakeRoomForTail(nRecords);
    if (test.nFiles == 0) {
      EXPECT_EQ(KindOf(result), Kind::NoRoom);
      continue;
    }
    ASSERT_EQ(result, kOk);
    ASSERT_EQ(writer.Slots().size(), test.nFiles);
    std::vector<_tagImgVolumeIndex> records(nRecords);
    for (const VolumeSlot& slot : writer.Slots()) records.push_back(slot.record);
    ASSERT_EQ(writer.WriteImgTail({}, records), kOk);
    const std::string last = "new" + std::to_string(nFirst + static_cast<int>(test.nFiles) - 1);
    const uintmax_t nSize = SizeOf(last.c_str());
    EXPECT_EQ(nSize % 4096, 0U);
    EXPECT_GT(nSize, 8192U);
    EXPECT_LE(nSize, static_cast<uintmax_t>(test.s64StorageLimit));
    EXPECT_EQ(int64_t{writer.Slots()[0].record.s64Used}, 4224 + 3000);
    if (test.nFiles == 2) {
      EXPECT_EQ(SizeOf(("new" + std::to_string(nFirst)).c_str()), 8192U);
    }
  }
}

// An existing file keeps its tail when the tail itself fits there, to the byte: a rewrite needs no
// room for a record more. A file that is already larger than the limit keeps its tail too, as far
// as the storage's own limit allows; beyond that the tail goes into a new file.
TEST_F(YmExchImgVolMgrMergeTest, KeepsATailInItsFileWheneverItFitsThere) {
  constexpr size_t nRecords = 10;  // those of other files, and the file's own
  constexpr int64_t s64Tail = nRecords * 256 + 40 + 128;  // block, records and head copy
  struct Case {
    int64_t s64At;  // where the tail would begin
    int64_t s64StorageLimit;
    bool bAppends;
  };
  const Case cases[] = {
      {16384 - s64Tail, 16384, false},
      {16384 - s64Tail + 1, 16384, true},
      {20480, 65536, false},
      {20480, 20480 + s64Tail - 1, true},
  };
  for (const Case test : cases) {
    SCOPED_TRACE(test.s64At);
    CYmExchImgVolMgrMerge writer(16384, m_taskBlock, Appender());
    writer.SetTailLimit(test.s64StorageLimit);
    writer.AddExisting(Existing("last", 24576, 40960));
    ASSERT_EQ(writer.BeginAt(test.s64At), kOk);
    ASSERT_EQ(writer.MakeRoomForTail(nRecords - 1), kOk);
    ASSERT_EQ(writer.Slots().size(), test.bAppends ? 2U : 1U);
    std::vector<_tagImgVolumeIndex> records(nRecords - 1);
    for (const VolumeSlot& slot : writer.Slots()) records.push_back(slot.record);
    ASSERT_EQ(writer.WriteImgTail({}, records), kOk);
    EXPECT_EQ(int64_t{writer.Slots()[0].record.s64Used}, test.s64At);
    const int64_t s64End = test.s64At + (test.bAppends ? 0 : s64Tail);
    EXPECT_EQ(static_cast<int64_t>(SizeOf("last")), (s64End + 4095) / 4096 * 4096);
  }
}

}  // namespace
}  // namespace fenwock::test
