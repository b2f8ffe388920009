#include <gtest/gtest.h>

#include "Include/DirHelper.h"
#include "Include/NetPathAccess.h"
#include "Include/ShareLogon.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "support/Machine/MachineScope.h"
#include "support/Machine/Scratch.h"

namespace fenwock {
namespace {

namespace posix = platform::posix;
using platform::Error;

constexpr WStringView kShare = uR"(\\files\backup)";

WString OnShare(WStringView name) { return WString(kShare) + u'\\' + WString(name); }

// The suite's scheme: each character as a number raised by its position, closed by a slash.
WString EncodePassword(WStringView password) {
  std::string encoded;
  for (size_t i = 0; i < password.size(); ++i) encoded += std::to_string(password[i] + i) + "/";
  return {encoded.begin(), encoded.end()};
}

WString Decimal(TokenHandle hToken) {
  const std::string digits = std::to_string(static_cast<uint64_t>(hToken));
  return {digits.begin(), digits.end()};
}

// A share that only "alice" may use, in a suite process whose own user is "service", with alice's
// credentials in the environment.
class NetPath : public ::testing::Test {
 protected:
  void SetUp() override {
    m_machine->executablePath = uR"(Z:\opt\suite\QXAgent.exe)";
    m_machine->processIdentity = {u"service", 1};
    m_machine->shares[WString(kShare)] = {
        .folder = m_scratch.Native(), .user = u"alice", .password = u"pw"};
    m_machine->faultHook = [this](posix::Operation, const std::string&) {
      m_usersSeen.push_back(posix::CurrentUser());
      return Error::Success;
    };
    platform::SetEnvironment(u"QX_NETPATH_USER", u"alice");
    platform::SetEnvironment(u"QX_NETPATH_PWS", EncodePassword(u"pw"));
    platform::SetEnvironment(u"QX_NETPATH_TOKEN", Decimal(m_aliceToken.Get()));
  }

  void TearDown() override {
    for (const WStringView name : {u"QX_NETPATH_USER", u"QX_NETPATH_PWS", u"QX_NETPATH_TOKEN"}) {
      platform::SetEnvironment(WString(name), u"");
    }
    platform::RevertToSelf();
  }

  posix::NetworkShare& Share() { return m_machine->shares[WString(kShare)]; }

