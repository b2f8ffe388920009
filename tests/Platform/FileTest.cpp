#include <gtest/gtest.h>

#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "support/Machine/Scratch.h"

namespace fenwock::platform {
namespace {

using test::ReadTextFile;
using test::WriteTextFile;

ConstBytes BytesOfText(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

const OpenOptions kWriting = {.access = Access::ReadWrite, .disposition = Disposition::OpenAlways};

TEST(File, ReadsWritesSeeksAndCuts) {
  const test::ScratchFolder scratch;
  File file = File::Open(scratch / u"f", kWriting);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file.Write(BytesOfText("hello world")));
  EXPECT_EQ(file.Size(), 11);
  EXPECT_EQ(file.Seek(-5, SeekOrigin::End), 6);
  ASSERT_TRUE(file.Write(BytesOfText("there")));
  EXPECT_EQ(file.Seek(0, SeekOrigin::Current), 11);

  std::array<uint8_t, 16> buffer{};
  EXPECT_EQ(file.ReadAt(0, buffer), 11U);  // short only at the end
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 11), "hello there");
  EXPECT_EQ(file.Seek(5), 5);
  ASSERT_TRUE(file.SetEnd());
  EXPECT_EQ(file.Size(), 5);
  EXPECT_EQ(file.ReadAt(100, buffer), 0U);

  // Beyond the end a write leaves a hole of zeros.
  EXPECT_EQ(file.Seek(8), 8);
  ASSERT_TRUE(file.Write(BytesOfText("!")));
  ASSERT_TRUE(file.Flush());
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadTextFile(scratch / u"f"), std::string("hello\0\0\0!", 9));
}

TEST(File, DispositionsAndTheirErrors) {
  const test::ScratchFolder scratch;
  WriteTextFile(scratch / u"f", "old");

  EXPECT_TRUE(File::Open(scratch / u"f", kWriting));
  EXPECT_EQ(ReadTextFile(scratch / u"f"), "old");
  EXPECT_TRUE(File::Open(scratch / u"f",
                         {.access = Access::Write, .disposition = Disposition::CreateAlways}));
  EXPECT_EQ(ReadTextFile(scratch / u"f"), "");

  const std::pair<WString, Error> failures[] = {
      {scratch / u"missing", Error::FileNotFound},
      {scratch / uR"(no\such)", Error::PathNotFound},
      {scratch.Path(), Error::AccessDenied},  // a folder
      {u"Q:\\f", Error::PathNotFound},        // no such drive
      {uR"(\\no-server\share\f)", Error::BadNetPath},
  };
  for (const auto& [path, error] : failures) {
    EXPECT_FALSE(File::Open(path, {}));
    const Error got = LastError();
    if (test::UnderWine() && (path.starts_with(u"Q:") || path.starts_with(uR"(\\)"))) {
      EXPECT_TRUE(IsMissing(got)) << ToUtf8(path);
    } else {
      EXPECT_EQ(got, error) << ToUtf8(path);
    }
  }
}

TEST(File, ReadOnlyFilesCannotBeWrittenOrDeleted) {
  const test::ScratchFolder scratch;
  WriteTextFile(scratch / u"f", "x");
  ASSERT_TRUE(SetAttributes(scratch / u"f", kAttributeReadOnly));
  // Windows may add attributes of its own, such as "archive".
  EXPECT_TRUE(GetAttributes(scratch / u"f").value_or(0) & kAttributeReadOnly);

  if (!test::UnderWine()) {
    EXPECT_FALSE(File::Open(scratch / u"f", kWriting));
    EXPECT_EQ(LastError(), Error::AccessDenied);
  }
  EXPECT_FALSE(RemoveFile(scratch / u"f"));
  EXPECT_EQ(LastError(), Error::AccessDenied);
  EXPECT_TRUE(File::Open(scratch / u"f", {}));

  ASSERT_TRUE(SetAttributes(scratch / u"f", kAttributeNormal));
  EXPECT_FALSE(GetAttributes(scratch / u"f").value_or(kAttributeReadOnly) & kAttributeReadOnly);
  EXPECT_TRUE(RemoveFile(scratch / u"f"));
}

