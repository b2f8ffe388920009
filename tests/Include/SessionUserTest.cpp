// The fallbacks start the stand-in rundll32.exe beside this program, which runs the two exports of
// the test module in a process of its own. Faults injected here do not reach it.
#include <gtest/gtest.h>

#include "Include/DirHelper.h"
#include "Include/SessionUser.h"
#include "Platform/Console.h"
#include "Platform/Process.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "support/Machine/MachineScope.h"
#include "support/Machine/Scratch.h"

namespace fenwock {
namespace {

namespace posix = platform::posix;
using platform::Error;
using test::Exists;

struct Start {
  WString user;
  uint32_t nSessionId;
  WString commandLine;
};

class SessionUser : public ::testing::Test {
 protected:
  void SetUp() override {
    const WString programFolder(FolderOf(platform::ExecutablePath()));
    m_machine->modulePath = programFolder + u"\\fenwock_test_exports.dll";
    m_machine->processIdentity = {u"me", 1};
    m_machine->onProcessStart = [this](const posix::Identity& identity, const WString& command) {
      m_starts.push_back({identity.user, identity.nSessionId, command});
    };
  }

  // The plain attempt fails here, so the child has to do it.
  void FailHere(posix::Operation failing) {
    m_machine->faultHook = [failing](posix::Operation operation, const std::string&) {
      return operation == failing ? Error::AccessDenied : Error::Success;
    };
  }

  static WStringView FolderOf(WStringView path) { return path.substr(0, path.rfind(u'\\')); }

