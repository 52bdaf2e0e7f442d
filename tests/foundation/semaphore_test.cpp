// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Time for a blocked thread to have returned if it wrongly could.
constexpr auto Grace = 50ms;

TEST(Semaphore, SignalBeforeWaitReturnsAtOnce) {
  Semaphore::Binary event;
  event.Signal();
  event.Wait();  // would hang the test if the signal were lost
  SUCCEED();
}

// Whether a Wait on another thread stays blocked until Event is signalled, and then
// returns.
bool Blocks_Until_Signal(Semaphore::Binary& event) {
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    event.Wait();
    returned = true;
  });
  std::this_thread::sleep_for(Grace);
  const bool blocked = !returned;
  event.Signal();
  waiter.join();
  return blocked && returned;
}

TEST(Semaphore, WaitBlocksUntilAnotherThreadSignals) {
  Semaphore::Binary event;
  EXPECT_TRUE(Blocks_Until_Signal(event));
}

TEST(Semaphore, SignalsDoNotCount) {
  Semaphore::Binary event;
  event.Signal();
  event.Signal();
  event.Wait();
  EXPECT_TRUE(Blocks_Until_Signal(event));
}

// Two threads that each wait once on Event and then count themselves in Returned; the
// constructor gives them the time to start waiting.
struct Two_Waiters {
  Semaphore::Binary event;
  std::atomic<int> returned{0};
  std::thread first{[this] { Wait_And_Count(); }};
  std::thread second{[this] { Wait_And_Count(); }};

  Two_Waiters() { std::this_thread::sleep_for(Grace); }
  void Wait_And_Count() {
    event.Wait();
    ++returned;
  }
  void Join() {
    first.join();
    second.join();
  }
};

TEST(Semaphore, OneSignalReleasesOneWaiter) {
  Two_Waiters waiters;
  Semaphore::Binary& event = waiters.event;
  std::atomic<int>& returned = waiters.returned;
  event.Signal();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (returned == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  std::this_thread::sleep_for(Grace);
  EXPECT_EQ(returned, 1);
  event.Signal();
  waiters.Join();
  EXPECT_EQ(returned, 2);
}

TEST(Semaphore, EverySignalReleasesAWaitingThread) {
  // Two threads wait; two signals in quick succession release both, whether or not the
  // first one has run in between.
  Two_Waiters waiters;
  Semaphore::Binary& event = waiters.event;
  std::atomic<int>& returned = waiters.returned;
  event.Signal();
  event.Signal();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (returned < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(returned, 2);
  while (returned < 2) {  // a lost signal: release the one left behind
    event.Signal();
    std::this_thread::sleep_for(Grace);
  }
  waiters.Join();
}

TEST(Semaphore, WaitersAreServedInArrivalOrder) {
  Semaphore::Binary event;
  std::atomic<int> order{0};
  std::atomic<int> first_place{0};
  std::atomic<int> second_place{0};
  std::thread first([&] {
    event.Wait();
    first_place = ++order;
  });
  std::this_thread::sleep_for(Grace);  // the first is waiting before the second comes
  std::thread second([&] {
    event.Wait();
    second_place = ++order;
  });
  std::this_thread::sleep_for(Grace);
  event.Signal();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (first_place == 0 && second_place == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(first_place, 1);
  EXPECT_EQ(second_place, 0);
  event.Signal();
  first.join();
  second.join();
}

}  // namespace
