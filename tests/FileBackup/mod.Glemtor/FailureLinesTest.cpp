// The library's failure lines: each names the place and the code that the caller gets back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FileBackup/mod.Glemtor/BlockManager.h"
#include "Utility/Log.h"
#include "support/Machine/MachineScope.h"
#include "support/Machine/Scratch.h"

namespace fenwock {
namespace {

class FailureLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(GetWextalLog(), nullptr);
    m_machine->executablePath = m_scratch / u"host";
  }

  std::string Lines() const { return test::ReadTextFile(m_scratch / u"Wextal.log"); }

  // The line that the library writes for a failure, at the given line of one of its files.
  static std::string LineOf(Result result, const char* szFile, uint32_t nLine) {
    char szCode[16];
    std::snprintf(szCode, sizeof(szCode), "%x", CodeOf(result));
    return std::string("Glemtor : File= FileBackup/mod.Glemtor/") + szFile +
           " Line= " + std::to_string(nLine) + ",ERR= 0x" + szCode + "\n";
  }

  // A failure that arose in the library carries its own line.
  static std::string LineOf(Result result, const char* szFile) {
    return LineOf(result, szFile, CodeOf(result) >> 20);
  }

  // The line of the first line of the log that names the file, or 0.
  uint32_t LoggedLineOf(const char* szFile) const {
    const std::string lines = Lines();
    const std::string marker = std::string(szFile) + " Line= ";
    const size_t nAt = lines.find(marker);
    return nAt == std::string::npos
               ? 0
               : static_cast<uint32_t>(std::stoul(lines.substr(nAt + marker.size())));
  }

  test::MachineScope m_machine;
  test::ScratchFolder m_scratch;
};

TEST_F(FailureLinesTest, ABlockFileThatCannotBeOpenedIsLoggedWithTheSystemError) {
  CFbImageBlockManager manager(kMagicHimg, kNormalFormat, false);
  const Result result = manager.Open(m_scratch / u"missing.img");
  ASSERT_EQ(KindOf(result), Kind::CreateFailed);

  // The block file passes on the local file's code, under a line of its own.
  const std::string lines = Lines();
  const uint32_t nLine = LoggedLineOf("ImageBlock.cpp");
  EXPECT_NE(nLine, CodeOf(result) >> 20);
  EXPECT_NE(lines.find(LineOf(result, "ImageBlock.cpp", nLine)), std::string::npos) << lines;
  EXPECT_NE(lines.find(" failure F2 "), std::string::npos) << lines;
  EXPECT_NE(lines.find(", FileName= "), std::string::npos) << lines;
  EXPECT_NE(lines.find("missing.img, SYSERR= 2\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(" failure 38 "), std::string::npos) << lines;
  EXPECT_EQ(lines.find("file: "), std::string::npos) << lines;
}

TEST_F(FailureLinesTest, AManagerFailureNamesItsOwnPlace) {
  CFbImageBlockManager manager(kMagicHimg, kNormalFormat, false);
  const Result result = manager.SetCurrentRoom(4096);  // no block is current
  ASSERT_TRUE(Failed(result));
  const std::string lines = Lines();
  EXPECT_NE(lines.find(LineOf(result, "BlockManagerRewrite.cpp")), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

TEST_F(FailureLinesTest, AKeyThatCannotBeSetIsLoggedByTheCipherAndTheBlock) {
  FbImageHeader header{};
  header.nKeyCode = 7;  // no key length of the cipher
  CFbImageBlock block(header, {}, {}, {}, 0, CFbImageBlock::State::Listed);
  const Result result = block.SetCodecAndKey(Md5Hash{});
  ASSERT_TRUE(Failed(result));

  const std::string lines = Lines();
  EXPECT_NE(lines.find(" failure 38 Glemtor : File= FileBackup/mod.Glemtor/FbCodec.cpp Line= "),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find(" failure F2 Glemtor : File= FileBackup/mod.Glemtor/ImageBlock.cpp Line= "),
            std::string::npos)
      << lines;
  char szCode[16];
  std::snprintf(szCode, sizeof(szCode), "%x", CodeOf(result));
  EXPECT_NE(lines.find(std::string(", ERR= 0x") + szCode + "\n"), std::string::npos) << lines;
}

}  // namespace
}  // namespace fenwock
