/*
 * Tests loading libraries, quoting command lines, starting child processes and handling tokens
 * against the real system. The process tests start platform_child from the folder of the test
 * program; it writes what it saw to a record file in a scratch folder, and the test compares that
 * record and the exit code with what it passed. Library and child must therefore lie beside the
 * test executable. Working folder, environment and thread token belong to the whole process or
 * thread, so the tests put them back for those that follow.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Interfaces/Component.h"
#include "Platform/Console.h"
#include "Platform/File.h"
#include "Platform/Process.h"
#include "Platform/Security.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "support/Machine/Scratch.h"

namespace fenwock::platform {
namespace {

// The result has no backslash at its end, so callers put one before the file name.
WString ProgramFolder() {
  const WString executable = ExecutablePath();
  return executable.substr(0, executable.rfind(u'\\'));
}

TEST(Libraries, AreFoundBesideTheProgramAndNeverInTheWorkingFolder) {
  Library library = Library::Load(u"Wextal");
  ASSERT_TRUE(library);
  EXPECT_TRUE(library.Find<QXCreateObjectFunc>("QXCreateObject"));
  EXPECT_FALSE(library.Find<QXCreateObjectFunc>("NoSuchExport"));
  EXPECT_EQ(LastError(), Error::ProcedureNotFound);

  EXPECT_FALSE(Library::Load(u"NoSuchLibrary"));
  EXPECT_EQ(LastError(), Error::ModuleNotFound);

  const test::ScratchFolder scratch;
  // The stray file is a copy of a library that loads, so a refusal by its bare name can come from
  // the search alone and not from its content.
  std::filesystem::copy_file(ToNativePath(ProgramFolder() + u"\\Wextal.dll"),
                             scratch.Native(u"Stray.dll"));
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_TRUE(SetWorkingFolder(scratch.Path()));
  EXPECT_FALSE(Library::Load(u"Stray"));
  // The full path loads the very file that the bare name did not find.
  EXPECT_TRUE(Library::Load(scratch / u"Stray.dll"));
  std::filesystem::current_path(before);
}

TEST(CommandLines, QuotedArgumentsSplitBackIntoTheSameWords) {
  // The hard cases are backslashes before a closing quote, quotes inside a word, and the empty
  // word, which vanishes unless it is quoted.
  const std::vector<WString> words = {
      u"plain",     u"with blank", uR"(C:\dir\)",         uR"(C:\dir with blank\)",
      uR"(a"b)",    uR"(a\"b)",    uR"(\\server\share\)", u"",
      uR"(tail\\)",
  };
  WString commandLine;
  // A blank follows the last word too, and must not add an empty word when the line is split.
  for (const WString& word : words) commandLine += QuoteArgument(word) + u' ';
  EXPECT_EQ(SplitCommandLine(commandLine), words);

  // A closing quote does not end a word, so "b c"d is one word. Before a quote, backslashes count
  // in pairs: two give one backslash and the quote still opens or closes, three give one backslash
  // and a literal quote.
  EXPECT_EQ(SplitCommandLine(uR"(a  "b c"d e\\"f" \\\"g)"),
            (std::vector<WString>{u"a", u"b cd", uR"(e\f)", uR"(\"g)"}));
}

// No shell stands between: what looks like its syntax arrives as it was written.
TEST(Processes, AChildGetsItsArgumentsItsFolderAndGivesItsExitCode) {
  const test::ScratchFolder scratch;
  const std::vector<WString> arguments = {u"$HOME", u"a b", u"; exit 3", u"*", uR"(x\)"};
  // The child's own name comes first, then the record file, the exit code it is to return, and the
  // arguments it is to write down.
  WString commandLine =
      u"platform_child " + QuoteArgument(FromUtf8(scratch.Native(u"record"))) + u" 7";
  for (const WString& argument : arguments) commandLine += u' ' + QuoteArgument(argument);

  const Token token = Token::OfProcess();
  const std::optional<uint32_t> exitCode = RunProcess(
      {ProgramFolder() + u"\\platform_child.exe", commandLine, scratch.Path(), token.Get()});
  ASSERT_EQ(exitCode, 7U);

  // The record holds the child's working folder, then one argument to a line, in order.
  std::string expected = scratch.Native() + '\n';
  for (const WString& argument : arguments) expected += ToUtf8(argument) + '\n';
  EXPECT_EQ(test::ReadTextFile(scratch / u"record"), expected);

  // A program that cannot be started yields no exit code at all, which differs from a child that
  // returns 0.
  EXPECT_FALSE(RunProcess({scratch / u"missing", u"missing", scratch.Path(), token.Get()}));
}

// The lock that keeps a second merge out of a folder: another process is refused at once while
// the lock is held, and gets it once it is let go; a holder that dies lets it go with it.
TEST(Processes, AFirstByteLockKeepsOutOtherProcessesAndEndsWithItsHolder) {
  const test::ScratchFolder scratch;
  const WString lockPath = scratch / u"lock";
  // Runs a child that tries for the lock and tells whether it got it. Exit code and record must
  // both agree, so a child that did not start counts as refused.
  const auto childLocks = [&] {
    const WString commandLine = u"platform_child " +
                                QuoteArgument(FromUtf8(scratch.Native(u"record"))) + u" 0 lock " +
                                QuoteArgument(FromUtf8(scratch.Native(u"lock")));
    const Token token = Token::OfProcess();
    const std::optional<uint32_t> exitCode = RunProcess(
        {ProgramFolder() + u"\\platform_child.exe", commandLine, scratch.Path(), token.Get()});
    return exitCode == 0U && test::ReadTextFile(scratch / u"record") == "locked\n";
  };
  // Sharing for reading and writing lets both processes open the file, so that the lock alone
  // decides who is kept out.
  const OpenOptions options = {.access = Access::ReadWrite,
                               .share = Share::ReadWrite,
                               .disposition = Disposition::OpenAlways};

  File holder = File::Open(lockPath, options);
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder.TryLockFirstByte());
  EXPECT_FALSE(childLocks());
  ASSERT_TRUE(holder.Close());

  // The child has ended by the time this returns, so its lock must be gone for the holder to take
  // it again below.
  EXPECT_TRUE(childLocks());
  holder = File::Open(lockPath, options);
  ASSERT_TRUE(holder);
  EXPECT_TRUE(holder.TryLockFirstByte());
}

TEST(Processes, AChildGetsTheEnvironmentButForTheVariablesWithheld) {
  const test::ScratchFolder scratch;
  // Both are set here, so that "unset" in the record can come only from the withholding, and "set"
  // shows that the rest is passed on.
  for (const char16_t* szName : {u"FENWOCK_WITHHELD", u"FENWOCK_KEPT"})
    SetEnvironment(szName, u"1");
  const WString commandLine = u"platform_child " +
                              QuoteArgument(FromUtf8(scratch.Native(u"record"))) +
                              u" 0 ?FENWOCK_WITHHELD ?FENWOCK_KEPT";
  const Token token = Token::OfProcess();
  const std::optional<uint32_t> exitCode =
      RunProcess({.program = ProgramFolder() + u"\\platform_child.exe",
                  .commandLine = commandLine,
                  .folder = scratch.Path(),
                  .hToken = token.Get(),
                  .withheldVariables = {u"FENWOCK_WITHHELD"}});
  // An empty value removes a variable. This comes before the assertions, since a failing ASSERT
  // leaves the test at once and would leave the variables to later tests.
  for (const char16_t* szName : {u"FENWOCK_WITHHELD", u"FENWOCK_KEPT"}) SetEnvironment(szName, u"");
  ASSERT_EQ(exitCode, 0U);
  EXPECT_EQ(test::ReadTextFile(scratch / u"record"),
            scratch.Native() + "\nFENWOCK_WITHHELD unset\nFENWOCK_KEPT set\n");
}

TEST(Tokens, AThreadHasATokenOnlyWhileItImpersonates) {
  EXPECT_FALSE(Token::OfThread());
  EXPECT_EQ(LastError(), Error::NoToken);

  const Token process = Token::OfProcess();
  ASSERT_TRUE(process);
  // The thread takes on a duplicate made for impersonation, not the process's token itself.
  const Token copy = Token::Duplicate(process.Get(), Token::Purpose::Impersonate);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(Impersonate(copy.Get()));
  EXPECT_TRUE(Token::OfThread());
  // Without this the thread would go on impersonating in the tests that run after this one.
  RevertToSelf();
  EXPECT_FALSE(Token::OfThread());
  EXPECT_FALSE(Token::Duplicate(static_cast<TokenHandle>(0x7FFFFFFF), Token::Purpose::Impersonate));
}

}  // namespace
}  // namespace fenwock::platform
