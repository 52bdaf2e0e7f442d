// libraries: mount pointing comms astronomy foundation
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The telescope thread "control" on the simulated controller, with the mount of a default
// parameter file (latitude 48.85 degrees, 1,232,086 steps per turn, 6 degrees/s):
// - Tracking_Hour: the control thread's processor time for one hour of tracking a star
//   (7,200 half-second ticks: a target position, the plan of both axes, the sixteen
//   stepper actions), run on an accelerated clock. In real time the hour costs that
//   much of one core; "percent_of_a_core" says how much (target: under 1 %).
// - Follow_To_First_Actions: in real time, from a Follow request of a resting mount to
//   the first action list sent: the wait for the start of the controller's time line
//   (the simulation starts it at the nearest half second plus one, 0.25 to 0.75 s ahead)
//   plus the planning of the approach. The time shown is that wall time, "worst_ms" the
//   longest; "planning_ms" is the control thread's processor time for the tick that plans
//   the approach and sends the list (target: one slice plus planning).

#include "mount/telescope.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/application.h"
#include "mount/motor.h"
#include "mount/motor_io_protocol_simulation.h"
#include "mount/motor_seams.h"
#include "mount/telescope_control_task.h"
#include "mount/telescope_seams.h"
#include "pointing/numerics.h"
#include "pointing/parameter.h"
#include "pointing/stellarium.h"
#include "tests/mount/jumping_clock.h"

namespace {

using Telescope::State;
using Telescope::Control_Task::Event;
namespace Simulation = Motor::Io::Protocol::Simulation;

constexpr Time::Ut Second{1'000'000'000};

double Thread_Seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A home of its own with the default parameter file, and the mount defined from it.
class Site {
 public:
  Site() {
    char pattern[] = "/tmp/quorvale-bench-XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("STELLARIUM_DATA_PATH", (root_ + "/planetarium").c_str(), 1);
    Application::Start();
    Stellarium::Start();
    Parameter::Read();
    Time::Set(Parameter::Longitude());
  }
  ~Site() { std::filesystem::remove_all(root_); }
  static void Define_Mount() {
    Motor::Set_Stored_Data(std::nullopt);  // parked
    Motor::Connect_Communication();
    Motor::Define(
        Parameter::First_Acceleration(), Parameter::Second_Acceleration(), Parameter::Maximum_Speed(),
        Numerics::Position_Of(Earth::Direction_Of(Parameter::Park_Altitude(), Parameter::Park_Azimuth(), false)),
        Parameter::Pole_Height(), Parameter::Meridian_Flip_Offset());
  }

 private:
  std::string root_;
};

Site& The_Site() {
  static Site site;
  return site;
}

// What the control thread reports after each handled event, read on that thread.
struct Report {
  State state = State::Disconnected;
  Event event = Event::No_Event;
  double cpu = 0.0;  // the control thread's processor seconds
  std::chrono::steady_clock::time_point at;
  long ticks = 0;  // of tracking
};

class Watch {
 public:
  void On_Update() {
    const Telescope::Control_Task::Task_State& t = Telescope::Control_Task::Task();
    std::lock_guard guard(lock_);
    last_.state = t.The_State;
    last_.event = t.The_Event;
    last_.cpu = Thread_Seconds();
    last_.at = std::chrono::steady_clock::now();
    if (t.The_State == State::Tracking && t.The_Event == Event::Time_Increment) {
      ++last_.ticks;
    }
    if (t.The_Event == Event::Follow) {
      follow_ = last_;
      first_list_.reset();
    } else if (t.The_State == State::Approaching && !first_list_) {
      first_list_ = last_;
    }
    changed_.notify_all();
  }
  // The report after the last Follow, and the first one of the approach after it.
  std::pair<Report, std::optional<Report>> Follow_And_First_List() {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(60), [&] { return first_list_.has_value(); });
    return {follow_, first_list_};
  }
  // Waits (at most a minute) until the report meets the condition, and returns it.
  template <typename Condition>
  Report Wait(Condition condition) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(60), [&] { return condition(last_); });
    return last_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  Report last_;
  Report follow_;
  std::optional<Report> first_list_;
};

Space::Direction Star_At(double hour_angle) {
  return Space::Direction_Of(Angle::Of_Degrees(20.0), Time::Lmst_Of(Time::Universal()) - Angle::Of_Degrees(hour_angle));
}

void Follow(const Space::Direction& star) {
  Telescope::Define_Space_Access([star](const Name::Id&, Time::Ut) { return star; }, Name::No_Id);
  Telescope::Follow(Time::Ut{});
}

void Start(Watch& watch, Simulation::Pacing pacing) {
  The_Site().Define_Mount();
  Simulation::Set_Pacing(pacing);
  Telescope::Reset_For_Tests();
  Telescope::Start([&watch] { watch.On_Update(); });
  watch.Wait([](const Report& r) { return r.state == State::Parked; });
}

void Finish() {
  Telescope::Close();
  Telescope::Reset_For_Tests();
  Simulation::Set_Pacing(Simulation::Pacing::Real_Time);
}

constexpr long Ticks_Per_Hour = 7200;

void Tracking_Hour(benchmark::State& state) {
  The_Site();
  for (auto _ : state) {
    Fixture::Jumping_Clock clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 0)};
    Os::Clock::Scoped_Source source{clock};
    Watch watch;
    Start(watch, Simulation::Pacing::Lock_Step);
    Follow(Star_At(-30.0));
    const Report first = watch.Wait([](const Report& r) { return r.ticks > 0; });
    const Report last = watch.Wait([&](const Report& r) { return r.ticks >= first.ticks + Ticks_Per_Hour; });
    Finish();
    if (last.ticks < first.ticks + Ticks_Per_Hour) {
      state.SkipWithError("the mount did not track for an hour");
      break;
    }
    const double cpu = last.cpu - first.cpu;
    state.SetIterationTime(cpu);
    state.counters["cpu_seconds_per_hour"] = cpu;
    state.counters["percent_of_a_core"] = cpu / 3600.0 * 100.0;
  }
}
BENCHMARK(Tracking_Hour)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Real time: the controller's time line starts at the next half second.
void Follow_To_First_Actions(benchmark::State& state) {
  The_Site();
  Watch watch;
  Start(watch, Simulation::Pacing::Real_Time);
  double planning = 0.0;
  double worst = 0.0;
  for (auto _ : state) {
    watch.Wait([](const Report& r) { return r.state == State::Parked || r.state == State::Stopped; });
    const auto requested = std::chrono::steady_clock::now();
    Follow(Star_At(-30.0));
    // The follow event is handled once the time line runs; its first tick sends the list.
    const auto [synchronised, sent] = watch.Follow_And_First_List();
    if (!sent) {
      state.SkipWithError("no approach");
      break;
    }
    const double wall = std::chrono::duration<double>(sent->at - requested).count();
    state.SetIterationTime(wall);
    worst = std::max(worst, wall);
    planning += sent->cpu - synchronised.cpu;
    Telescope::Halt();
  }
  Finish();
  state.counters["planning_ms"] = benchmark::Counter(planning * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["worst_ms"] = worst * 1000.0;
}
BENCHMARK(Follow_To_First_Actions)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
