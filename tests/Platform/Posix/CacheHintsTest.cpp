// What the files tell the system's cache: a hint that a range will be read soon makes the system
// read it, unasked; a file written from front to back leaves what it wrote long before out of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Platform/File.h"
#include "support/Machine/Scratch.h"

namespace fenwock::platform {
namespace {

constexpr size_t kSize = size_t{8} << 20;
constexpr size_t kMiB = size_t{1} << 20;

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// How many pages of the file's range are in the system's cache.
size_t CachedPages(const std::string& path, size_t nOffset = 0, size_t nLength = kSize) {
  const int fd = open(path.c_str(), O_RDONLY);
  void* pMap = mmap(nullptr, nLength, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(nOffset));
  close(fd);
  if (pMap == MAP_FAILED) return 0;
  std::vector<unsigned char> resident(nLength / PageSize());
  size_t nCached = 0;
  if (mincore(pMap, nLength, resident.data()) == 0) {
    for (const unsigned char c : resident) nCached += c & 1;
  }
  munmap(pMap, nLength);
  return nCached;
}

// Drops the written-back file's pages from the cache; false on a file system that keeps them,
// where no hint can show.
bool DropFromTheCache(const std::string& path, size_t nLength) {
  const int fd = open(path.c_str(), O_RDONLY);
  fsync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
  return CachedPages(path, 0, nLength) == 0;
}

TEST(PosixFile, AHintToReadFillsTheCacheAhead) {
  const test::ScratchFolder scratch;
  const std::string native = scratch.Native(u"f");
  {
    File file = File::Open(scratch / u"f",
                           {.access = Access::ReadWrite, .disposition = Disposition::CreateAlways});
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.Write(std::vector<uint8_t>(kSize, 'x')));
    ASSERT_TRUE(file.Flush());
  }
  if (!DropFromTheCache(native, kSize)) GTEST_SKIP() << "the cache keeps the file's pages";

  File file = File::Open(scratch / u"f", {.access = Access::Read, .bSequential = true});
  ASSERT_TRUE(file);
  const size_t nPage = PageSize();
  file.WillRead(int64_t{1} << 20, int64_t{2} << 20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (CachedPages(native) < (size_t{2} << 20) / nPage &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(CachedPages(native), (size_t{2} << 20) / nPage);
  // What was not asked for stays out, but for the system's own read-ahead around it.
  EXPECT_LT(CachedPages(native), kSize / nPage / 2);
}

// A merge writes a new image of many GiB once and does not read it again; left in the cache, it
// would push out what the system holds for others. What was written back may go; what was written
// last stays, as its write-back may still be running. What the file held before it was written
// from the middle on stays too.
TEST(PosixFile, AFileWrittenFromFrontToBackLeavesWhatItWroteLongBeforeOutOfTheCache) {
  const test::ScratchFolder scratch;
  const std::string native = scratch.Native(u"f");
  const std::vector<uint8_t> piece(kMiB, 'y');
  const auto write = [&](File& file, size_t nPieces) {
    for (size_t i = 0; i < nPieces; ++i) {
      ASSERT_TRUE(file.Write(piece));
      // Time for the write-back of what came before.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  {
    File file = File::Open(scratch / u"f",
                           {.access = Access::ReadWrite, .disposition = Disposition::CreateAlways});
    ASSERT_TRUE(file);
    write(file, 8);
  }
  if (!DropFromTheCache(native, 8 * kMiB)) GTEST_SKIP() << "the cache keeps the file's pages";
  std::vector<uint8_t> held(8 * kMiB);
  {
    File file = File::Open(scratch / u"f", {.access = Access::ReadWrite});
    ASSERT_TRUE(file);
    ASSERT_EQ(file.ReadAt(0, held), held.size());
    ASSERT_GT(CachedPages(native, 0, 8 * kMiB), 8 * kMiB / PageSize() / 8 * 7);
    ASSERT_EQ(file.Seek(int64_t{8} << 20), int64_t{8} << 20);
    write(file, 40);

    // The system may drop a page or two of its own accord.
    EXPECT_GT(CachedPages(native, 0, 8 * kMiB), 8 * kMiB / PageSize() / 4 * 3)
        << "what it held before";
    EXPECT_LT(CachedPages(native, 8 * kMiB, 16 * kMiB), 16 * kMiB / PageSize() / 4)
        << "what it wrote first";
    EXPECT_GT(CachedPages(native, 44 * kMiB, 4 * kMiB), 0U) << "what it wrote last";
  }
}

}  // namespace
}  // namespace fenwock::platform
