// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The leash of the jumping program clock: a thread that sleeps in a tight loop, as the
// simulated controller of a resting mount does, runs the clock on no further than the
// leash allows past the leashing thread's last look, and on as that thread looks again or
// lets go.

#include "tests/mount/jumping_clock.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto Span = 1s;
constexpr int Pace = 2;
constexpr auto Step = 10ms;

// A thread that sleeps Step after Step on the clock until it has slept to Until.
class Sleeper {
 public:
  Sleeper(Fixture::Jumping_Clock& clock, Os::Clock::Time_Point until)
      : thread_([this, &clock, until] {
          pthread_setname_np(pthread_self(), "test_sleeper");
          for (Os::Clock::Time_Point at = clock.Now(); at < until;) {
            clock.Sleep_Until(at + Step);
            at = clock.Now();
            reached_ = at;
          }
          done_ = true;
        }) {}
  ~Sleeper() { thread_.join(); }
  Os::Clock::Time_Point Reached() const { return reached_.load(); }
  bool Is_Done() const { return done_.load(); }

 private:
  std::atomic<Os::Clock::Time_Point> reached_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Waits (real time, at most 20 s) until the condition holds.
template <typename Condition>
bool Within_Seconds(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

const Os::Clock::Time_Point Start = Os::Clock::Utc(2026, 3, 20, 21, 0, 0);

TEST(Jumping_Clock, TheLeashBoundsWhatOtherThreadsSleepsRunOnUntilItsHolderLooksOrLetsGo) {
  Fixture::Jumping_Clock clock(Start);
  clock.Leash(Span, Pace);
  const auto leashed = std::chrono::steady_clock::now();
  const Os::Clock::Time_Point until = Start + 1h;
  Sleeper sleeper(clock, until);

  // Without a look, the sleeps reach the leash's span and creep on at its pace.
  ASSERT_TRUE(Within_Seconds([&] { return sleeper.Reached() >= Start + Span; }));
  std::this_thread::sleep_for(200ms);
  const Os::Clock::Time_Point reached = sleeper.Reached();
  const auto waited = std::chrono::duration_cast<Os::Clock::Duration>(std::chrono::steady_clock::now() - leashed);
  EXPECT_LE(reached, Start + Span + waited * Pace + Step);
  EXPECT_FALSE(sleeper.Is_Done());

  // A look lets the clock run a span on from what it shows.
  const Os::Clock::Time_Point seen = clock.Now();
  EXPECT_TRUE(Within_Seconds([&] { return sleeper.Reached() >= seen + Span; }));
  EXPECT_FALSE(sleeper.Is_Done());

  // Let go, the sleeps run on to their end.
  clock.Unleash();
  EXPECT_TRUE(Within_Seconds([&] { return sleeper.Is_Done(); }));
  EXPECT_GE(sleeper.Reached(), until);
}

// The leashing thread's own sleeps are its steps: they move the clock as far as they go.
TEST(Jumping_Clock, TheLeashingThreadsOwnSleepIsNotHeld) {
  Fixture::Jumping_Clock clock(Start);
  clock.Leash(Span, Pace);
  clock.Sleep_Until(Start + 1h);
  EXPECT_EQ(clock.Now(), Start + 1h);
}

}  // namespace
