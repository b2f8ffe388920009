// A hint that a range will be read soon makes the system read it into its cache, unasked.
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

// How many of the file's pages are in the system's cache.
size_t CachedPages(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  void* pMap = mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (pMap == MAP_FAILED) return 0;
  const auto nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(kSize / nPage);
  size_t nCached = 0;
  if (mincore(pMap, kSize, resident.data()) == 0) {
    for (const unsigned char c : resident) nCached += c & 1;
  }
  munmap(pMap, kSize);
  return nCached;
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
  // Written back, the pages may be dropped; a file system that keeps them cannot show the hint.
  const int fd = open(native.c_str(), O_RDONLY);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
  if (CachedPages(native) != 0) GTEST_SKIP() << "the cache keeps the file's pages";

  File file = File::Open(scratch / u"f", {.access = Access::Read, .bSequential = true});
  ASSERT_TRUE(file);
  const auto nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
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

}  // namespace
}  // namespace fenwock::platform