  test::MachineScope m_machine;
  test::ScratchFolder m_scratch;
  platform::Token m_aliceToken = posix::Logon({u"alice", 1});
  std::vector<WString> m_usersSeen;
};

TEST_F(NetPath, LogsOnForTheCallAndGivesTheThreadItsIdentityBack) {
  test::WriteTextFile(m_scratch / u"a", "x");
  test::WriteTextFile(m_scratch / u"b", "x");
  m_usersSeen.clear();

  ASSERT_TRUE(NETPATHACCESS::DeleteFile(OnShare(u"a")));
  EXPECT_EQ(m_usersSeen, std::vector<WString>{u"alice"});
  EXPECT_EQ(posix::CurrentUser(), u"service");

  const platform::Token bob = posix::Logon({u"bob", 1});
  ASSERT_TRUE(platform::Impersonate(bob.Get()));
  ASSERT_TRUE(NETPATHACCESS::DeleteFile(uR"(\\?\UNC\files\backup\b)"));
  EXPECT_EQ(posix::CurrentUser(), u"bob");

  EXPECT_FALSE(test::Exists(m_scratch / u"a") || test::Exists(m_scratch / u"b"));
  EXPECT_EQ(Share().nConnections, 0);
  EXPECT_EQ(Share().forcedDisconnects, (std::vector<bool>{true, true}));
}

// Opening and listing leave the connection to what they return.
TEST_F(NetPath, WhatAnOpenReturnsStaysUsable) {
  test::WriteTextFile(m_scratch / u"f", "data");
  platform::File file = NETPATHACCESS::CreateFile(OnShare(u"f"), {});
  platform::FindData found;
  const platform::Search search = NETPATHACCESS::FindFirstFile(OnShare(u"*"), found);
  ASSERT_TRUE(file);
  EXPECT_TRUE(search);
  EXPECT_EQ(Share().forcedDisconnects, (std::vector<bool>{false, false}));

  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(file.Read(buffer), 4U);
}

// The logon goes wrong in each of these ways, and the caller gets what the plain call gives.
TEST_F(NetPath, WithoutAUsableLogonTheCallIsPlain) {
  const std::pair<const char16_t*, WString> cases[] = {
      {u"QX_NETPATH_USER", u""},
      {u"QX_NETPATH_USER", WString(4096, u'a')},  // too long to be read
      {u"QX_NETPATH_TOKEN", u""},
      {u"QX_NETPATH_TOKEN", u"0"},
      {u"QX_NETPATH_TOKEN", u"-1"},
      {u"QX_NETPATH_TOKEN", u"987654321"},  // no such handle
      {u"QX_NETPATH_PWS", EncodePassword(u"wrong")},
  };
  test::WriteTextFile(m_scratch / u"f", "x");
  for (const auto& [szName, value] : cases) {
    SetUp();
    platform::SetEnvironment(szName, value);
    m_usersSeen.clear();
    EXPECT_FALSE(NETPATHACCESS::DeleteFile(OnShare(u"f")));
    EXPECT_EQ(platform::LastError(), Error::LogonFailure) << platform::ToUtf8(value);
    EXPECT_EQ(m_usersSeen, std::vector<WString>{}) << platform::ToUtf8(value);
    EXPECT_EQ(posix::CurrentUser(), u"service");
  }
  EXPECT_TRUE(test::Exists(m_scratch / u"f"));
  EXPECT_EQ(Share().nConnections, 0);
}

// The name is compared exactly.
TEST_F(NetPath, OutsideTheSuitesProcessesAShareGetsThePlainCall) {
  m_machine->executablePath = uR"(Z:\opt\suite\qxagent.exe)";
  test::WriteTextFile(m_scratch / u"f", "x");
  EXPECT_FALSE(NETPATHACCESS::DeleteFile(OnShare(u"f")));
  EXPECT_EQ(platform::LastError(), Error::LogonFailure);
  EXPECT_TRUE(Share().forcedDisconnects.empty());
}

TEST_F(NetPath, AConflictingConnectionServesOnlyTheProcessesThatKeepTheirOwn) {
  Share().bConflict = true;
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {uR"(Z:\suite\QXService.exe)", u"alice"},
      {uR"(Z:\suite\QXWorker.exe)", u"alice"},
      {uR"(Z:\suite\QXAgent.exe)", u"service"},
  };
  test::WriteTextFile(m_scratch / u"f", "x");
  for (const auto& [szExecutable, szUser] : cases) {
    m_machine->executablePath = szExecutable;
    m_usersSeen.clear();
    EXPECT_TRUE(NETPATHACCESS::GetFileAttributes(OnShare(u"f")));
    EXPECT_EQ(m_usersSeen, std::vector<WString>{szUser}) << platform::ToUtf8(szExecutable);
  }
}

TEST_F(NetPath, AMoveLogsOnToTheShareOfTheNewName) {
  const test::ScratchFolder local;
  test::WriteTextFile(local / u"f", "x");
  ASSERT_TRUE(NETPATHACCESS::MoveFile(local / u"f", OnShare(u"g")));
  EXPECT_TRUE(test::Exists(m_scratch / u"g"));

  EXPECT_FALSE(NETPATHACCESS::MoveFile(OnShare(u"g"), local / u"f"));
  EXPECT_EQ(platform::LastError(), Error::LogonFailure);
  EXPECT_FALSE(NETPATHACCESS::MoveFile(u"", local / u"f"));
  EXPECT_EQ(platform::LastError(), Error::PathNotFound);
}

TEST_F(NetPath, TheCallsOwnLastErrorSurvivesTheLogoff) {
  EXPECT_FALSE(NETPATHACCESS::GetFileAttributes(OnShare(u"missing")));
  EXPECT_EQ(platform::LastError(), Error::FileNotFound);
  EXPECT_EQ(Share().forcedDisconnects, std::vector<bool>{true});
}

TEST_F(NetPath, PasswordsAreDecodedFieldByField) {
  const std::pair<WString, WString> cases[] = {
      {u"113/120/", u"qw"},
      {u"113/120/99", u"qw"},  // text after the last slash is no field
      {u"113", u""},
      {u"", u""},
      {u" 65/+67/", u"AB"},
      {u"65/x/", WString{u'A', 0xFFFF}},           // a field without digits counts as 0
      {WString(124, u'0') + u"065/", u"A"},        // 127 characters still fit
      {WString(125, u'0') + u"065/", u""},         // 128 do not: no password at all
      {EncodePassword(WString(1365, u'a')), u""},  // nor does a variable of 4096
  };
  for (const auto& [encoded, password] : cases) {
    platform::SetEnvironment(u"QX_NETPATH_PWS", encoded);
    const std::optional<NETPATHACCESS::Credentials> credentials =
        NETPATHACCESS::GetNetPathCredentials();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->password, password) << platform::ToUtf8(encoded);
    EXPECT_EQ(credentials->user, u"alice");
  }
}

