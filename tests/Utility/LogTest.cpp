// Lines reach the stand-in logger, which writes them beside the executable; each test names an
// executable of its own in a scratch folder.
#include <gtest/gtest.h>

#include "Utility/Log.h"
#include "Utility/StringUtil.h"
#include "support/Machine/MachineScope.h"
#include "support/Machine/Scratch.h"

namespace fenwock {
namespace {

// Points the machine's executable path into the scratch folder, so that each test reads a
// Wextal.log holding its own lines alone.
class Logging : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(GetWextalLog(), nullptr);
    m_machine->executablePath = m_scratch / u"host";
  }

  // Reads the whole log anew at each call, so a test sees what was written since the last one.
  std::string Lines() const { return test::ReadTextFile(m_scratch / u"Wextal.log"); }

  test::MachineScope m_machine;
  test::ScratchFolder m_scratch;
};

TEST_F(Logging, FailuresNameTheirPlace) {
  const Result result = MakeResult(Kind::ReadFailed);
  // nLine is the line above this one and nLine + 2 the line below, where Logged is called; nothing
  // may come between this line and that call.
  const int nLine = __LINE__ - 1;
  EXPECT_EQ(Logged(result), result);
  EXPECT_EQ(Logged(kOk), kOk);

  const std::string lines = Lines();
  EXPECT_NE(lines.find("LogTest.cpp, line: " + std::to_string(nLine + 2) + ", error = 0x"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find(" failure F2 "), std::string::npos) << lines;
  // One line for the failure and none for kOk, which passes through unlogged.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

TEST_F(Logging, TheReporterPassesOverExpectedEnds) {
  EXPECT_EQ(ReportFoundError(MakeResult(Kind::EndOfCatalog)), static_cast<Result>(0x265));
  EXPECT_EQ(ReportFoundError(MakeResult(Kind::Unreported)), static_cast<Result>(0x004));
  EXPECT_EQ(Lines(), "");

  std::array<char16_t, 2> buffer{};
  // The text does not fit into two characters; the copy reports this itself, so the line names its
  // source file and not this one.
  EXPECT_FALSE(StrCopyBounded(buffer, u"too long"));
  EXPECT_NE(Lines().find("Found error(0x0 0x"), std::string::npos) << Lines();
  EXPECT_NE(Lines().find("File='Utility/StringUtil.cpp'"), std::string::npos) << Lines();
}

TEST_F(Logging, LeavesTheLastErrorAlone) {
  // Set before logging, so that file work done by the logger would show if it changed the error
  // the caller has yet to read.
  platform::SetLastError(platform::Error::SharingViolation);
  LogFailure(u"%s %S %d", u"wide", "narrow", 3);
  EXPECT_EQ(platform::LastError(), platform::Error::SharingViolation);
  EXPECT_NE(Lines().find("wide narrow 3\n"), std::string::npos) << Lines();
}

}  // namespace
}  // namespace fenwock
