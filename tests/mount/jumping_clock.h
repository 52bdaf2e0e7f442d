// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The program clock of the tests that run the mount against the simulated controller in
// its lock-step pacing: controller time runs as fast as the host answers, and no test
// waits out the seconds of a motion.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "astronomy/time.h"
#include "foundation/os_clock.h"

namespace Fixture {

// A program clock that stands still until a thread sleeps; a sleep moves it to its end.
// A thread may hold the clock: until it lets go, the sleeps of all other threads wait.
// The simulated controller only runs on as its thread sleeps, so a command given while
// holding the clock reads the program clock before the controller can act on it; else a
// busy host could let the controller run seconds of a move between the hand-over of the
// move and the clock reading its prediction starts from.
// A thread may also keep the clock on a leash: the sleeps of other threads move it no further
// than a span past the moment that thread last read it or slept to, and on from there at a
// bounded pace while that thread does not look (it waits for an answer the program gives).
class Jumping_Clock final : public Os::Clock::Source {
 public:
  explicit Jumping_Clock(Os::Clock::Time_Point start) : now_(start) {}
  Os::Clock::Time_Point Now() override {
    std::lock_guard guard(lock_);
    if (Leashes_Here()) Take_Look();
    return now_;
  }
  std::chrono::seconds Utc_Offset(Os::Clock::Time_Point) override { return std::chrono::seconds(0); }
  // A sleep the leash keeps short moves the clock to the leash's end, and on as the leash
  // lengthens.
  void Sleep_Until(Os::Clock::Time_Point until) override {
    std::unique_lock guard(lock_);
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
      released_.wait(guard, [&] { return holder_ == std::thread::id{} || holder_ == self; });
      const bool is_leashed = leash_holder_ != std::thread::id{} && leash_holder_ != self;
      now_ = std::max(now_, is_leashed ? std::min(until, Leash_End()) : until);
      if (until <= now_) break;
      released_.wait_for(guard, std::chrono::milliseconds(1));
    }
    if (Leashes_Here()) Take_Look();
  }
  // Moves the clock on, as a thread's sleep does.
  void Advance(Os::Clock::Duration by) {
    std::lock_guard guard(lock_);
    now_ += by;
  }
  // Runs a command while the calling thread holds the clock.
  template <typename Command>
  auto Holding(Command&& command) {
    Hold_For(std::this_thread::get_id());
    struct Release {
      Jumping_Clock& clock;
      ~Release() { clock.Let_Go(); }
    } release{*this};
    return command();
  }
  // Hands the clock to a thread (from one that sees the moment come, a test's callback on
  // the control thread): until it lets go, the sleeps of all other threads wait.
  void Hold_For(std::thread::id holder) {
    std::lock_guard guard(lock_);
    holder_ = holder;
  }
  void Let_Go() {
    {
      std::lock_guard guard(lock_);
      holder_ = std::thread::id{};
    }
    released_.notify_all();
  }
  // Leashes the clock to the calling thread (a test's) for as long as it takes steps: while a
  // busy host starves it, a thread that sleeps in a tight loop (a simulated controller at
  // rest, in lock step) can run the clock on no more than the span and Pace times the real
  // time since its last look, not hours between two of its steps while the sky it has fixed
  // moves on.
  void Leash(Os::Clock::Duration span, int pace) {
    std::lock_guard guard(lock_);
    leash_holder_ = std::this_thread::get_id();
    leash_ = span;
    pace_ = pace;
    Take_Look();
  }
  void Unleash() {
    {
      std::lock_guard guard(lock_);
      leash_holder_ = std::thread::id{};
    }
    released_.notify_all();
  }

 private:
  bool Leashes_Here() const {
    return leash_holder_ != std::thread::id{} && leash_holder_ == std::this_thread::get_id();
  }
  // With the lock held.
  void Take_Look() {
    looked_at_ = now_;
    looked_ = std::chrono::steady_clock::now();
    released_.notify_all();
  }
  Os::Clock::Time_Point Leash_End() const {
    const auto unseen = std::chrono::duration_cast<Os::Clock::Duration>(std::chrono::steady_clock::now() - looked_);
    return looked_at_ + leash_ + unseen * pace_;
  }

  std::mutex lock_;
  std::condition_variable released_;
  std::thread::id holder_;
  std::thread::id leash_holder_;
  Os::Clock::Duration leash_{};
  int pace_ = 1;
  Os::Clock::Time_Point looked_at_{};             // the program time of the holder's last look
  std::chrono::steady_clock::time_point looked_;  // and its real time
  Os::Clock::Time_Point now_;
};

// Waits (real time, at most 20 s) until the program clock has reached a moment.
inline bool Wait_Until(Time::Ut moment) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Time::Universal() < moment) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace Fixture
