// The block file of records: its blocks on the disk, and what a reader gets back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Fenwock/TorvelFenwockLib/CompressedFile.h"
#include "support/Machine/MachineScope.h"
#include "support/Machine/Scratch.h"
#include "support/Torvel/TorvelChain.h"

namespace fenwock::test {
namespace {

constexpr uint32_t kMiB = 0x100000;

struct StoredBlock {
  uint32_t nRaw;
  uint32_t nStored;
};

// The block headers of a file, walking it as a reader that knows nothing else would.
std::vector<StoredBlock> BlocksOf(const std::string& bytes) {
  std::vector<StoredBlock> blocks;
  for (size_t nAt = 0; nAt + 8 <= bytes.size();) {
    StoredBlock block;
    std::memcpy(&block, bytes.data() + nAt, 8);
    if (block.nRaw == 0) break;
    blocks.push_back(block);
    nAt += 8 + block.nStored;
  }
  return blocks;
}

std::string Random(size_t nLength) {
  std::mt19937 random(7);
  std::string text(nLength, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

class CompressedFileTest : public ::testing::Test {
 protected:
  WString Path() const { return LibraryPath(m_path); }

  Result WriteRecord(CCompressedFile& file, const std::string& record) {
    return file.Write(record.data(), static_cast<uint32_t>(record.size()));
  }

  // The next block, read with a buffer of exactly its size.
  std::string ReadBlock(CCompressedFile& file) {
    uint32_t nLength = 0;
    EXPECT_EQ(file.Read(nullptr, nLength), kOk);
    std::string block(nLength, '\0');
    EXPECT_EQ(file.Read(block.data(), nLength), kOk);
    EXPECT_EQ(nLength, block.size());
    return block;
  }

  ScratchFolder m_folder;
  fs::path m_path = fs::path(m_folder.Native()) / "file.r";
};

TEST_F(CompressedFileTest, ARecordThatDoesNotFitWritesTheBlockBeforeIt) {
  const std::string first(3 * kMiB / 2, 'a'), second(3 * kMiB / 4, 'b');
  {
    CCompressedFile file;
    ASSERT_EQ(file.Create(Path(), false), kOk);
    ASSERT_EQ(WriteRecord(file, first), kOk);
    ASSERT_EQ(WriteRecord(file, second), kOk);
    ASSERT_EQ(file.Close(), kOk);
  }
  const std::vector<StoredBlock> blocks = BlocksOf(ReadFile(m_path));
  ASSERT_EQ(blocks.size(), 2U);
  EXPECT_EQ(blocks[0].nRaw, first.size());
  EXPECT_LT(blocks[0].nStored, blocks[0].nRaw);
  EXPECT_EQ(blocks[1].nRaw, second.size());

  CCompressedFile file;
  ASSERT_EQ(file.Open(Path()), kOk);
  std::string buffer(first.size() - 1, '\0');
  uint32_t nLength = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(KindOf(file.Read(buffer.data(), nLength)), Kind::BufferTooSmall);
  EXPECT_EQ(nLength, first.size());
  EXPECT_EQ(ReadBlock(file), first);
  EXPECT_EQ(ReadBlock(file), second);
  EXPECT_EQ(ReadBlock(file), "");
}

TEST_F(CompressedFileTest, TakesRecordsUpToOneWholeBlock) {
  CCompressedFile file;
  ASSERT_EQ(file.Create(Path(), false), kOk);
  const std::string whole(2 * kMiB, 'w');
  EXPECT_EQ(WriteRecord(file, whole), kOk);
  EXPECT_EQ(KindOf(WriteRecord(file, whole + "x")), Kind::InvalidArgument);
  EXPECT_EQ(KindOf(file.Write(nullptr, 1)), Kind::InvalidArgument);
  EXPECT_EQ(KindOf(file.Open(Path())), Kind::OpenFailed);  // still open for writing
  uint32_t nLength = 0;
  EXPECT_EQ(KindOf(file.Read(nullptr, nLength)), Kind::ReadFailed);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(BlocksOf(ReadFile(m_path)).size(), 1U);
  EXPECT_EQ(KindOf(WriteRecord(file, "late")), Kind::WriteFailed);
}

TEST_F(CompressedFileTest, StoresDataThatDoesNotShrinkAsItIs) {
  const std::string noise = Random(100000);
  {
    CCompressedFile file;
    ASSERT_EQ(file.Create(Path(), false), kOk);
    ASSERT_EQ(WriteRecord(file, noise), kOk);
  }
  const std::string bytes = ReadFile(m_path);
  const std::vector<StoredBlock> blocks = BlocksOf(bytes);
  ASSERT_EQ(blocks.size(), 1U);
  EXPECT_EQ(blocks[0].nStored, blocks[0].nRaw);
  EXPECT_EQ(bytes.substr(8), noise);
}

// Reserve mode keeps a zero block ahead of the data: an empty list stays empty, and a writer that
// never closes leaves blocks that read up to the zero header behind them, also those of a commit.
TEST_F(CompressedFileTest, AnUnclosedReservedFileReadsUpToItsLastBlock) {
  {
    CCompressedFile file;
    ASSERT_EQ(file.Create(Path(), true), kOk);
    ASSERT_EQ(file.Close(), kOk);
    EXPECT_EQ(fs::file_size(m_path), 0U);
  }
  const std::string first(kMiB + 5, 'f');
  CCompressedFile writer;
  ASSERT_EQ(writer.Create(Path(), true), kOk);
  ASSERT_EQ(WriteRecord(writer, first), kOk);
  ASSERT_EQ(WriteRecord(writer, std::string(kMiB, 's')), kOk);  // flushes the first
  const fs::path copy = fs::path(m_folder.Native()) / "copy.r";
  fs::copy_file(m_path, copy);
  const std::vector<StoredBlock> blocks = BlocksOf(ReadFile(copy));
  ASSERT_EQ(blocks.size(), 1U);
  EXPECT_EQ(fs::file_size(copy), 8 + blocks[0].nStored + 0x200008U);

  CCompressedFile reader;
  ASSERT_EQ(reader.Open(LibraryPath(copy)), kOk);
  EXPECT_EQ(ReadBlock(reader), first);
  EXPECT_EQ(ReadBlock(reader), "");

  // A commit writes what waits as a block of its own, with the zero header behind it again.
  ASSERT_EQ(writer.Commit(), kOk);
  const fs::path committed = fs::path(m_folder.Native()) / "committed.r";
  fs::copy_file(m_path, committed);
  CCompressedFile again;
  ASSERT_EQ(again.Open(LibraryPath(committed)), kOk);
  EXPECT_EQ(ReadBlock(again), first);
  EXPECT_EQ(ReadBlock(again), std::string(kMiB, 's'));
  EXPECT_EQ(ReadBlock(again), "");
}

// A block goes to the file whole or not at all, so a failed write leaves the blocks before it
// readable, and its records can still be written.
TEST_F(CompressedFileTest, AFailedWriteLeavesTheFileAsItWas) {
  const MachineScope machine;
  const std::string first = Random(3 * kMiB / 2), second = Random(3 * kMiB / 4);
  int nWrites = 0;
  machine->faultHook = [&](platform::posix::Operation operation, const std::string& path) {
    const bool bFail = operation == platform::posix::Operation::Write && path.ends_with("file.r") &&
                       ++nWrites == 2;
    return bFail ? platform::Error::DiskFull : platform::Error::Success;
  };
  {
    CCompressedFile file;
    ASSERT_EQ(file.Create(Path(), false), kOk);
    ASSERT_EQ(WriteRecord(file, first), kOk);
    ASSERT_EQ(WriteRecord(file, second), kOk);
    EXPECT_EQ(KindOf(WriteRecord(file, first)), Kind::WriteFailed);  // the block before it fails
    ASSERT_EQ(WriteRecord(file, first), kOk);
    EXPECT_EQ(file.Close(), kOk);
  }
  machine->faultHook = {};
  CCompressedFile file;
  ASSERT_EQ(file.Open(Path()), kOk);
  EXPECT_EQ(ReadBlock(file), first);
  EXPECT_EQ(ReadBlock(file), second);
  EXPECT_EQ(ReadBlock(file), first);
  EXPECT_EQ(ReadBlock(file), "");
}

TEST_F(CompressedFileTest, RefusesBlocksThatAreOutOfRangeOrDoNotDecompress) {
  WriteFile(m_path, "");
  {
    CCompressedFile file;
    ASSERT_EQ(file.Open(Path()), kOk);
    EXPECT_EQ(ReadBlock(file), "");
  }
  {
    CCompressedFile file;
    ASSERT_EQ(file.Create(Path(), false), kOk);
    ASSERT_EQ(WriteRecord(file, std::string(10000, 'z')), kOk);
  }
  std::string bytes = ReadFile(m_path);
  bytes[8] ^= 0x55;  // the frame's magic

  const StoredBlock tooLarge{2 * kMiB + 1, 4};
  std::string oversized(sizeof tooLarge, '\0');
  std::memcpy(oversized.data(), &tooLarge, sizeof tooLarge);
  for (const std::string& damaged : {bytes, oversized + "abcd"}) {
    WriteFile(m_path, damaged);
    CCompressedFile file;
    ASSERT_EQ(file.Open(Path()), kOk);
    std::string buffer(3 * kMiB, '\0');
    uint32_t nLength = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(KindOf(file.Read(buffer.data(), nLength)), Kind::InvalidData);
  }
  // Nor is a length out of range given to a caller that would size its buffer by it.
  WriteFile(m_path, oversized + "abcd");
  CCompressedFile file;
  ASSERT_EQ(file.Open(Path()), kOk);
  uint32_t nLength = 0;
  EXPECT_EQ(KindOf(file.Read(nullptr, nLength)), Kind::InvalidData);
}

}  // namespace
}  // namespace fenwock::test