TEST(File, SharingModesAreHonouredAndOpenFilesStayPut) {
  const test::ScratchFolder scratch;
  WriteTextFile(scratch / u"f", "x");
  const File reader = File::Open(scratch / u"f", {.share = Share::Read});
  ASSERT_TRUE(reader);

  EXPECT_TRUE(File::Open(scratch / u"f", {.share = Share::ReadWrite}));
  EXPECT_FALSE(File::Open(scratch / u"f", {.access = Access::Write, .share = Share::ReadWrite}));
  EXPECT_EQ(LastError(), Error::SharingViolation);
  EXPECT_FALSE(File::Open(scratch / u"f", {.share = Share::None}));
  EXPECT_EQ(LastError(), Error::SharingViolation);

  EXPECT_FALSE(RemoveFile(scratch / u"f"));
  EXPECT_EQ(LastError(), Error::SharingViolation);
  EXPECT_FALSE(Move(scratch / u"f", scratch / u"g", Replace::No));
  EXPECT_EQ(LastError(), Error::SharingViolation);
}

// Another open of the file, in this process too, is refused at once while the lock is held.
TEST(File, AFirstByteLockIsExclusiveAmongOpensAndEndsWithTheClose) {
  const test::ScratchFolder scratch;
  const OpenOptions options = {.access = Access::ReadWrite,
                               .share = Share::ReadWrite,
                               .disposition = Disposition::OpenAlways};
  File first = File::Open(scratch / u"lock", options);
  File second = File::Open(scratch / u"lock", options);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first.TryLockFirstByte());
  EXPECT_FALSE(second.TryLockFirstByte());
  EXPECT_EQ(LastError(), Error::LockViolation);
  ASSERT_TRUE(first.Close());
  EXPECT_TRUE(second.TryLockFirstByte());
}

TEST(File, KnowsWhetherAPathStillNamesItAndDeletesItselfOnClosing) {
  const test::ScratchFolder scratch;
  WriteTextFile(scratch / u"other", "x");
  File file = File::Open(scratch / u"lock", kWriting);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file.IsNamedBy(scratch / u"lock"));
  EXPECT_FALSE(file.IsNamedBy(scratch / u"other"));
  EXPECT_FALSE(file.IsNamedBy(scratch / u"missing"));
  EXPECT_EQ(LastError(), Error::FileNotFound);

  ASSERT_TRUE(file.CloseAndDelete());
  EXPECT_FALSE(file);
  EXPECT_FALSE(Exists(scratch / u"lock"));
  EXPECT_FALSE(file.CloseAndDelete());
  EXPECT_EQ(LastError(), Error::InvalidHandle);
}

// A create-new claims a name in one step: it fails on a file that is there, whoever made it, and
// leaves that file alone. A file's identity tells it from any other file under its name, and stays
// with it when it moves.
TEST(File, ACreateNewClaimsOnlyAFreeNameAndAFileKeepsItsIdentity) {
  const test::ScratchFolder scratch;
  WriteTextFile(scratch / u"taken", "the user's own");
  const OpenOptions createNew = {.access = Access::ReadWrite,
                                 .disposition = Disposition::CreateNew};
  File claimed = File::Open(scratch / u"claimed", createNew);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed.Size(), 0);
  for (const WString& path : {scratch / u"taken", scratch / u"claimed"}) {
    EXPECT_FALSE(File::Open(path, createNew)) << ToUtf8(path);
    EXPECT_EQ(LastError(), Error::FileExists) << ToUtf8(path);
  }
  EXPECT_EQ(ReadTextFile(scratch / u"taken"), "the user's own");

  const std::optional<FileIdentity> identity = claimed.Identity();
  ASSERT_TRUE(identity);
  ASSERT_TRUE(claimed.Close());
  const auto identityAt = [](const WString& path) {
    const File file = File::Open(path, {.share = Share::ReadWrite});
    return file ? file.Identity() : std::nullopt;
  };
  EXPECT_EQ(identityAt(scratch / u"claimed"), identity);
  EXPECT_NE(identityAt(scratch / u"taken"), identity);
  ASSERT_TRUE(Move(scratch / u"claimed", scratch / u"moved", Replace::No));
  WriteTextFile(scratch / u"claimed", "another");
  EXPECT_EQ(identityAt(scratch / u"moved"), identity);
  EXPECT_NE(identityAt(scratch / u"claimed"), identity);

  EXPECT_FALSE(File().Identity());
  EXPECT_EQ(LastError(), Error::InvalidHandle);
  EXPECT_FALSE(File().ChangeTime());
  EXPECT_EQ(LastError(), Error::InvalidHandle);
}

