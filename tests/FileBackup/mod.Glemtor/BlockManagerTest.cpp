// Reading an image over its numbered block files, as the merge's reader does.
#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>
#include <map>

#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "Platform/Console.h"
#include "crypto/Crc.h"
#include "support/FileImage/BlockChain.h"
#include "support/Machine/AllocationLimit.h"
#include "support/Machine/Scratch.h"

namespace fenwock {
namespace {

namespace fs = std::filesystem;

class BlockManagerTest : public ::testing::Test {
 protected:
  void Build(const test::ChainSetup& setup, const char* szTypes) {
    test::BlockChainWriter writer(std::filesystem::path(m_folder.Native()), setup);
    for (const char* p = szTypes; *p; ++p) writer.Add(*p);
    for (const auto& entry : fs::directory_iterator(std::filesystem::path(m_folder.Native()))) {
      std::ifstream stream(entry.path(), std::ios::binary);
      FbImageHeader header{};
      stream.read(reinterpret_cast<char*>(&header), sizeof(header));
      m_byIndex[header.nBlockIndex] = entry.path();
    }
  }

  // The storage's side: the file of a block index, and no limit.
  static int32_t OnStorage(void* pUser, CallBackCode code, _tagCallBackData* pData) {
    auto* pTest = static_cast<BlockManagerTest*>(pUser);
    if (code == CallBackCode::FilePath) {
      ++pTest->m_nPathRequests;
      const auto found = pTest->m_byIndex.find(pData->filePath.nNumber);
      if (found == pTest->m_byIndex.end()) return 1;
      return pData->filePath.szPath.Assign(platform::FromNativePath(found->second.string())) ? 0
                                                                                             : 1;
    }
    return code == CallBackCode::NextFile ? 0 : 1;
  }

  Result OpenLast(CFbImageBlockManager& manager, WStringView password = {}) {
    QX_TRY(manager.SetCallback({&BlockManagerTest::OnStorage, this}));
    QX_TRY(manager.Open(platform::FromNativePath(m_byIndex.rbegin()->second.string())));
    QX_TRY(manager.SetPassword(password));
    return manager.LoadBlocks(true);
  }

