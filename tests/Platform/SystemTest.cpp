/*
 * Tests environment variables, profile files, text conversion and the named mutex. The first three
 * are round trips or lookups with known answers; the mutex test has threads compete and records
 * how many were ever inside at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Platform/System.h"
#include "Platform/Text.h"
#include "support/Machine/Scratch.h"

namespace fenwock::platform {
namespace {

TEST(Environment, SetReadAndRemove) {
  SetEnvironment(u"FENWOCK_TEST_VARIABLE", u"v\u00e4lue");
  EXPECT_EQ(GetEnvironment(u"FENWOCK_TEST_VARIABLE"), u"v\u00e4lue");
  SetEnvironment(u"FENWOCK_TEST_VARIABLE", u"");
  EXPECT_FALSE(GetEnvironment(u"FENWOCK_TEST_VARIABLE"));
}

TEST(Profiles, ReadUtf8AndUtf16FilesAlike) {
  const test::ScratchFolder scratch;
  // The same key under [Other] must not be taken. Blanks around section, key and value, the quotes
  // and the case of the names must not matter.
  const std::string text =
      "; comment\r\n[Other]\r\nKey=wrong\r\n[ fenwock ]\r\n key = \"quoted value\" \r\n"
      "Number=0x1F\r\nDecimal=-12\r\n";
  test::WriteTextFile(scratch / u"utf8.ini", text);
  // The little-endian byte order mark, then a zero byte after each character, which is UTF-16 for
  // ASCII text.
  std::string wide = "\xFF\xFE";
  for (const char c : text) wide += {c, '\0'};
  test::WriteTextFile(scratch / u"utf16.ini", wide);

  for (const WString& file : {scratch / u"utf8.ini", scratch / u"utf16.ini"}) {
    EXPECT_EQ(ReadProfileString(u"Fenwock", u"KEY", u"-", 100, file), u"quoted value");
    // The size counts the terminator: 7 leaves room for the six letters of "quoted".
    EXPECT_EQ(ReadProfileString(u"Fenwock", u"Key", u"-", 7, file), u"quoted");
    EXPECT_EQ(ReadProfileString(u"Fenwock", u"Missing", u"fallback", 100, file), u"fallback");
    EXPECT_EQ(ReadProfileInt(u"Fenwock", u"Number", 0, file), 31);
    EXPECT_EQ(ReadProfileInt(u"Fenwock", u"Decimal", 0, file), -12);
  }
  EXPECT_EQ(ReadProfileString(u"Fenwock", u"Key", u"fallback", 100, scratch / u"none.ini"),
            u"fallback");
  EXPECT_EQ(ReadProfileInt(u"Fenwock", u"Key", 5, scratch / u"none.ini"), 5);
}

TEST(Text, AnyBytesSurviveTheWayThroughWideText) {
  // Besides valid UTF-8 there are stray bytes, a sequence cut short, an encoded surrogate and an
  // overlong form; each must come back byte for byte.
  const std::string cases[] = {"plain",        "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80",
                               "\xff\xfe\x80", "\xc3",
                               "\xed\xa0\x80", "\xc0\xaf"};
  for (const std::string& bytes : cases) EXPECT_EQ(ToUtf8(FromUtf8(bytes)), bytes);
  EXPECT_EQ(FromUtf8("\xf0\x9f\x98\x80"), u"\U0001F600");
  EXPECT_TRUE(EqualsNoCase(u"QX.Track", u"qx.TRACK"));
  EXPECT_FALSE(EqualsNoCase(u"\u00c4", u"\u00e4"));  // only ASCII letters fold
}

// Atomic counters, since the exclusion may come from outside the process, where no race detector
// sees it.
TEST(NamedMutex, ExcludesAllWhoShareItsName) {
  std::atomic<int> nInside = 0;
  std::atomic<int> nMostInside = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      // Each thread makes its own object, so nothing but the name joins them.
      NamedMutex mutex(u"fenwock-test-mutex");
      for (int n = 0; n < 200; ++n) {
        const std::scoped_lock lock(mutex);
        const int nNow = ++nInside;
        // Invites another thread in while this one is counted, so that a lock that fails to
        // exclude shows.
        std::this_thread::yield();
        // A failed exchange loads the current maximum into nMost, so the loop ends once the stored
        // value is at least nNow.
        for (int nMost = nMostInside; nNow > nMost;) nMostInside.compare_exchange_weak(nMost, nNow);
        --nInside;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(nMostInside, 1);
}

}  // namespace
}  // namespace fenwock::platform