  test::MachineScope m_machine;
  test::ScratchFolder m_scratch;
  std::vector<Start> m_starts;
};

TEST_F(SessionUser, AFailedMoveIsRepeatedByTheChild) {
  test::WriteTextFile(m_scratch / u"old", "x");
  FailHere(posix::Operation::Move);

  EXPECT_EQ(DirHelper::MoveFileWithFallback(m_scratch / u"old", m_scratch / u"new"), kOk);
  EXPECT_TRUE(Exists(m_scratch / u"new"));
  ASSERT_EQ(m_starts.size(), 1U);
  EXPECT_EQ(m_starts[0].user, u"me");
  EXPECT_TRUE(m_starts[0].commandLine.starts_with(u"rundll32.exe \"" + m_machine->modulePath +
                                                  u"\",DirHelper_Rename "));
}

// The child does one move, and is given none of the credentials of the share.
TEST_F(SessionUser, TheChildGetsNoShareCredentials) {
  test::WriteTextFile(m_scratch / u"old", "x");
  const WString record = m_scratch / u"record";
  const std::vector<WString> names = {u"QX_NETPATH_USER", u"QX_NETPATH_PWS", u"QX_NETPATH_TOKEN",
                                      u"FENWOCK_TEST_CHILD_RECORD"};
  for (const WString& name : names) {
    platform::SetEnvironment(
        name, name == names.back() ? platform::FromUtf8(platform::ToNativePath(record)) : u"x");
  }
  FailHere(posix::Operation::Move);
  const Result result = DirHelper::MoveFileWithFallback(m_scratch / u"old", m_scratch / u"new");
  for (const WString& name : names) platform::SetEnvironment(name, u"");
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(test::ReadTextFile(record),
            "QX_NETPATH_USER unset\nQX_NETPATH_PWS unset\nQX_NETPATH_TOKEN unset\nPATH set\n");
}

// Blanks and a trailing backslash must not run two paths into one, or one into two.
TEST_F(SessionUser, EachPathReachesTheChildAsOneArgument) {
  ASSERT_TRUE(platform::MakeFolder(m_scratch / u"a b"));
  test::WriteTextFile(m_scratch / uR"(a b\f)", "x");
  FailHere(posix::Operation::Move);

  EXPECT_EQ(
      KindOf(DirHelper::MoveFileWithFallback(m_scratch / uR"(a b\)", m_scratch / uR"(c "d\)")),
      Kind::InvalidArgument);
  EXPECT_EQ(DirHelper::MoveFileWithFallback(m_scratch / uR"(a b\)", m_scratch / uR"(c d\)"), kOk);
  EXPECT_TRUE(Exists(m_scratch / uR"(c d\f)"));
}

TEST_F(SessionUser, PathsThatTheShellWouldExpandAreRefusedBeforeAnyChild) {
  test::WriteTextFile(m_scratch / u"f", "x");
  FailHere(posix::Operation::Move);
  for (const WStringView bad : {u"*", u"f?", u"\"f\""}) {
    const WString path = m_scratch / bad;
    EXPECT_EQ(KindOf(DirHelper::MoveFileWithFallback(m_scratch / u"f", path)),
              Kind::InvalidArgument);
    EXPECT_EQ(KindOf(DirHelper::MoveFileWithFallback(path, m_scratch / u"g")),
              Kind::InvalidArgument);
  }
  FailHere(posix::Operation::Delete);
  EXPECT_EQ(KindOf(DirHelper::DeleteDirWithFallback(m_scratch / u"*", nullptr)),
            Kind::InvalidArgument);
  EXPECT_TRUE(m_starts.empty());
  EXPECT_TRUE(Exists(m_scratch / u"f"));
}

// The child will not replace the target, and ends with the error.
TEST_F(SessionUser, AChildThatFailsGivesAFailure) {
  test::WriteTextFile(m_scratch / u"old", "x");
  test::WriteTextFile(m_scratch / u"taken", "y");
  FailHere(posix::Operation::Move);

  const test::ScratchFolder logs;
  m_machine->executablePath = logs / u"host";
  EXPECT_EQ(KindOf(DirHelper::MoveFileWithFallback(m_scratch / u"old", m_scratch / u"taken")),
            Kind::SessionUserFailed);
  EXPECT_EQ(test::ReadTextFile(m_scratch / u"taken"), "y");
  const std::string lines = test::ReadTextFile(logs / u"Wextal.log");
  EXPECT_NE(lines.find("dwExitCode: 183, SessionId: 1\n"), std::string::npos) << lines;
}

// The last session's attempt decides; here its process cannot even start.
TEST_F(SessionUser, AChildThatCannotStartGivesItsOwnFailure) {
  m_machine->modulePath = m_scratch / uR"(gone\fenwock_test_exports.dll)";
  m_machine->processIdentity = {u"system", 0};
  m_machine->sessions = {{2, true, u""}};
  m_machine->sessionUsers = {{2, u"anna"}};
  test::WriteTextFile(m_scratch / u"old", "x");
  FailHere(posix::Operation::Move);

  EXPECT_EQ(KindOf(DirHelper::MoveFileWithFallback(m_scratch / u"old", m_scratch / u"new")),
            Kind::ProcessStartFailed);
  m_machine->sessions.clear();
  EXPECT_EQ(KindOf(DirHelper::MoveFileWithFallback(m_scratch / u"old", m_scratch / u"new")),
            Kind::SessionUserFailed);
}

// A service runs the child in the active user sessions, in their order, until one succeeds.
TEST_F(SessionUser, AServiceUsesTheActiveSessionsInTurn) {
  m_machine->processIdentity = {u"system", 0};
  m_machine->sessions = {
      {0, true, u"Services"}, {3, false, u""}, {5, true, u"Console"}, {7, true, u"RDP-Tcp#1"}};
  m_machine->sessionUsers = {{3, u"idle"}, {5, u"anna"}, {7, u"ben"}};
  test::WriteTextFile(m_scratch / u"old", "x");
  FailHere(posix::Operation::Move);

  EXPECT_EQ(DirHelper::MoveFileWithFallback(m_scratch / u"old", m_scratch / u"new"), kOk);
  ASSERT_EQ(m_starts.size(), 1U);
  EXPECT_EQ(m_starts[0].user, u"anna");

  m_starts.clear();
  test::WriteTextFile(m_scratch / u"old", "x");
  EXPECT_EQ(KindOf(DirHelper::MoveFileWithFallback(m_scratch / u"old", m_scratch / u"new")),
            Kind::SessionUserFailed);
  ASSERT_EQ(m_starts.size(), 2U);
  EXPECT_EQ(m_starts[0].user, u"anna");
  EXPECT_EQ(m_starts[1].user, u"ben");
}

TEST_F(SessionUser, TheCallingThreadKeepsItsIdentity) {
  const platform::Token bob = posix::Logon({u"bob", 1});
  ASSERT_TRUE(platform::Impersonate(bob.Get()));
  test::WriteTextFile(m_scratch / u"old", "x");
  FailHere(posix::Operation::Move);

  EXPECT_EQ(DirHelper::MoveFileWithFallback(m_scratch / u"old", m_scratch / u"new"), kOk);
  ASSERT_EQ(m_starts.size(), 1U);
  EXPECT_EQ(m_starts[0].user, u"me");
  EXPECT_EQ(posix::CurrentUser(), u"bob");
  platform::RevertToSelf();
}

TEST_F(SessionUser, AFailedFolderDeleteIsRepeatedByTheChildUnlessItWasStopped) {
  const WString folder = m_scratch / uR"(tree\)";
  ASSERT_TRUE(platform::MakeFolder(m_scratch / u"tree"));
  ASSERT_TRUE(platform::MakeFolder(m_scratch / uR"(tree\sub)"));
  test::WriteTextFile(m_scratch / uR"(tree\sub\f)", "x");
  FailHere(posix::Operation::Delete);

  class CStopAtOnce final : public IDeleteProgress {
   public:
    Result OnDeleteProgress(const WString&, bool, Result) override {
      return MakeResult(Kind::Stopped);
    }
  } stop;
  EXPECT_EQ(KindOf(DirHelper::DeleteDirWithFallback(folder, &stop)), Kind::Stopped);
  EXPECT_TRUE(m_starts.empty());

  EXPECT_EQ(DirHelper::DeleteDirWithFallback(folder, nullptr), kOk);
  EXPECT_FALSE(Exists(m_scratch / u"tree"));
  EXPECT_EQ(m_starts.size(), 1U);
}

TEST(SessionUserExports, RefuseCommandLinesThatCannotBeUsed) {
  const char16_t* const cases[] = {nullptr, u"", uR"("only one")", uR"("a*" "b")", uR"("a" "b?")"};
  for (const char16_t* szCommandLine : cases) {
    EXPECT_EQ(DirHelper::RenameByShell(szCommandLine), 87);
  }
  EXPECT_EQ(DirHelper::DeleteByShell(nullptr), 87);
  EXPECT_EQ(DirHelper::DeleteByShell(uR"("x\*")"), 87);
}

}  // namespace
}  // namespace fenwock
