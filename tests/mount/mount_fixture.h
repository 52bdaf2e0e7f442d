// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Helpers of the mount drive's tests that run threads: a recorder of the motor states the
// receiver thread reports, the same for a controller link's states, bounded waits, and
// the telescope thread's part in a tracking run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "astronomy/angle.h"
#include "astronomy/time.h"
#include "foundation/exceptions.h"
#include "foundation/os_clock.h"
#include "mount/motor.h"
#include "mount/motor_io.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"
#include "tests/foundation/paused_process.h"
#include "tests/mount/jumping_clock.h"

namespace Fixture {

// Bytes written as hexadecimal pairs: "01 0a ff".
inline std::vector<std::uint8_t> Hex(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::uint8_t> result;
  unsigned value = 0;
  while (stream >> std::hex >> value) {
    result.push_back(static_cast<std::uint8_t>(value));
  }
  return result;
}

// The motor states the receiver thread reports, and what the test does with them.
class Recorder {
 public:
  void Handle(Motor::State the_state) {
    {
      // Held while the hook runs: the owner of a hook that is being replaced may end
      // as soon as the replacement returns.
      std::lock_guard calling(hook_lock_);
      if (on_state_) {
        on_state_(the_state);
      }
    }
    std::lock_guard guard(lock_);
    states_.push_back(the_state);
    at_.push_back(Time::Universal());
    changed_.notify_all();
  }
  // Waits (at most 20 s of real time) until the state has been reported after the
  // given number of reports; returns its index or -1.
  int Wait_For(Motor::State the_state, std::size_t from = 0) {
    std::unique_lock guard(lock_);
    int found = -1;
    changed_.wait_for(guard, std::chrono::seconds(20), [&] {
      for (std::size_t index = from; index < states_.size(); ++index) {
        if (states_[index] == the_state) {
          found = static_cast<int>(index);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Whether the state has been reported after the given number of reports, without waiting.
  bool Has(Motor::State the_state, std::size_t from) {
    std::lock_guard guard(lock_);
    return std::find(states_.begin() + static_cast<std::ptrdiff_t>(std::min(from, states_.size())), states_.end(),
                     the_state) != states_.end();
  }
  std::size_t Count() {
    std::lock_guard guard(lock_);
    return states_.size();
  }
  Time::Ut At(int index) {
    std::lock_guard guard(lock_);
    return at_[static_cast<std::size_t>(index)];
  }
  // What the test does with each state before it is recorded. The receiver thread calls
  // it, so a test may install it while the link runs; once this returns, the hook it
  // replaced is neither running nor called again.
  void On_State(std::function<void(Motor::State)> hook) {
    std::lock_guard calling(hook_lock_);
    on_state_ = std::move(hook);
  }

 private:
  std::mutex hook_lock_;
  std::function<void(Motor::State)> on_state_;  // guarded by hook_lock_
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Motor::State> states_;
  std::vector<Time::Ut> at_;
};

// Initialises the controller and gives it the stored position: the mount is parked. The
// recorder hears the link's reports.
inline void Connect_Parked(Recorder& recorder) {
  ASSERT_GE(recorder.Wait_For(Motor::State::Startup), 0);
  Motor::Initialize();
  ASSERT_GE(recorder.Wait_For(Motor::State::Ready), 0);
  Motor::Define_Positions();
  ASSERT_GE(recorder.Wait_For(Motor::State::Parked), 0);
}

// The controller states a link reports, fetched on a thread of their own as the motor
// receiver does, until the link has ended.
class Link_States {
 public:
  template <typename Query>
  void Start(Query query) {
    thread_ = std::thread([this, query] {
      for (;;) {
        try {
          const Device::State the_state = query();
          std::lock_guard guard(lock_);
          states_.push_back(the_state);
          changed_.notify_all();
        } catch (...) {
          return;  // the link has ended
        }
      }
    });
  }
  // Call after the link has ended.
  void Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  ~Link_States() { Join(); }
  // Waits (at most the given seconds of the process's running time: long by default, as
  // Eventually; the time the process stood, paused from outside or starved, is added on)
  // until the state has been reported after the given number of reports; returns its index
  // or -1.
  int Wait_For(Device::State the_state, std::size_t from = 0, double seconds = 30.0) {
    using Steady = Fixture::Standstill_Watch::Steady;
    const Steady::time_point began = Steady::now();
    const Steady::duration running =
        std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    Steady::time_point until = began + running;
    std::unique_lock guard(lock_);
    int found = -1;
    const auto reported = [&] {
      for (std::size_t index = from; index < states_.size(); ++index) {
        if (states_[index] == the_state) {
          found = static_cast<int>(index);
          return true;
        }
      }
      return false;
    };
    while (!changed_.wait_until(guard, until, reported)) {
      guard.unlock();
      const Steady::time_point moved = began + running + watch_.Stood(began, Steady::now());
      guard.lock();
      if (moved <= until) {
        break;
      }
      until = moved;
    }
    return found;
  }
  std::vector<Device::State> States() {
    std::lock_guard guard(lock_);
    return states_;
  }
  std::size_t Count() {
    std::lock_guard guard(lock_);
    return states_.size();
  }

 private:
  // Started with the first link's states: it sees the stands of every wait.
  Fixture::Standstill_Watch& watch_ = Fixture::Standstill_Watch::Started();
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Device::State> states_;
};

// The middle value: a run timed on a busy machine may have a few held up, not most.
template <typename Value>
Value Median_Of(std::vector<Value> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Waits (real time, at most the given seconds) until the condition holds. What a test waits
// for comes in a moment on a host on time; a host paused or loaded holds up the threads that
// bring it, so the default waits long: a passing test never waits it out.
template <typename Condition>
bool Eventually(Condition&& condition, double seconds = 30.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// The telescope thread's part in a tracking run: synchronise the controller's clock once
// the mount is parked, then at every tick plan the next slice to the target (after a
// goto to it, when it is far away), and check where the controller stands against the
// target. The controller's clock (in ticks since the synchronisation) tells the moment
// of the positions it reports at a tick.
class Tracker {
 public:
  using Target_Function = std::function<Motor::Position(Time::Ut)>;

  Tracker(Recorder& recorder, std::function<std::int64_t()> controller_time, std::int32_t frequency, double step)
      : recorder_(recorder), controller_time_(std::move(controller_time)), frequency_(frequency), step_(step) {}
  ~Tracker() { recorder_.On_State(nullptr); }

  // Connect: brings the mount to its park position. Checks until the program clock has
  // passed the start (two seconds after the synchronisation) by Duration and ten seconds.
  void Run(Target_Function target, Time::Ut duration, bool with_goto, const std::function<void()>& connect) {
    {
      std::lock_guard guard(lock_);
      target_ = std::move(target);
      with_goto_ = with_goto;
      duration_ = duration;
    }
    recorder_.On_State([this](Motor::State s) {
      try {
        On_State(s);
      } catch (const std::exception& e) {
        std::lock_guard guard(lock_);
        ++failures_;
        ADD_FAILURE() << "tick failed: " << Exceptions::Name_Of(e) << " " << e.what();
      }
    });
    connect();
    Time::Ut start{};
    for (int attempt = 0; attempt < 20000 && start == Time::Ut{}; ++attempt) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      std::lock_guard guard(lock_);
      if (current_ != Time::Ut{}) {
        start = start_;
      }
    }
    ASSERT_NE(start, Time::Ut{}) << "not synchronised";
    // The run ends once the tracker has passed the start by Duration and ten seconds: it
    // hands over no slice from then on, and the controller waits for one.
    ASSERT_TRUE(Eventually(
        [this] {
          std::lock_guard guard(lock_);
          return done_;
        },
        60.0));
    std::lock_guard guard(lock_);
    EXPECT_EQ(failures_, 0);
    EXPECT_GE(ticks_, 2 * std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    EXPECT_GT(static_cast<std::int64_t>(errors_.size()),
              std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  }

  // A target on the first axis that rests at 90 degrees until the start, then speeds up
  // at half a degree per second squared to a constant rate; the second axis stays at 40.
  Target_Function Moving_At(double rate) {
    return [this, rate](Time::Ut at) {
      constexpr double acceleration = 0.5;
      const double ramp = rate / acceleration;
      const Time::Ut start = Start();
      const double s = at < start ? 0.0 : std::chrono::duration<double>(at - start).count();
      const double distance = s < ramp ? acceleration * s * s / 2 : acceleration * ramp * ramp / 2 + rate * (s - ramp);
      return Motor::Position_Of(Angle::Of_Degrees(90.0 + distance), Angle::Of_Degrees(40.0));
    };
  }

  // Two seconds after the synchronisation.
  Time::Ut Start() {
    std::lock_guard guard(start_lock_);
    return start_;
  }

  // The mean error of the first axis within a span of time after the start.
  double Mean_Error(Time::Ut from, Time::Ut to) {
    std::lock_guard guard(lock_);
    double sum = 0.0;
    int count = 0;
    for (const auto& [at, error] : errors_) {
      if (at >= from && at < to) {
        sum += error;
        ++count;
      }
    }
    EXPECT_GT(count, 0);
    return count == 0 ? 0.0 : sum / count;
  }

  static constexpr Time::Ut Second{1'000'000'000};

 private:
  void On_State(Motor::State s) {
    std::lock_guard guard(lock_);
    if (done_) {
      return;
    }
    if (s == Motor::State::Parked && current_ == Time::Ut{}) {
      current_ = Motor::Synchronize();
      synchronised_ = current_;
      {
        std::lock_guard start_guard(start_lock_);
        start_ = current_ + 2 * Second;
      }
      check_from_ = start_ + 2 * Second;
      return;
    }
    if (s != Motor::State::Update || current_ == Time::Ut{}) {
      return;
    }
    // The run ends here, not only when the test thread notices its end: on a loaded machine
    // the controller can run far past it first, and the target beyond the axis limits.
    if (current_ >= start_ + duration_ + 10 * Second) {
      done_ = true;
      return;
    }
    // One tick for every half second of the controller's clock, the first at its start.
    const std::int64_t late = controller_time_() - ticks_ * (frequency_ / 2);
    if (late < 0 || late > frequency_ / 100 * 3) {
      ++failures_;
      ADD_FAILURE() << "tick " << ticks_ << " at " << static_cast<double>(late) / frequency_
                    << " s from its half second";
    }
    Check();
    Motor::Change_Time(current_);
    current_ += Motor::Time_Delta;
    const Time::Ut tb = current_;
    const Time::Ut te = tb + Motor::Time_Delta;
    const Time::Ut tn = tb + 2 * Motor::Time_Delta;
    if (with_goto_ && tb >= start_ && arrival_ == Time::Ut{}) {
      Goto(tb, te, tn);
    }
    if (!with_goto_ || (arrival_ != Time::Ut{} && tb >= arrival_)) {
      if (!Motor::Following(target_(te), Motor::Speed_Of(target_(tn), target_(tb)), te)) {
        ++failures_;
        ADD_FAILURE() << "not followed at " << std::chrono::duration<double>(tb - start_).count() << " s";
      }
    }
    Motor::Update();
    ++ticks_;
  }

  // The meeting moment with the moving target, found by fixed-point iteration, and the
  // approach planned to it.
  void Goto(Time::Ut tb, Time::Ut te, Time::Ut tn) {
    auto speed_at = [this](Time::Ut t) { return Motor::Speed_Of(target_(t + Second / 2), target_(t - Second / 2)); };
    Time::Ut at = te;
    Time::Ut arrival = Motor::Arriving_Time(target_(te), Motor::Speed_Of(target_(tn), target_(tb)));
    for (int count = 0; count < 42; ++count) {
      if (arrival != Motor::Never && std::chrono::abs(arrival - at) < Time::Ut{100'000}) {
        ASSERT_TRUE(Motor::Approach_Target_At(target_(arrival), speed_at(arrival)));
        arrival_ = arrival;
        check_from_ = arrival + Second;
        return;
      }
      const Time::Ut t = arrival == Motor::Never ? at + 3 * Second : arrival;
      arrival = Motor::Arriving_Time(target_(t), speed_at(t));
      at = t;
    }
    ++failures_;
    ADD_FAILURE() << "no meeting moment found";
  }

  // Where the controller stands at the tick, against the target. The host rounds the
  // planned angle at every action end to a whole step, and the controller makes each step
  // when it falls due and waits its period after it: in the direction of motion an axis
  // leads the target by less than a step and a half and never lags it by more than half a
  // step; a standing axis is within half a step. Lost ticks or steps would show as drift.
  void Check() {
    const std::int64_t ticks = controller_time_() - frequency_ / 100;  // the report's clock step
    const Time::Ut at = synchronised_ + Time::Ut{ticks * (1'000'000'000 / frequency_)};
    if (at < check_from_) {
      return;
    }
    const Motor::Information now = Motor::Io::Actual_Data();
    const Motor::Position planned = target_(at);
    const Motor::Speed speed = Motor::Speed_Of(target_(at + Second / 100), planned);
    const double errors[] = {
        (now.Positions[Device::D1] - Angle::Degrees_Of(planned.First)) / step_,
        (now.Positions[Device::D2] - Angle::Degrees_Of(Angle::Signed_Of(planned.Second))) / step_,
    };
    const Angle::Signed moving[] = {speed.First, speed.Second};
    errors_.push_back({at - start_, errors[0]});
    for (int axis = 0; axis < 2; ++axis) {
      const double error = errors[axis];
      const double lead = moving[axis] > 0 ? error : moving[axis] < 0 ? -error : 0.0;
      if (lead < -0.5 || lead >= 1.5 || (moving[axis] == 0 && std::abs(error) > 0.5)) {
        ++failures_;
        ADD_FAILURE() << "off by " << error << " steps on axis " << axis + 1 << " at "
                      << std::chrono::duration<double>(at - start_).count() << " s";
      }
    }
  }

  Recorder& recorder_;
  std::function<std::int64_t()> controller_time_;
  std::int32_t frequency_;
  double step_;
  std::mutex lock_;
  std::mutex start_lock_;
  bool done_ = false;
  Time::Ut duration_{};
  Target_Function target_;
  bool with_goto_ = false;
  Time::Ut current_{};
  Time::Ut synchronised_{};
  Time::Ut start_{std::numeric_limits<std::int64_t>::max() / 2};
  Time::Ut check_from_{std::numeric_limits<std::int64_t>::max() / 2};
  Time::Ut arrival_{};
  int failures_ = 0;
  std::int64_t ticks_ = 0;
  std::vector<std::pair<Time::Ut, double>> errors_;
};

}  // namespace Fixture
