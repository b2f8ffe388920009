#include <gtest/gtest.h>

#include <climits>

#include "Platform/Text.h"
#include "Utility/Format.h"

namespace fenwock {
namespace {

struct Case {
  WString actual;
  std::u16string_view expected;
};

// The rules of the Windows C library, whatever the system: %s is wide, %S narrow, l is 32 bits.
TEST(Format, FollowsTheWindowsRules) {
  enum class Code : uint32_t { Some = 0x1A4F2030 };
  const Case cases[] = {
      {Format(u"%s|%S|%ls|%hs", u"wide", "narrow", u"wide", "narrow"), u"wide|narrow|wide|narrow"},
      {Format(u"%S", "\xc3\xa4\xff"), u"\u00e4\xdcff"},  // UTF-8, and a stray byte kept
      {Format(u"%s %S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
       u"(null) (null)"},
      {Format(u"%ld %lx %lu", int32_t{-1}, uint32_t{0xFFFFFFFF}, int32_t{-1}),
       u"-1 ffffffff 4294967295"},
      {Format(u"%I64d %d", int64_t{1} << 40, 7), u"1099511627776 7"},
      {Format(u"%I64d|%lld|%I64x", INT64_MIN, -2LL, uint64_t{0x1234567890}),
       u"-9223372036854775808|-2|1234567890"},
      {Format(u"%.4hx %.4hx %hd", 0x12, 0x12345, 0x12345), u"0012 2345 9029"},
      {Format(u"%08X %-6d| %+d % d %#x %05d %.3d", 0xABC, 42, 5, 5, 255, -42, 7),
       u"00000ABC 42    | +5  5 0xff -0042 007"},
      {Format(u"%5s|%-5s|%.2s|%c%%", u"ab", u"ab", u"abcdef", u'Z'), u"   ab|ab   |ab|Z%"},
      {Format(u"%*d|%o", 4, 7, 8), u"   7|10"},
      {Format(u"error = 0x%x (%q)", Code::Some), u"error = 0x1a4f2030 (%q)"},
      {Format(u"%s/%S", WString(u"owned"), std::string("narrow")), u"owned/narrow"},
      {Format(u"%s", WStringView(u"view of more").substr(0, 4)), u"view"},
      {Format(u"tail %"), u"tail %"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << platform::ToUtf8(c.expected);
  }
}

// A width or precision from the format cannot make the text grow without bound.
TEST(Format, NeverGrowsBeyondItsLimitOfPadding) {
  EXPECT_EQ(Format(u"%999999999999d", 1).size(), 4096U);
  EXPECT_EQ(Format(u"%.999999999999d", 1).size(), 4096U);
  EXPECT_EQ(Format(u"%.*d", INT_MAX, 1).size(), 4096U);
  EXPECT_EQ(Format(u"%*d", INT_MAX, 1).size(), 4096U);
  EXPECT_EQ(Format(u"%*d|%.*d|", -3, 1, -1, 2), u"1  |2|");
}

}  // namespace
}  // namespace fenwock
