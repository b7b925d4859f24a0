// The session lock admits readers and writers in the order they asked.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "state/fair_shared_mutex.h"

namespace brovask {
namespace {

void wait_for_waiters(FairSharedMutex& lock, std::uint64_t n) {
  while (lock.waiting() < n) std::this_thread::yield();
}

TEST(FairSharedMutex, WaitingWriterHoldsBackLaterReaders) {
  FairSharedMutex lock;
  std::vector<int> order;
  std::mutex order_mutex;
  auto note = [&](int who) {
    std::lock_guard guard(order_mutex);
    order.push_back(who);
  };

  lock.lock_shared();  // a long reader, like a running tenant switch
  std::thread writer([&] {
    std::unique_lock hold(lock);
    note(1);
  });
  wait_for_waiters(lock, 1);
  std::atomic<bool> reader_done = false;
  std::thread reader([&] {
    std::shared_lock hold(lock);
    note(2);
    reader_done = true;
  });
  wait_for_waiters(lock, 2);
  // Both queued: the later reader may not pass the waiting writer.
  EXPECT_FALSE(reader_done);
  EXPECT_FALSE(lock.try_lock_shared());
  lock.unlock_shared();
  writer.join();
  reader.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(FairSharedMutex, ReadersShareAndWritersExclude) {
  FairSharedMutex lock;
  lock.lock_shared();
  EXPECT_TRUE(lock.try_lock_shared());
  EXPECT_FALSE(lock.try_lock());
  lock.unlock_shared();
  lock.unlock_shared();
  EXPECT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock_shared());
  lock.unlock();

  // Many threads counting under the writer's lock lose no update.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (i % 4 == 0) {
          std::shared_lock read(lock);
          (void)counter;
        } else {
          std::unique_lock write(lock);
          ++counter;
        }
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 8 * 750);
}

}  // namespace
}  // namespace brovask
