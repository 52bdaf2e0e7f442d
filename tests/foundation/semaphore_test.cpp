// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/semaphore.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Time for a blocked thread to have returned if it wrongly could.
constexpr auto Grace = 50ms;

// A thread of this process as the kernel sees it: its id, set by the thread itself.
struct Task {
  std::atomic<pid_t> id{0};
  void Enter() { id = static_cast<pid_t>(::syscall(SYS_gettid)); }
  // 'S' while the thread sleeps (blocked in a wait), '?' before it has entered.
  char State() const {
    if (id == 0) return '?';
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
  }
};

// Waits (at most 5 s) until all the tasks sleep at the same moment: under load a fixed
// pause is no proof that a thread has begun to wait.
void Wait_Until_Asleep(const std::vector<const Task*>& tasks) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (const Task* task : tasks) all = all && task->State() == 'S';
    if (all) return;
    std::this_thread::sleep_for(1ms);
  }
}

TEST(Semaphore, SignalBeforeWaitReturnsAtOnce) {
  Semaphore::Binary event;
  event.Signal();
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    event.Wait();
    returned = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!returned && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(returned) << "the signal given before the wait was lost";
  if (!returned) event.Signal();  // lets the waiter end
  waiter.join();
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
  Task first_task, second_task;
  std::thread first{[this] { Wait_And_Count(first_task); }};
  std::thread second{[this] { Wait_And_Count(second_task); }};

  Two_Waiters() { Wait_Until_Asleep({&first_task, &second_task}); }
  void Wait_And_Count(Task& task) {
    task.Enter();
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
  Task first_task, second_task;
  std::thread first([&] {
    first_task.Enter();
    event.Wait();
    first_place = ++order;
  });
  Wait_Until_Asleep({&first_task});  // the first is waiting before the second comes
  std::thread second([&] {
    second_task.Enter();
    event.Wait();
    second_place = ++order;
  });
  Wait_Until_Asleep({&first_task, &second_task});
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
