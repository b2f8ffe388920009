// The library's file kinds: what they read back, and how they behave when the disk is full.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <fstream>

#include "FileBackup/mod.Glemtor/FbFile.h"
#include "FileBackup/mod.Glemtor/FlFile.h"
#include "FileBackup/mod.Glemtor/StreamManagers.h"
#include "Platform/Console.h"
#include "Platform/Posix/Machine.h"
#include "support/Machine/Scratch.h"

namespace fenwock {
namespace {

using platform::posix::Operation;
using platform::posix::TheMachine;

class FileLayerTest : public ::testing::Test {
 protected:
  ~FileLayerTest() override { TheMachine() = {}; }

  WString PathOf(const char* szName) const {
    return platform::FromNativePath((std::filesystem::path(m_folder.Native()) / szName).string());
  }
  std::string Contents(const char* szName) const {
    std::ifstream stream(std::filesystem::path(m_folder.Native()) / szName, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
  }

  test::ScratchFolder m_folder;
};

std::vector<uint8_t> Pattern(size_t nSize, uint8_t nSeed) {
  std::vector<uint8_t> bytes(nSize);
  for (size_t i = 0; i < nSize; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + nSeed);
  return bytes;
}

// What succeeds leaves no line in the log, which is for failures.
TEST_F(FileLayerTest, MemoryFileReadsBackPagesThatWentToItsBackingFile) {
  TheMachine().executablePath = PathOf("host");
  CFbMemeryFile file(2);  // two pages resident, so the third pushes the first out
  ASSERT_EQ(file.Open(PathOf("backing"), FbOpenMode::OpenAlways), kOk);
  const std::vector<uint8_t> data = Pattern(5 * CFbMemeryFile::kPageSize + 100, 3);
  size_t nWritten = 0;
  ASSERT_EQ(file.Write(data, nWritten), kOk);
  EXPECT_EQ(file.GetSize(), static_cast<int64_t>(data.size()));

  // A rewrite inside a spilled page, then everything read back.
  const std::vector<uint8_t> patch = Pattern(3000, 9);
  ASSERT_EQ(file.SeekTo(CFbMemeryFile::kPageSize - 1000), kOk);
  ASSERT_EQ(file.Write(patch, nWritten), kOk);
  std::vector<uint8_t> expected = data;
  std::ranges::copy(patch, expected.begin() + CFbMemeryFile::kPageSize - 1000);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(file.ReadExactAt(0, back), kOk);
  EXPECT_TRUE(back == expected);

  int64_t s64Position = 0;
  EXPECT_EQ(KindOf(file.Seek(10, SeekOrigin::End, s64Position)), Kind::SeekFailed);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_folder.Native()) / "backing"));
  EXPECT_EQ(Contents("Wextal.log"), "");
}

// While the machine is short of memory a memory file takes no new page: it reuses the memory of the
// pages that it has, and without any writes straight to its backing file.
TEST_F(FileLayerTest, MemoryFileTakesNoPageWhileMemoryIsShort) {
  constexpr uint64_t kShort = CFbMemeryFile::kMinAvailableMemory;  // not above the minimum
  for (const bool bFirstPageResident : {false, true}) {
    SCOPED_TRACE(bFirstPageResident);
    TheMachine().availableMemory = bFirstPageResident ? uint64_t{1} << 40 : kShort;
    CFbMemeryFile file;
    ASSERT_EQ(file.Open(PathOf("backing"), FbOpenMode::OpenAlways), kOk);
    const std::vector<uint8_t> data = Pattern(3 * CFbMemeryFile::kPageSize + 100, 7);
    size_t nWritten = 0;
    ASSERT_EQ(file.Write(ConstBytes(data).first(100), nWritten), kOk);
    TheMachine().availableMemory = kShort;
    ASSERT_EQ(file.Write(ConstBytes(data).subspan(100), nWritten), kOk);

    // Only the page that was taken while memory was plenty is still in memory.
    const size_t nBacked = Contents("backing").size();
    EXPECT_EQ(nBacked, bFirstPageResident ? 3 * CFbMemeryFile::kPageSize : data.size());

    const std::vector<uint8_t> patch = Pattern(5000, 2);
    ASSERT_EQ(file.SeekTo(CFbMemeryFile::kPageSize - 2000), kOk);
    ASSERT_EQ(file.Write(patch, nWritten), kOk);
    std::vector<uint8_t> expected = data;
    std::ranges::copy(patch, expected.begin() + CFbMemeryFile::kPageSize - 2000);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(file.ReadExactAt(0, back), kOk);
    EXPECT_TRUE(back == expected);
    ASSERT_EQ(file.Close(), kOk);
  }
}

