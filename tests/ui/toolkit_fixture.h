// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Running the window toolkit in a test: on Qt's offscreen platform (unless the caller
// chose another), with the window built on the window thread and the test's body on a
// thread of its own, as the program's other threads use the toolkit.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "ui/gui.h"
#include "ui/gui_private.h"

namespace Toolkit_Fixture {

// Before any QApplication exists, also when the binary is run by hand.
inline const bool Offscreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}();

using namespace std::chrono_literals;

// A one-shot event with a time-out, so that a broken toolkit fails a test instead of
// hanging it.
class Flag {
 public:
  void Set() {
    std::lock_guard<std::mutex> guard(lock_);
    is_set_ = true;
    changed_.notify_all();
  }
  bool Wait(std::chrono::milliseconds time_out = 5s) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, time_out, [this] { return is_set_; });
  }
  bool Is_Set() {
    std::lock_guard<std::mutex> guard(lock_);
    return is_set_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool is_set_ = false;
};

// Runs the toolkit: Build is the start-up routine (on the window thread), Body then runs
// on a thread of its own, and the window is closed when Body returns. Returns when the
// toolkit's run has ended.
inline void Run_Window(const std::function<void()>& build, const std::function<void()>& body,
                       const Gui::Action_Routine& termination = {}) {
  std::thread tester;
  Gui::Execute(
      "Toolkit Test",
      [&] {
        if (build) build();
        tester = std::thread([&] {
          body();
          Gui::Close();
        });
      },
      termination, Gui::Window_Metrics{0, 0, 400, 600}, false);
  tester.join();
}

// Runs Work on the window thread and waits for it.
inline void On_Window(const std::function<void()>& work) { Gui::Private::Send(work); }

// Waits until the action thread takes routines again: the previous one has returned.
inline bool Wait_Until_Idle() {
  for (int attempt = 0; attempt < 5000; ++attempt) {
    if (Gui::Private::Action_Is_Idle()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

}  // namespace Toolkit_Fixture
