// A write that the system takes only in part, which a limit on the size of files brings about.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "Platform/File.h"
#include "support/Machine/Scratch.h"

namespace fenwock::platform {
namespace {

class FileSizeLimit {
 public:
  // Lowers just the soft limit and keeps the hard one, so that the destructor may raise it again
  // without privileges. SIGXFSZ is ignored because its default action would kill the test process;
  // ignored, the write fails with an error instead.
  explicit FileSizeLimit(rlim_t nBytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_saved);
    const rlimit limit{nBytes, m_saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

 private:
  rlimit m_saved{};
};

TEST(PosixFile, AWriteTakenInPartLeavesTheFileAsItWas) {
  const test::ScratchFolder scratch;
  File file = File::Open(scratch / u"f",
                         {.access = Access::ReadWrite, .disposition = Disposition::CreateAlways});
  ASSERT_TRUE(file);
  const std::vector<uint8_t> data(3000, 'x');
  ASSERT_TRUE(file.Write(ConstBytes(data).first(1000)));
  {
    // The file holds 1000 bytes, so of the next 3000 the system can take 1000 before the limit.
    const FileSizeLimit limit(2000);
    EXPECT_FALSE(file.Write(data));
    EXPECT_EQ(LastError(), Error::FileTooLarge);
  }
  // The part taken is gone again and the position is back at 1000, so the same write repeated
  // without the limit ends at 4000.
  EXPECT_EQ(file.Size(), 1000);
  EXPECT_EQ(file.Seek(0, SeekOrigin::Current), 1000);
  EXPECT_TRUE(file.Write(data));
  EXPECT_EQ(file.Size(), 4000);
}

}  // namespace
}  // namespace fenwock::platform