// The cache takes 4 MiB before it writes. A write of it that meets a full disk is retried with
// what the file did not take: where it went in pieces and the disk was full after the first of
// them, the retry goes on after that piece, so that no byte is written twice.
TEST_F(FileLayerTest, CachedFileStartsEmptyAndRetriesAfterAFullDisk) {
  using platform::Error;
  struct Case {
    const char* szLabel;
    std::vector<Error> writes;  // the answers to the system writes, in turn; then success
    uint32_t nRate;
    int nFailures;
  };
  const Case cases[] = {
      {"full twice", {Error::DiskFull, Error::DiskFull}, 0, 2},
      {"full after a piece", {Error::NoSystemResources, Error::Success, Error::DiskFull}, 0, 1},
      {"full after a piece, at a rate",
       {Error::NoSystemResources, Error::Success, Error::DiskFull},
       8 << 20,
       1},
  };
  const std::vector<uint8_t> data = Pattern(9 << 20, 1);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szLabel);
    {
      std::ofstream(std::filesystem::path(m_folder.Native()) / "block.M")
          << std::string(10000, 'x');  // a leftover
    }
    CRefHolder<CQxFileEx> file = CreateFbFile(FbFileKind::DiskCache, test.nRate);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->Open(PathOf("block.M"), FbOpenMode::OpenAlways), kOk);
    size_t nWrite = 0;
    TheMachine().faultHook = [&](Operation operation, const std::string&) {
      if (operation != Operation::Write) return Error::Success;
      return nWrite < test.writes.size() ? test.writes[nWrite++] : Error::Success;
    };
    ConstBytes rest = data;
    int nFailures = 0;
    while (!rest.empty()) {
      size_t nTaken = 0;
      const Result result = file->Write(rest, nTaken);
      rest = rest.subspan(nTaken);
      if (!Failed(result)) continue;
      EXPECT_EQ(KindOf(result), Kind::NoRoom);
      ASSERT_LT(++nFailures, 5);
    }
    EXPECT_EQ(nFailures, test.nFailures);
    ASSERT_EQ(file->Flush(), kOk);
    EXPECT_EQ(file->GetSize(), static_cast<int64_t>(data.size()));
    ASSERT_EQ(file->Close(), kOk);
    TheMachine().faultHook = {};
    EXPECT_EQ(Contents("block.M").size(), data.size());
    EXPECT_TRUE(Contents("block.M") == std::string(data.begin(), data.end()));
  }
}

// A write that the system lacks the resources for goes again in 8 KiB pieces. When a piece fails
// too, the pieces before it stay written and counted, and its own error decides the kind.
TEST_F(FileLayerTest, AWriteThatLacksResourcesGoesInPieces) {
  using platform::Error;
  struct Case {
    const char* szName;
    std::vector<Error> writes;  // the answers to the system writes, in turn; then success
    Kind kind;
    size_t nWritten;
  };
  const size_t nSize = 3 * 8192 + 100;
  const Case cases[] = {
      {"pieces", {Error::NoSystemResources}, Kind::None, nSize},
      {"full", {Error::NoSystemResources, Error::Success, Error::DiskFull}, Kind::NoRoom, 8192},
      {"last",
       {Error::NoSystemResources, {}, {}, {}, Error::IoDevice},
       Kind::WriteFailed,
       3 * 8192},
      {"other", {Error::IoDevice}, Kind::WriteFailed, 0},
  };
  const std::vector<uint8_t> data = Pattern(nSize, 5);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.szName);
    CQxFlFile file;
    ASSERT_EQ(file.Open(PathOf(test.szName), FbOpenMode::OpenAlways, false, false), kOk);
    size_t nWrite = 0;
    TheMachine().faultHook = [&](Operation operation, const std::string&) {
      if (operation != Operation::Write) return Error::Success;
      return nWrite < test.writes.size() ? test.writes[nWrite++] : Error::Success;
    };
    size_t nWritten = 1;
    EXPECT_EQ(KindOf(file.Write(data, nWritten)), test.kind);
    EXPECT_EQ(nWritten, test.nWritten);

    // What is left goes on where the failure stopped.
    TheMachine().faultHook = {};
    if (nWritten < data.size()) {
      size_t nRest = 0;
      ASSERT_EQ(file.Write(ConstBytes(data).subspan(nWritten), nRest), kOk);
    }
    ASSERT_EQ(file.Close(), kOk);
    EXPECT_TRUE(Contents(test.szName) == std::string(data.begin(), data.end()));
  }
}

