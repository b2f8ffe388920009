// The undo by itself, from work folders as a failed merge may leave them.
#include <gtest/gtest.h>

#include "Fenwock/TorvelFenwockLib/CompressedFile.h"
#include "Fenwock/TorvelFenwockLib/TorvelFenwock.h"
#include "Fenwock/mergecommonlib/BasicInfo.h"
#include "Fenwock/mergecommonlib/Context.h"
#include "support/Machine/Scratch.h"
#include "support/Torvel/TorvelChain.h"

namespace fenwock::test {
namespace {

class TorvelUndoTest : public ::testing::Test {
 protected:
  TorvelUndoTest() {
    EXPECT_TRUE(SetImageDir(m_folder.Path() + u"\\"));
    fs::create_directories(m_work);
    fs::create_directories(m_data);
    for (const char* szName : {"a", "b", "keep"}) WriteFile(m_data / szName, szName);
  }
  ~TorvelUndoTest() override { ResetCallState(); }

  // The target paths of the data folder, as the list file keeps them: zero-terminated.
  std::u16string Listed(std::initializer_list<const char*> names) const {
    std::u16string records;
    for (const char* szName : names) {
      records += LibraryPath(m_data / szName);
      records += u'\0';
    }
    return records;
  }

  void WriteCount(uint64_t u64Count) const {
    WriteFile(m_work / "file.c", std::string(reinterpret_cast<const char*>(&u64Count), 8));
  }

  // Each record becomes a block of its own.
  void WriteList(const std::vector<std::u16string>& blocks) const {
    CCompressedFile file;
    ASSERT_EQ(file.Create(LibraryPath(m_work / "file.r"), false), kOk);
    for (const std::u16string& block : blocks) {
      std::u16string padded = block;
      padded.resize(CCompressedFile::kMaxBlockData / 2, u'\0');  // empty paths fill the block
      ASSERT_EQ(file.Write(padded.data(), CCompressedFile::kMaxBlockData), kOk);
    }
    ASSERT_EQ(file.Close(), kOk);
  }

  bool Has(const char* szName) const { return fs::exists(m_data / szName); }

  ScratchFolder m_folder;
  fs::path m_work = fs::path(m_folder.Native()) / "QXRecovery";
  fs::path m_data = fs::path(m_folder.Native()) / "Task_20250103_Inc_v1";
};

TEST_F(TorvelUndoTest, DeletesTheListedFilesAndTheWorkFolder) {
  WriteCount(3);
  WriteList({Listed({"a", "never-made", "b"})});
  EXPECT_EQ(RunTorvelMergeRecovery(nullptr), kOk);
  EXPECT_FALSE(Has("a"));
  EXPECT_FALSE(Has("b"));
  EXPECT_TRUE(Has("keep"));
  EXPECT_FALSE(fs::exists(m_work));
}

// Without a count, or with 0, nothing was brought in.
TEST_F(TorvelUndoTest, TrustsTheListOnlyWithACount) {
  for (const std::optional<uint64_t>& count :
       {std::optional<uint64_t>(), std::optional<uint64_t>(0)}) {
    fs::create_directories(m_work);
    if (count) WriteCount(*count);
    WriteList({Listed({"a"})});
    EXPECT_EQ(RunTorvelMergeRecovery(nullptr), kOk);
    EXPECT_TRUE(Has("a"));
    EXPECT_FALSE(fs::exists(m_work));
  }
}

// A list that was never closed ends at the zero header of its reserve.
TEST_F(TorvelUndoTest, StopsAtTheReservedZeroBlock) {
  WriteCount(2);
  WriteList({Listed({"a"})});
  const std::string closed = ReadFile(m_work / "file.r");
  WriteList({Listed({"b"})});
  WriteFile(m_work / "file.r", closed + std::string(0x200008, '\0') + ReadFile(m_work / "file.r"));
  EXPECT_EQ(RunTorvelMergeRecovery(nullptr), kOk);
  EXPECT_FALSE(Has("a"));
  EXPECT_TRUE(Has("b"));
}

TEST_F(TorvelUndoTest, FailsAtABlockThatIsNoRunOfPaths) {
  for (const char* szTail : {"abc", "abcd"}) {
    const std::string tail = szTail;
    SCOPED_TRACE(tail);
    fs::create_directories(m_work);
    WriteFile(m_data / "a", "a");
    WriteCount(1);
    CCompressedFile file;
    ASSERT_EQ(file.Create(LibraryPath(m_work / "file.r"), false), kOk);
    std::u16string first = Listed({"a"});
    first.resize(CCompressedFile::kMaxBlockData / 2, u'\0');
    ASSERT_EQ(file.Write(first.data(), CCompressedFile::kMaxBlockData), kOk);
    ASSERT_EQ(file.Write(tail.data(), static_cast<uint32_t>(tail.size())), kOk);
    ASSERT_EQ(file.Close(), kOk);
    EXPECT_EQ(KindOf(RunTorvelMergeRecovery(nullptr)), Kind::InvalidData);
    EXPECT_FALSE(Has("a"));
    EXPECT_FALSE(fs::exists(m_work));
  }
}

}  // namespace
}  // namespace fenwock::test
