/*
 * Tests the bounded queue between threads and the cache that gathers writes for a sink. In the
 * queue tests one thread pushes while another pops or waits, and closing or discarding is what
 * releases the one that is blocked. In the cache tests the sink is a lambda that says how much it
 * took, so the test can make it fail and compare what arrived with what was sent.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Utility/WorkQueue.h"
#include "Utility/WriteCache.h"

namespace fenwock {
namespace {

TEST(WorkQueue, AWorkerSeesEveryItemInOrderAndIdleMeansDone) {
  // With room for two items, the hundred pushes below have to wait for the worker whenever it
  // falls behind.
  CWorkQueueT<int> queue(2);
  std::vector<int> seen;
  std::thread worker([&] {
    while (const std::optional<int> item = queue.Pop()) {
      seen.push_back(*item);
      // Comes after the item is stored: an item popped but not yet done keeps the queue from being
      // idle, and WaitUntilIdle then guards the read of seen.
      queue.Done();
    }
  });
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(queue.Push(i));
  queue.WaitUntilIdle();
  EXPECT_EQ(seen.size(), 100U);  // read here only because the worker is idle
  // Ends the worker's loop, as Pop then returns nothing; joining before this would wait forever.
  queue.Close();
  EXPECT_FALSE(queue.Push(100));
  worker.join();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
}

TEST(WorkQueue, DiscardDropsWhatIsPendingAndFreesAWaitingProducer) {
  CWorkQueueT<int> queue(1);
  ASSERT_TRUE(queue.Push(1));
  std::thread producer([&] { EXPECT_FALSE(queue.Push(2)); });  // waits: the queue is full
  // The producer may be waiting already or may arrive later; its push fails either way, since the
  // queue refuses items until Reopen.
  queue.Discard();
  producer.join();
  EXPECT_EQ(queue.Pop(), std::nullopt);

  queue.Reopen();
  EXPECT_TRUE(queue.Push(3));
  EXPECT_EQ(queue.Pop(), 3);
}

// A sink that fails once in the middle, after it took part of what it was given: the caller
// retries with what was not accepted, and the file gets every byte exactly once.
TEST(WriteCache, AFailedDrainLosesAndRepeatsNothing) {
  std::vector<uint8_t> file;
  int nCalls = 0;
  CWriteCache cache(0, [&](ConstBytes data, size_t& nTaken) {
    // The second call takes 10000 bytes and then fails; the others take what they are given.
    nTaken = ++nCalls == 2 ? 10000 : data.size();
    file.insert(file.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(nTaken));
    return nTaken == data.size() ? kOk : MakeResult(Kind::WriteFailed);
  });
  ASSERT_TRUE(cache.IsValid());

  // The odd length leaves a rest that does not fill the cache, which the last Drain has to bring
  // out.
  std::vector<uint8_t> data(3 * cache.Size() + 12345);
  // i * 13 alone repeats every 256 bytes; i / 4096 adds one per block, so a block lost, repeated
  // or swapped with its neighbour shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + i / 4096);
  ConstBytes rest = data;
  int nFailures = 0;
  while (!rest.empty()) {
    size_t nAccepted = 0;
    if (Failed(cache.Write(rest, nAccepted))) ++nFailures;
    // Goes on by what was accepted even after a failure; sending the whole rest again would repeat
    // bytes the cache already has.
    rest = rest.subspan(nAccepted);
  }
  ASSERT_EQ(cache.Drain(), kOk);
  EXPECT_EQ(nFailures, 1);
  EXPECT_EQ(cache.Pending(), 0U);
  EXPECT_EQ(file, data);
}

TEST(WriteCache, TheFreeEndIsCutToTheRoomThatTheFileHasLeft) {
  CWriteCache cache(0, [](ConstBytes data, size_t& nTaken) {
    nTaken = data.size();
    return kOk;
  });
  ASSERT_TRUE(cache.IsValid());
  const std::vector<uint8_t> pending(1000, 7);
  size_t nAccepted = 0;
  ASSERT_EQ(cache.Write(pending, nAccepted), kOk);
  const size_t nFree = cache.Size() - pending.size();
  ASSERT_EQ(cache.Free().size(), nFree);

  // Negative room counts as none, and room beyond the free end, such as nFree + 1, gives nFree.
  const struct {
    int64_t s64Room;
    size_t nExpected;
  } cases[] = {
      {-4096, 0},        {0, 0}, {1, 1}, {4096, 4096}, {static_cast<int64_t>(nFree) + 1, nFree},
      {INT64_MAX, nFree}};
  for (const auto& c : cases) {
    const Bytes free = cache.Free(c.s64Room);
    EXPECT_EQ(free.size(), c.nExpected) << c.s64Room;
    if (!free.empty()) {
      // The cut is made at the far end: the span still starts right behind the pending bytes.
      EXPECT_EQ(free.data(), cache.Free().data()) << c.s64Room;
    }
  }
}

}  // namespace
}  // namespace fenwock
