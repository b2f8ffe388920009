// One block file on its own: opening, the completeness of its tail, its trailer and reopening.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "FileBackup/mod.Glemtor/ImageBlock.h"
#include "Platform/Console.h"
#include "support/FileImage/BlockChain.h"
#include "support/Machine/Scratch.h"

namespace fenwock {
namespace {

namespace fs = std::filesystem;

class BlockFileTest : public ::testing::Test {
 protected:
  // A full version over several files, in the order of their numbers; the last ends the version.
  void SetUp() override {
    test::ChainSetup setup;
    setup.nLimit = 12288;
    test::BlockChainWriter(fs::path(m_folder.Native()), setup).Add('F');
    for (const auto& entry : fs::directory_iterator(fs::path(m_folder.Native()))) {
      m_files.push_back(platform::FromNativePath(entry.path().string()));
    }
    std::ranges::sort(m_files, [](const WString& a, const WString& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    ASSERT_GE(m_files.size(), 2u);
  }

  CRefHolder<CFbImageBlock> NewBlock(uint32_t nMagic) {
    FbBlockOptions options;
    options.nExpectedMagic = nMagic;
    return MakeRef<CFbImageBlock>(FbImageHeader{}, _tagImgBlockIndex{},
                                  CreateFbFile(FbFileKind::Disk), options, 0,
                                  CFbImageBlock::State::Listed);
  }

  test::ScratchFolder m_folder;
  std::vector<WString> m_files;
};

TEST_F(BlockFileTest, OpensOnceAndAgainAfterAKeepingClose) {
  CRefHolder<CFbImageBlock> block = NewBlock(kMagicHimg);
  ASSERT_EQ(block->OpenAndVerify(m_files.back()), kOk);
  EXPECT_EQ(block->Header().nHeaderCrc, 0u);
  EXPECT_EQ(block->ImageKind(), FbImageKind::Normal);
  EXPECT_TRUE(block->IsComplete());
  const uint32_t nIndex = block->Header().nBlockIndex;

  // A second opening is refused and leaves the first one as it was.
  EXPECT_EQ(KindOf(block->Open(m_files.front())), Kind::BlockAlreadyOpen);
  EXPECT_EQ(block->Header().nBlockIndex, nIndex);
  EXPECT_EQ(block->FileName(), m_files.back());

  ASSERT_EQ(block->Close(true), kOk);
  EXPECT_EQ(block->GetState(), CFbImageBlock::State::Listed);
  EXPECT_EQ(block->Open(m_files.back()), kOk);

  FbBlockList blocks;
  FbStreamDescriptor streams[2]{};
  ASSERT_EQ(block->LoadTrailer(blocks, streams), kOk);
  ASSERT_EQ(blocks.size(), m_files.size());
  EXPECT_EQ(blocks.back().Get(), block.Get());
  for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i]->Descriptor().nBlockIndex, i);
}

TEST_F(BlockFileTest, AnEarlierFileHasNoTrailerAndAnotherKindIsRefused) {
  CRefHolder<CFbImageBlock> earlier = NewBlock(kMagicHimg);
  ASSERT_EQ(earlier->OpenAndVerify(m_files.front()), kOk);
  EXPECT_FALSE(earlier->IsComplete());
  FbBlockList blocks;
  FbStreamDescriptor streams[2]{};
  EXPECT_EQ(KindOf(earlier->LoadTrailer(blocks, streams)), Kind::HeadMismatch);
  EXPECT_TRUE(blocks.empty());

  EXPECT_EQ(KindOf(NewBlock(kMagicIimg)->Open(m_files.back())), Kind::InvalidData);
}

}  // namespace
}  // namespace fenwock