TEST_F(NetPath, ThePasswordIsNeverLogged) {
  const test::ScratchFolder logs;
  m_machine->executablePath = logs / u"QXAgent.exe";
  Share().password = u"hunter2";
  platform::SetEnvironment(u"QX_NETPATH_PWS", EncodePassword(u"hunter2"));
  test::WriteTextFile(m_scratch / u"held", "x");
  const platform::File held = NETPATHACCESS::CreateFile(OnShare(u"held"), {});
  ASSERT_TRUE(held);

  EXPECT_EQ(KindOf(DirHelper::DeleteFileEx(OnShare(u"held"))), Kind::DeleteFailed);
  EXPECT_EQ(KindOf(DirHelper::MoveFileWithFallback(OnShare(u"held"), OnShare(u"*"))),
            Kind::InvalidArgument);
  const std::string lines = test::ReadTextFile(logs / u"Wextal.log");
  EXPECT_NE(lines.find("held"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("hunter2"), std::string::npos) << lines;
}

TEST(NetPathNames, UncPathsAndShareRoots) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {uR"(\\srv\share\dir\file)", uR"(\\srv\share)"},
      {uR"(\\?\UNC\srv\share\dir\file)", uR"(\\srv\share)"},
      {uR"(\\srv\share)", uR"(\\srv\share)"},
      {uR"(\\srv)", uR"(\\srv)"},
      {uR"(C:\dir\file)", u""},
      {uR"(\\.\PhysicalDrive0)", u""},
      {uR"(\\?\C:\dir)", u""},
      {uR"(\\)", u""},
      {u"", u""},
  };
  for (const auto& [szPath, szRoot] : cases) {
    EXPECT_EQ(NETPATHACCESS::GetShareRoot(szPath), szRoot) << platform::ToUtf8(szPath);
    EXPECT_EQ(NETPATHACCESS::IsUncPath(szPath), *szRoot != u'\0') << platform::ToUtf8(szPath);
  }
}

TEST(DeleteFileForce, CountsWhatIsGoneAsDeletedAndOvercomesReadOnly) {
  const test::ScratchFolder scratch;
  for (const WString& path :
       {scratch / u"missing", scratch / uR"(no\such\file)", WString(uR"(\\nowhere\share\file)")}) {
    EXPECT_EQ(DeleteFileForce(path), kOk) << platform::ToUtf8(path);
  }

  test::WriteTextFile(scratch / u"read-only", "x");
  ASSERT_TRUE(platform::SetAttributes(scratch / u"read-only", platform::kAttributeReadOnly));
  EXPECT_EQ(DeleteFileForce(scratch / u"read-only"), kOk);
  EXPECT_FALSE(test::Exists(scratch / u"read-only"));

  EXPECT_EQ(KindOf(DeleteFileForce(u"")), Kind::InvalidArgument);
}

TEST(DeleteFileForce, FailsWhileTheFileIsHeldOpen) {
  const test::ScratchFolder scratch;
  test::WriteTextFile(scratch / u"open", "x");
  const platform::File file = platform::File::Open(scratch / u"open", {});
  ASSERT_TRUE(file);
  EXPECT_EQ(KindOf(DeleteFileForce(scratch / u"open")), Kind::DeleteDenied);
  EXPECT_TRUE(test::Exists(scratch / u"open"));
}

}  // namespace
}  // namespace fenwock
