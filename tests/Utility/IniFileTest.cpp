#include <gtest/gtest.h>

#include "Platform/FileSystem.h"
#include "Utility/mod.IniFile/IniFile.h"
#include "support/Machine/MachineScope.h"
#include "support/Machine/Scratch.h"

namespace fenwock {
namespace {

// The executable lies in top\suite\bin; the file is looked for in top\res, then in res beside top.
class LanguageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const WStringView folder :
         {u"top", uR"(top\suite)", uR"(top\suite\bin)", uR"(top\res)", u"res"}) {
      ASSERT_TRUE(platform::MakeFolder(m_scratch / folder));
    }
    m_machine->executablePath = m_scratch / uR"(top\suite\bin\host)";
  }

  test::MachineScope m_machine;
  test::ScratchFolder m_scratch;
  const WString m_bin = m_scratch / uR"(top\suite\bin)";
};

TEST_F(LanguageFile, IsLookedForTwoLevelsUpAndThenOneMore) {
  test::WriteTextFile(m_scratch / uR"(top\res\language.ini)", "[Fenwock]\nSTEP=near\n");
  test::WriteTextFile(m_scratch / uR"(res\language.ini)", "[Fenwock]\nSTEP=far\n");
  const WString near = LocateLanguageFile();
  EXPECT_EQ(near, m_bin + u"/../../res/language.ini");
  EXPECT_EQ(IniGetString(u"Fenwock", u"STEP", u"default", kMaxLanguageText, near), u"near");

  ASSERT_TRUE(platform::RemoveFile(m_scratch / uR"(top\res\language.ini)"));
  const WString far = LocateLanguageFile();
  EXPECT_EQ(far, m_bin + u"/../../../res/language.ini");
  EXPECT_EQ(IniGetString(u"Fenwock", u"STEP", u"default", kMaxLanguageText, far), u"far");

  // The farther place is taken whether or not it holds the file.
  ASSERT_TRUE(platform::RemoveFile(m_scratch / uR"(res\language.ini)"));
  EXPECT_EQ(LocateLanguageFile(), far);
  EXPECT_EQ(IniGetString(u"Fenwock", u"STEP", u"default", kMaxLanguageText, far), u"default");
}

}  // namespace
}  // namespace fenwock
