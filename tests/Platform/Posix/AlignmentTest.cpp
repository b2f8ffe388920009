// Windows takes a transfer of an unbuffered file only when its buffer, length and offset are
// aligned, and Wine does not check: here the backend checks when a test asks it to.
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/File.h"
#include "Platform/System.h"
#include "support/Machine/MachineScope.h"
#include "support/Machine/Scratch.h"

namespace fenwock::platform {
namespace {

TEST(PosixFile, UnbufferedTransfersMustBeAlignedWhenTestsAskForIt) {
  const test::MachineScope machine;
  machine->bEnforceAlignment = true;
  const test::ScratchFolder scratch;
  const PageBuffer pages = PageBuffer::Allocate(3 * kUnbufferedAlignment);
  ASSERT_TRUE(pages);
  const Bytes block = pages.Span().first(kUnbufferedAlignment);
  std::memset(block.data(), 'a', block.size());

  File file = File::Open(
      scratch / u"f",
      {.access = Access::ReadWrite, .disposition = Disposition::CreateAlways, .bUnbuffered = true});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file.Write(block));

  const Bytes shifted = pages.Span().subspan(1, kUnbufferedAlignment);
  for (const ConstBytes data : {ConstBytes(block.first(100)), ConstBytes(shifted)}) {
    EXPECT_FALSE(file.Write(data));
    EXPECT_EQ(LastError(), Error::InvalidParameter);
  }
  EXPECT_EQ(file.Seek(100), 100);
  EXPECT_FALSE(file.Write(block));
  EXPECT_EQ(LastError(), Error::InvalidParameter);
  EXPECT_EQ(file.Size(), static_cast<int64_t>(kUnbufferedAlignment));

  EXPECT_FALSE(file.ReadAt(0, block.first(100)));
  EXPECT_FALSE(file.ReadAt(0, shifted));
  EXPECT_FALSE(file.ReadAt(100, block));
  EXPECT_EQ(LastError(), Error::InvalidParameter);
  // An aligned read may still end short, at the end of the file.
  EXPECT_EQ(file.ReadAt(0, pages.Span().first(2 * kUnbufferedAlignment)), kUnbufferedAlignment);

  File buffered = File::Open(scratch / u"g",
                             {.access = Access::Write, .disposition = Disposition::CreateAlways});
  EXPECT_TRUE(buffered.Write(shifted.first(100)));
}

}  // namespace
}  // namespace fenwock::platform
