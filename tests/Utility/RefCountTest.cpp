/*
 * Reads object lifetimes from a caller's integer that each counted object raises when built and
 * lowers when destroyed, so the integer must outlive the objects. The tests copy, assign and
 * release holders on one thread and on eight, then check how events let waiters through in both
 * reset modes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Utility/Locks.h"
#include "Utility/RefCount.h"

namespace fenwock {
namespace {

class CCounted : public CRefCount {
 public:
  explicit CCounted(int& nAlive) : m_nAlive(nAlive) { ++m_nAlive; }
  ~CCounted() override { --m_nAlive; }

 private:
  int& m_nAlive;
};

TEST(RefCount, AnObjectDiesWithTheLastHolderThatTookIt) {
  int nAlive = 0;
  {
    CRefHolder<CCounted> first(new CCounted(nAlive));
    CRefHolder<CCounted> second = first;
    first.Release();
    EXPECT_EQ(nAlive, 1);
    first.Release();  // an empty holder has nothing to give back
    EXPECT_EQ(nAlive, 1);

    // The count must not touch zero on the way through any of these, or the object would be
    // destroyed while a holder still points to it.
    second = second;
    CRefHolder<CCounted> third = second;
    second = third;  // the same object: nothing changes
    second.Reset(second.Get());
    third.Release();
    EXPECT_EQ(nAlive, 1);
  }
  EXPECT_EQ(nAlive, 0);

  CRefHolder<CCounted> holder(new CCounted(nAlive));
  holder.Reset(new CCounted(nAlive));
  EXPECT_EQ(nAlive, 1);
  holder = CRefHolder<CCounted>();
  EXPECT_EQ(nAlive, 0);
}

TEST(RefCount, HoldersOnManyThreadsCountEachReference) {
  int nAlive = 0;
  CRefHolder<CCounted> holder(new CCounted(nAlive));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([copy = holder]() mutable {
      // The threads change only the reference count. nAlive is a plain int and stays untouched
      // until the joins are done, provided no count is lost.
      for (int n = 0; n < 10000; ++n) CRefHolder<CCounted> another = copy;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(nAlive, 1);
  holder.Release();
  EXPECT_EQ(nAlive, 0);
}

TEST(Events, AnAutoResetEventLetsOneWaiterThrough) {
  CEvent automatic(true);
  automatic.Set();
  EXPECT_TRUE(automatic.WaitFor(std::chrono::milliseconds(0)));
  EXPECT_FALSE(automatic.WaitFor(std::chrono::milliseconds(0)));

  CEvent manual(false);
  manual.Set();
  EXPECT_TRUE(manual.WaitFor(std::chrono::milliseconds(0)));
  EXPECT_TRUE(manual.WaitFor(std::chrono::milliseconds(0)));
  manual.Reset();
  EXPECT_FALSE(manual.WaitFor(std::chrono::milliseconds(0)));

  // The waits above used up the first signal, so Wait returns only because of this Set, whichever
  // of the two runs first.
  std::thread setter([&] { automatic.Set(); });
  automatic.Wait();
  setter.join();
}

}  // namespace
}  // namespace fenwock
