// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The test process paused from outside, as a loaded machine, a suspended virtual machine or
// a debugger holds a program up: every thread stands, while real time runs on; and a watch
// of the moments it stood.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Fixture {

// Stops the whole process (SIGSTOP) for the span, and lets it go on (SIGCONT) from a
// shell it starts; returns once the process runs again.
inline void Pause_Process(std::chrono::milliseconds span) {
  const std::string pid = std::to_string(::getpid());
  const std::string seconds = std::to_string(static_cast<double>(span.count()) / 1000.0);
  std::vector<std::string> words{"/bin/sh", "-c", "kill -STOP $0; sleep $1; kill -CONT $0", pid, seconds};
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  pid_t pauser = 0;
  ASSERT_EQ(::posix_spawn(&pauser, "/bin/sh", nullptr, nullptr, arguments.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pauser, &status, 0), pauser);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pause did not end as it should";
}

// The moments the process stood (paused from outside, or its threads starved): a thread
// looks every few milliseconds, and a look that comes far too late counts the time since
// the look before as time the process stood. A test that bounds from above how long the
// program takes takes that time off what it measured: a process that stands is no slow
// program.
class Standstill_Watch {
 public:
  using Steady = std::chrono::steady_clock;

  // The watch, started on first use: it sees only what comes after.
  static Standstill_Watch& Started() {
    static Standstill_Watch the_watch;
    return the_watch;
  }
  // How long the process stood between the two moments; once the watch has looked after
  // To (it may not yet have run since the process ran again).
  Steady::duration Stood(Steady::time_point from, Steady::time_point to) {
    std::unique_lock guard(lock_);
    looked_.wait(guard, [&] { return last_ >= to; });
    Steady::duration result{};
    for (const auto& [begin, end] : stands_) {
      const Steady::time_point overlap_begin = std::max(begin, from);
      const Steady::time_point overlap_end = std::min(end, to);
      if (overlap_begin < overlap_end) result += overlap_end - overlap_begin;
    }
    return result;
  }
  Standstill_Watch(const Standstill_Watch&) = delete;
  Standstill_Watch& operator=(const Standstill_Watch&) = delete;

 private:
  static constexpr auto Look_Interval = std::chrono::milliseconds(5);
  static constexpr auto Too_Late = std::chrono::milliseconds(100);
  static constexpr std::size_t Kept = 4096;  // the latest stands

  Standstill_Watch() {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "standstill");
      std::unique_lock guard(lock_);
      last_ = Steady::now();
      while (!stop_) {
        changed_.wait_for(guard, Look_Interval);
        const Steady::time_point now = Steady::now();
        if (now - last_ > Too_Late) {
          stands_.emplace_back(last_, now);
          if (stands_.size() > Kept) stands_.pop_front();
        }
        last_ = now;
        looked_.notify_all();
      }
    });
  }
  ~Standstill_Watch() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable looked_;
  Steady::time_point last_{};  // the watch's last look
  std::deque<std::pair<Steady::time_point, Steady::time_point>> stands_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace Fixture