// No call sets a file's change time, so a copy of a file that was made after it has a later one,
// whatever identity the system gives the copy; reading the file leaves it.
TEST(File, ACopyHasALaterChangeTime) {
  const test::ScratchFolder scratch;
  WriteTextFile(scratch / u"original", "bytes");
  const auto changeAt = [](const WString& path) {
    File file = File::Open(path, {.share = Share::ReadWrite});
    std::array<uint8_t, 8> buffer{};
    EXPECT_TRUE(file.Read(buffer));
    return file ? file.ChangeTime() : std::nullopt;
  };
  const std::optional<uint64_t> original = changeAt(scratch / u"original");
  ASSERT_TRUE(original);
  EXPECT_EQ(changeAt(scratch / u"original"), original);
  // Beyond the clock's step on any system.
  SleepMs(20);
  WriteTextFile(scratch / u"copy", ReadTextFile(scratch / u"original"));
  {
    // As a copy that keeps the original's times.
    File copy = File::Open(scratch / u"copy", {.access = Access::ReadWrite});
    const std::optional<FileTimes> times = File::Open(scratch / u"original", {}).GetTimes();
    ASSERT_TRUE(copy && times && copy.SetTimes(*times));
  }
  const std::optional<uint64_t> copy = changeAt(scratch / u"copy");
  ASSERT_TRUE(copy);
  EXPECT_GT(*copy, *original);
}

TEST(File, ATemporaryFileIsGoneOnceClosed) {
  const test::ScratchFolder scratch;
  File file = File::Open(
      scratch / u"t",
      {.access = Access::ReadWrite, .disposition = Disposition::CreateAlways, .bTemporary = true});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file.Write(BytesOfText("scratch")));
  EXPECT_TRUE(Exists(scratch / u"t"));
  ASSERT_TRUE(file.Close());
  EXPECT_FALSE(Exists(scratch / u"t"));
}

TEST(File, AClosedFileRefusesEveryCall) {
  File file;
  std::array<uint8_t, 1> buffer{};
  EXPECT_FALSE(file.Read(buffer));
  EXPECT_EQ(LastError(), Error::InvalidHandle);
  EXPECT_FALSE(file.Write(buffer));
  EXPECT_FALSE(file.Seek(0));
  EXPECT_FALSE(file.Size());
  EXPECT_FALSE(file.Flush());
  EXPECT_EQ(LastError(), Error::InvalidHandle);
  EXPECT_TRUE(file.Close());
}

TEST(File, TimesCanBeSetAndReadBack) {
  const test::ScratchFolder scratch;
  File file = File::Open(scratch / u"f", kWriting);
  ASSERT_TRUE(file);
  constexpr uint64_t k2020 = 132223104000000000;  // 1 January 2020 in 100 ns since 1601
  ASSERT_TRUE(file.SetTimes({k2020, k2020 + 10'000'000, k2020 + 20'000'000}));
  const std::optional<FileTimes> times = file.GetTimes();
  ASSERT_TRUE(times);
  EXPECT_EQ(times->u64LastWrite, k2020 + 20'000'000);
  EXPECT_EQ(times->u64LastAccess, k2020 + 10'000'000);
}

}  // namespace
}  // namespace fenwock::platform
