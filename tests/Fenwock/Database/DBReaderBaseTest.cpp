// The sums over an old image's volume list, checked against each other as a chain grows: what a
// version adds to the whole is its own range size, and only full versions count as full.
#include <gtest/gtest.h>

#include <filesystem>

#include "Fenwock/Database/DBReaderBase.h"
#include "Platform/Console.h"
#include "Platform/Text.h"
#include "support/Exchange/ChainPaths.h"
#include "support/Exchange/ExchChain.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {
namespace {

TEST(DBReaderBase, SumsTheVolumesOfVersionsAndKinds) {
  ScratchFolder folder;
  ExchSetup setup;
  setup.s64Limit = 12288;
  ExchChain chain(std::filesystem::path(folder.Native()), setup);
  const std::string types = "FIFDI";
  std::vector<std::filesystem::path> files;
  int64_t s64Total = 0;
  int64_t s64Full = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(i);
    chain.Add(types[i]);
    files.insert(files.end(), chain.FilesOf(i).begin(), chain.FilesOf(i).end());
    CDBFenwockReaderBase reader;
    _tagExchImageParam param{};
    param.nMode = 1;
    ASSERT_TRUE(param.szStoragePath.Assign(platform::FromNativePath(files.back().string())));
    ASSERT_EQ(reader.SetCallback({&PathsOfChain, &files}), kOk);
    ASSERT_EQ(reader.OpenNoAttDic(param), kOk);
    const auto nVersion = static_cast<uint32_t>(setup.nFirstVersion + i);
    const int64_t s64Added = reader.GetVersionRangeSize(nVersion, nVersion);
    EXPECT_GT(s64Added, 0);
    EXPECT_EQ(reader.GetVersionRangeSize(0, nVersion), reader.GetTotalSize());
    s64Total += s64Added;
    if (types[i] == 'F') s64Full += s64Added;
    EXPECT_EQ(reader.GetTotalSize(), s64Total);
    EXPECT_EQ(reader.GetFullSize(), s64Full);

    // The first file of the version starts where the one before it ends.
    const uint32_t nFirstFile = setup.nFirstFileNo + static_cast<uint32_t>(files.size()) -
                                static_cast<uint32_t>(chain.FilesOf(i).size());
    if (nFirstFile > setup.nFirstFileNo) {
      EXPECT_EQ(reader.GetImgStartOffset(nFirstFile), reader.GetImgEndOffset(nFirstFile - 1));
    }
    EXPECT_EQ(reader.GetImgEndOffset(9999), 0);
    EXPECT_EQ(reader.GetImgStartOffset(9999), 0);
  }
}

}  // namespace
}  // namespace fenwock::test