TEST_F(FileLayerTest, AFailedFlushIsAFailure) {
  CRefHolder<CQxFileEx> file = CreateFbFile(FbFileKind::Disk);
  ASSERT_EQ(file->Open(PathOf("journal"), FbOpenMode::OpenAlways), kOk);
  ASSERT_EQ(file->WriteAll(Pattern(100, 0)), kOk);
  TheMachine().faultHook = [](Operation operation, const std::string&) {
    return operation == Operation::Flush ? platform::Error::IoDevice : platform::Error::Success;
  };
  EXPECT_TRUE(Failed(file->Flush()));
}

TEST_F(FileLayerTest, CloudPathsReachTheCloudStorage) {
  setenv("FENWOCK_CLOUD_ROOT", std::filesystem::path(m_folder.Native()).c_str(), 1);
  CRefHolder<CQxFileEx> file = CreateFbFile(FbFileKind::Disk);
  ASSERT_EQ(file->Open(u"cLOUD\\stored.bin", FbOpenMode::OpenAlways), kOk);
  const std::vector<uint8_t> data = Pattern(5000, 4);
  ASSERT_EQ(file->WriteAll(data), kOk);
  ASSERT_EQ(file->Flush(), kOk);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(file->ReadExactAt(0, back), kOk);
  EXPECT_TRUE(back == data);
  ASSERT_EQ(file->Close(), kOk);
  unsetenv("FENWOCK_CLOUD_ROOT");
  EXPECT_TRUE(Contents("stored.bin") == std::string(data.begin(), data.end()));
}

TEST_F(FileLayerTest, KindsMakeTheirFilesAndUnknownKindsNone) {
  EXPECT_FALSE(CreateFbFile(static_cast<FbFileKind>(3)));
  EXPECT_FALSE(CreateFbFile(static_cast<FbFileKind>(7)));
  EXPECT_NE(dynamic_cast<CDiskFile*>(CreateFbFile(FbFileKind::Disk).Get()), nullptr);
  CRefHolder<CQxFileEx> plain = CreateFbFile(FbFileKind::DiskCache);
  EXPECT_NE(dynamic_cast<CDiskCacheWAFile*>(plain.Get()), nullptr);
  EXPECT_EQ(dynamic_cast<CNetDiskCacheWAFile*>(plain.Get()), nullptr);
  EXPECT_NE(dynamic_cast<CNetDiskCacheWAFile*>(CreateFbFile(FbFileKind::DiskCache, 8192).Get()),
            nullptr);
  EXPECT_NE(dynamic_cast<CFbMemeryFile*>(CreateFbFile(FbFileKind::Memory).Get()), nullptr);
}

TEST_F(FileLayerTest, AWorkFileWithoutAFileRefusesEveryOperation) {
  CDataIdxChkMgrEx work;
  std::array<uint8_t, 8> bytes{};
  size_t nDone = 0;
  int64_t s64At = 0;
  EXPECT_EQ(KindOf(work.Read(bytes, nDone)), Kind::General);
  EXPECT_EQ(KindOf(work.ReadAt(0, bytes, nDone)), Kind::General);
  EXPECT_EQ(KindOf(work.Write(bytes, nDone)), Kind::General);
  EXPECT_EQ(KindOf(work.Seek(0, SeekOrigin::Begin, s64At)), Kind::General);
  EXPECT_EQ(KindOf(work.Flush()), Kind::General);
  EXPECT_EQ(KindOf(work.SetEndOfFile()), Kind::General);
  EXPECT_EQ(work.GetSize(), -1);
  EXPECT_EQ(KindOf(work.OpenRead(u"")), Kind::InvalidArgument);
}

}  // namespace
}  // namespace fenwock
