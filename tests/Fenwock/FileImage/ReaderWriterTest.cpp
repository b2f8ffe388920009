// The data merge's reader and writer over a chain made by the test's own writer: what they tell
// of a block list, and which blocks the writer keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Fenwock/FileImage/ReaderWriter.h"
#include "support/FileImage/BlockChain.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {
namespace {

// Writes one chain of three versions, loads it through its newest file, then hands the reader's
// block list to a writer, so the writer's checks rest on blocks that the reader really parsed.
TEST(ReaderWriterTest, TellsFullBlocksFromPartialOnesAndKeepsOnlyThose) {
  ScratchFolder folder;
  BlockChainWriter chain(std::filesystem::path(folder.Native()), ChainSetup{});
  for (const char type : {'F', 'I', 'D'}) chain.Add(type);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Native())) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(names.size(), 3u);
  // Directory iteration has no set order, so the newest file is found as the greatest name, which
  // needs names that sort by age.
  const std::string newest = std::ranges::max(names);

  CFileFenwockReaderBase reader(kNormalVariant);
  // The iterator pair widens char by char, which is right for ASCII names.
  ASSERT_EQ(reader.OpenImgFile(folder / WString(newest.begin(), newest.end())), kOk);
  ASSERT_EQ(reader.LoadImg(), kOk);
  EXPECT_EQ(reader.GetImageKind(), FbImageKind::Normal);
  const FbBlockList& blocks = reader.GetBlockList();
  ASSERT_EQ(blocks.size(), 3u);
  int64_t s64Total = 0;
  for (const CRefHolder<CFbImageBlock>& block : blocks)
    s64Total += block->Descriptor().s64DataLength;
  EXPECT_EQ(reader.GetTotalSize(), s64Total);
  EXPECT_EQ(reader.GetDataBlockCount(), 1u);
  EXPECT_EQ(reader.GetDataBlocksSizeEx(), blocks[0]->Descriptor().s64DataLength);
  // An index far beyond the three blocks gives 0.
  EXPECT_EQ(reader.GetBlockEnd(0xFFFF), 0);
  EXPECT_EQ(reader.GetBlockStart(0xFFFF), 0);
  std::array<uint8_t, 64> record{};
  EXPECT_EQ(KindOf(reader.ReadTable3(record)), Kind::RecordNotFound);

  CFileFenwockWriterBase writer(kNormalVariant);
  // An empty list is refused and leaves the writer's own list empty.
  EXPECT_EQ(KindOf(writer.KeepBaseBlocks({})), Kind::InvalidData);
  EXPECT_TRUE(writer.GetBlockList().empty());
  ASSERT_EQ(writer.KeepBaseBlocks(blocks), kOk);
  ASSERT_EQ(writer.GetBlockList().size(), 1u);
  EXPECT_EQ(writer.GetBlockList()[0]->Descriptor().nImgType, 0u);
  EXPECT_EQ(KindOf(writer.SetImgHeader(false, 0, 1, 1)), Kind::InvalidData);
}

}  // namespace
}  // namespace fenwock::test
