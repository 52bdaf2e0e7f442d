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
class Jumping_Clock final : public Os::Clock::Source {
 public:
  explicit Jumping_Clock(Os::Clock::Time_Point start) : now_(start) {}
  Os::Clock::Time_Point Now() override {
    std::lock_guard guard(lock_);
    return now_;
  }
  std::chrono::seconds Utc_Offset(Os::Clock::Time_Point) override { return std::chrono::seconds(0); }
  void Sleep_Until(Os::Clock::Time_Point until) override {
    std::unique_lock guard(lock_);
    released_.wait(guard, [this] { return holder_ == std::thread::id{} || holder_ == std::this_thread::get_id(); });
    now_ = std::max(now_, until);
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

 private:
  std::mutex lock_;
  std::condition_variable released_;
  std::thread::id holder_;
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