  test::ScratchFolder m_folder;
  std::map<uint32_t, fs::path> m_byIndex;
  int m_nPathRequests = 0;
};

TEST_F(BlockManagerTest, ReadsAcrossBlockFilesAskingOnceForEach) {
  test::ChainSetup setup;
  setup.nLimit = 12288;
  Build(setup, "FI");
  CFbImageBlockManager manager(kMagicHimg, kNormalFormat, false);
  ASSERT_EQ(OpenLast(manager), kOk);
  const FbBlockList& blocks = manager.GetBlockList();
  ASSERT_GE(blocks.size(), 4u);
  EXPECT_EQ(blocks.size(), m_byIndex.size());

  // All of the data of the first three blocks in one read.
  const int64_t s64Start = blocks[0]->Descriptor().s64LogicalStart;
  const int64_t s64End = blocks[2]->Descriptor().LogicalEnd();
  std::vector<uint8_t> bytes(static_cast<size_t>(s64End - s64Start));
  size_t nRead = 0;
  ASSERT_EQ(manager.Read(s64Start, bytes, nRead), kOk);
  EXPECT_EQ(nRead, bytes.size());
  EXPECT_EQ(m_nPathRequests, 3);

  // The streams read back as the independent reader reads them.
  CRefHolder<CQxFileEx> table = CreateFbFile(FbFileKind::Memory);
  ASSERT_EQ(table->Open(platform::FromNativePath(
                            (std::filesystem::path(m_folder.Native()) / "table").string()),
                        FbOpenMode::OpenAlways),
            kOk);
  ASSERT_EQ(manager.ReadStream(FbStream::DataIndexCheck, *table), kOk);
  const std::vector<test::VersionContent> versions =
      test::ReadChain(std::filesystem::path(m_folder.Native()), 2);
  ASSERT_EQ(versions.back().problem, "");
  EXPECT_EQ(table->GetSize(), static_cast<int64_t>(versions.back().items.size() * 20));
}

// A rewrite that finds its block full moves on first, and then gives the next block no more than
// that block has room for; the rest goes on into the block after it.
TEST_F(BlockManagerTest, AFullBlockPassesTheWriteOnCutToTheNextBlocksRoom) {
  test::ChainSetup setup;
  setup.nLimit = 12288;
  Build(setup, "FI");
  CFbImageBlockManager manager(kMagicHimg, kNormalFormat, false);
  manager.SetOpenMode(FbOpenMode::Update);
  ASSERT_EQ(OpenLast(manager), kOk);
  manager.SetMergeMode();
  const FbBlockList& blocks = manager.GetBlockList();
  ASSERT_GE(blocks.size(), 4u);
  const auto contents = [&](const CFbImageBlock& block) {
    std::ifstream stream(m_byIndex.at(block.Descriptor().nBlockIndex), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
  };
  const std::string first = contents(*blocks[0]);

  const _tagImgBlockIndex full = blocks[0]->Descriptor();
  ASSERT_EQ(manager.SelectBlockAt(full.s64LogicalStart), kOk);
  ASSERT_EQ(manager.SeekCurrentBlock(blocks[0]->MetaLength() + full.s64DataLength), kOk);
  ASSERT_EQ(manager.SetCurrentRoom(0), kOk);

  const auto nNextRoom = static_cast<size_t>(blocks[1]->Descriptor().s64DataLength);
  std::vector<uint8_t> data(nNextRoom + 100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  int64_t s64Position = -1;
  ASSERT_EQ(manager.WriteMerge(data, s64Position, false), kOk);

  EXPECT_EQ(s64Position, blocks[1]->Descriptor().s64LogicalStart);
  EXPECT_TRUE(contents(*blocks[0]) == first);
  const std::string next = contents(*blocks[1]);
  const std::string after = contents(*blocks[2]);
  const std::string bytes(data.begin(), data.end());
  EXPECT_TRUE(next.substr(blocks[1]->MetaLength(), nNextRoom) == bytes.substr(0, nNextRoom));
  EXPECT_TRUE(after.substr(blocks[2]->MetaLength(), 100) == bytes.substr(nNextRoom));
}

TEST_F(BlockManagerTest, ChecksThePassword) {
  test::ChainSetup setup;
  setup.password = u"secret";
  Build(setup, "F");
  CFbImageBlockManager right(kMagicHimg, kNormalFormat, false);
  EXPECT_EQ(OpenLast(right, u"secret"), kOk);
  CFbImageBlockManager wrong(kMagicHimg, kNormalFormat, false);
  EXPECT_EQ(KindOf(OpenLast(wrong, u"Secret")), Kind::WrongPassword);
  CFbImageBlockManager none(kMagicHimg, kNormalFormat, false);
  EXPECT_EQ(KindOf(OpenLast(none)), Kind::WrongPassword);
}

TEST_F(BlockManagerTest, TellsTheImageOfItsCurrentFile) {
  test::ChainSetup setup;
  setup.name = std::string(100, 'n');
  setup.password = u"secret";
  Build(setup, "F");
  CFbImageBlockManager manager(kMagicHimg, kNormalFormat, false);
  ASSERT_EQ(OpenLast(manager, u"secret"), kOk);
  FbImageInfo info{};
  info.nFlags = 0x102;  // bits that are not the image's own stay, but for bit 1
  ASSERT_EQ(manager.GetImageInfo(info), kOk);
  EXPECT_EQ(info.nSize, sizeof(info));
  EXPECT_EQ(info.nFlags, 0x100u | 1u | 4u | 8u);
  EXPECT_EQ(info.nBlockIndexPlusOne, manager.GetHeader().nBlockIndex + 1);
  EXPECT_EQ(info.nRecord3Length, 0u);
  EXPECT_EQ(std::u16string(info.szRecord1), std::u16string(79, u'n'));
}

TEST_F(BlockManagerTest, RefusesWhatTheFilesCannotHold) {
  test::ChainSetup setup;
  setup.nLimit = 12288;
  Build(setup, "F");
  const fs::path last = m_byIndex.rbegin()->second;
  std::string data;
  {
    std::ifstream stream(last, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(stream), {});
  }
  const auto write = [&](const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };

  // A block count that the file is far too small for.
  std::string damaged = data;
  FbImageHeader header{};
  std::memcpy(&header, damaged.data(), sizeof(header));
  header.nBlockIndex = 1u << 30;
  SealHeader(header);
  std::memcpy(damaged.data(), &header, sizeof(header));
  std::memcpy(damaged.data() + damaged.size() - sizeof(header), &header, sizeof(header));
  write(last, damaged);
  CFbImageBlockManager counted(kMagicHimg, kNormalFormat, false);
  EXPECT_EQ(KindOf(OpenLast(counted)), Kind::InvalidData);

  // A sealed block record whose range would run off the logical space.
  damaged = data;
  _tagImgBlockIndex record{};
  const size_t nRecordAt = damaged.size() - kFbHeaderSize - sizeof(record);
  std::memcpy(&record, damaged.data() + nRecordAt, sizeof(record));
  record.s64LogicalStart = INT64_MAX - 100;
  SealBlockIndex(record);
  std::memcpy(damaged.data() + nRecordAt, &record, sizeof(record));
  write(last, damaged);
  CFbImageBlockManager wrapping(kMagicHimg, kNormalFormat, false);
  EXPECT_EQ(KindOf(OpenLast(wrapping)), Kind::InvalidData);

  // A block file that ends early fails a read instead of reading it again and again.
  write(last, data);
  CFbImageBlockManager manager(kMagicHimg, kNormalFormat, false);
  ASSERT_EQ(OpenLast(manager), kOk);
  const _tagImgBlockIndex first = manager.GetBlockList()[0]->Descriptor();
  fs::resize_file(m_byIndex.begin()->second, 1000);
  std::vector<uint8_t> bytes(static_cast<size_t>(first.s64DataLength));
  size_t nRead = 0;
  manager.SetCallbackEnabled(false);
  EXPECT_TRUE(Failed(manager.Read(first.s64LogicalStart, bytes, nRead)));

  // A header of a newer format than the variant knows is no image of it.
  header = {};
  std::memcpy(&header, data.data(), sizeof(header));
  header.nFormatVersion = kNormalFormat + 1;
  SealHeader(header);
  FbImageKind kind{};
  EXPECT_EQ(KindOf(CheckImgHeader(header, kMagicHimg, false, kind)), Kind::InvalidData);
}

// A header record is checked before anything is sized by it: one whose plain length no zlib stream
// of its stored bytes can reach is damage, and costs no memory.
TEST_F(BlockManagerTest, ARecordThatCannotInflateToItsLengthIsDamage) {
  Build(test::ChainSetup{}, "F");
  const fs::path last = m_byIndex.rbegin()->second;
  std::string data;
  {
    std::ifstream stream(last, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(stream), {});
  }
  // A record before the end record: the whole block moves on by its size, as the meta length does.
  FbAddiRecordHeader record{kAddiMagic, 1, 8, 0, 0xFFFFFFF0, 0};
  Seal(record, &FbAddiRecordHeader::nHeaderCrc);
  std::string inserted(reinterpret_cast<const char*>(&record), sizeof(record));
  inserted += std::string(8, 'x');
  data.insert(kFbHeaderSize, inserted);
  std::ofstream(last, std::ios::binary | std::ios::trunc)
      .write(data.data(), static_cast<std::streamsize>(data.size()));

  CFbImageBlockManager manager(kMagicHimg, kNormalFormat, false);
  ASSERT_EQ(OpenLast(manager), kOk);
  const test::AllocationLimit limit(64 << 20);
  FbAddiList records;
  EXPECT_EQ(KindOf(manager.ReadAddiList(records)), Kind::InvalidData);
  EXPECT_EQ(limit.Refused(), 0U);
}

}  // namespace
}  // namespace fenwock
