// libraries: mount pointing comms astronomy foundation
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The mount drive's periodic work:
// - planning one half-second slice for both axes while following a target (the profile
//   fit of both axes, cutting the slice, and the sixteen stepper actions): a few
//   microseconds, no allocation (the counter "allocations" is per iteration);
// - planning one half-second slice of a goto: one axis slews 20 degrees at up to
//   6 degrees/s, the other creeps a tenth of a degree (the test site's controller: 5 MHz,
//   1,232,086 steps per revolution), every ramp fitted to its action;
// - the sky-to-mount conversion of one target position;
// - the simulated controller's work for one second of controller time, executing the
//   actions of a sidereal track on one axis and of a 1 degree/s slew on the other: well
//   under 1% of a core (10 ms per simulated second) in real time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>

#include "mount/motor.h"
#include "mount/motor_io.h"
#include "mount/motor_io_planner.h"
#include "mount/motor_io_protocol_simulation.h"
#include "mount/motor_seams.h"
#include "pointing/numerics.h"

namespace {
std::atomic<std::int64_t> allocations{0};
}  // namespace

// Every allocation of the program is counted, so that the benchmarks can show that the
// periodic work allocates nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Device::D1;
using Device::D2;

constexpr Time::Ut Second{1'000'000'000};
constexpr double Sidereal_Rate = 360.0 / 86164.0905;

void Define_Mount() {
  Motor::Set_Stored_Data(std::nullopt);
  Device::Steps_Per_Revolution steps;
  steps[D1] = 3'600'000;
  steps[D2] = 3'600'000;
  Motor::Define(Angle::Of_Degrees(1.0), Angle::Of_Degrees(0.5), Angle::Of_Degrees(2.0),
                Motor::Position_Of(Angle::Of_Degrees(90.0), Angle::Of_Degrees(40.0)), Angle::Of_Degrees(47.0),
                Angle::Of_Degrees(10.0), 8'000'000, steps);
}

Motor::Position Target_At(Time::Ut at) {
  const double seconds = std::chrono::duration<double>(at).count();
  return Motor::Position_Of(Angle::Of_Degrees(90.0 + 0.05 * seconds),
                            Angle::Of_Degrees(40.0 + Sidereal_Rate * seconds));
}

void Slice_Planning(benchmark::State& state) {
  Define_Mount();
  Time::Ut now{};
  Motor::Initialize_Profile(now + Second / 2, 90.0, 0.0, Motor::M1());
  Motor::Initialize_Profile(now + Second / 2, 40.0, 0.0, Motor::M2());
  Motor::Io::Action_List m1;
  Motor::Io::Action_List m2;
  const std::int64_t allocated = allocations.load();
  int slices = 0;
  for (auto _ : state) {
    if (++slices == 1000) {
      // Every 500 s the track starts again, before the target leaves the axis limits.
      state.PauseTiming();
      slices = 0;
      now = Time::Ut{};
      Motor::Initialize_Profile(now + Second / 2, 90.0, 0.0, Motor::M1());
      Motor::Initialize_Profile(now + Second / 2, 40.0, 0.0, Motor::M2());
      state.ResumeTiming();
    }
    Motor::Change_Time(now);
    now += Motor::Time_Delta;
    const Time::Ut te = now + Motor::Time_Delta;
    const Motor::Position pe = Target_At(te);
    const Motor::Speed speed = Motor::Speed_Of(Target_At(now + 2 * Motor::Time_Delta), Target_At(now));
    benchmark::DoNotOptimize(Motor::Following(pe, speed, te));
    Motor::Io::Planner::Plan(Motor::Next_Slice(), m1, m2);
    benchmark::DoNotOptimize(m1);
    benchmark::DoNotOptimize(m2);
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocations.load() - allocated), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Slice_Planning);

// A move from rest to rest at 3 degrees/s**2 and up to V, from T at S, as the mount drive
// plans one.
Motor::Profile Move_Of(double s, double distance, double v, Time::Ut t) {
  constexpr double A = 3.0;
  const double sign = distance < 0.0 ? -1.0 : 1.0;
  v = std::min(v, std::sqrt(std::abs(distance) * A));
  const auto ns = [](double seconds) { return Time::Ut{std::llround(seconds * 1e9)}; };
  Motor::Profile m;
  m.Sb = s;
  m.Se = s + distance;
  m.Tb = t;
  m.Tm = t + ns(v / A);
  m.Td = m.Tm + ns((std::abs(distance) - v * v / A) / v);
  m.Tf = m.Td + ns(v / A);
  m.Te = m.Tf;
  m.V = sign * v;
  m.A = sign * A;
  return m;
}

void Goto_Slice_Planning(benchmark::State& state) {
  Device::Steps_Per_Revolution steps;
  steps[D1] = 1'232'086;
  steps[D2] = 1'232'086;
  Motor::Values epsilon;
  Motor::Io::Define(5'000'000, steps, {6.0, 3.0, D1}, {6.0, 3.0, D2}, epsilon);
  Time::Ut now{};
  double sign = 1.0;
  Motor::Profile m1 = Move_Of(150.0, 20.0, 6.0, now);
  Motor::Profile m2 = Move_Of(128.5, 0.106, 0.019, now);
  Motor::Io::Action_List l1;
  Motor::Io::Action_List l2;
  const std::int64_t allocated = allocations.load();
  for (auto _ : state) {
    if (now >= std::max(m1.Te, m2.Te) + Second) {
      // Arrived, and stood a second: back again.
      sign = -sign;
      m1 = Move_Of(m1.Se, sign * 20.0, 6.0, now);
      m2 = Move_Of(m2.Se, sign * 0.106, 0.019, now);
    }
    Motor::Set_Slice(now, now + Second / 2);
    Motor::Profile s1;
    Motor::Profile s2;
    Motor::Split(m1, s1);
    Motor::Split(m2, s2);
    Motor::Update_Profile profile;
    profile[D1] = Motor::Delta_Of(s1);
    profile[D2] = Motor::Delta_Of(s2);
    Motor::Io::Planner::Plan(profile, l1, l2);
    benchmark::DoNotOptimize(l1);
    benchmark::DoNotOptimize(l2);
    now += Second / 2;
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocations.load() - allocated), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Goto_Slice_Planning);

void Sky_To_Mount(benchmark::State& state) {
  const Space::Direction target = Space::Direction_Of(Angle::Of_Degrees(20.0), Angle::Of_Degrees(75.0));
  const Space::Direction rotations = Space::Direction_Of(Angle::Of_Degrees(0.01), Angle::Of_Degrees(0.02));
  Time::Ut at{std::chrono::hours(24 * 9000)};
  const std::int64_t allocated = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Numerics::Position_Of(target, rotations, at, false));
    at += Second / 2;
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocations.load() - allocated), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Sky_To_Mount);

// One simulated second: 100 clock steps, with the sixteen actions of every half second.
void Simulation_Second(benchmark::State& state) {
  using Motor::Io::Acceleration_Kind;
  using Motor::Io::Step_Direction;
  constexpr Motor::Io::Natural Frequency = 1'000'000;
  Motor::Io::Protocol::Simulation::Controller model{Frequency};
  model.Set_Initial_Count(9560, 13520);
  model.Set_Positions({0, 0});
  model.Synchronize();
  // A slow track: 32 steps per second; a slew at 1 degree/s: 10000 steps per second.
  const Motor::Io::Action track{0, 31250, 2, Acceleration_Kind::Keep_Speed, Step_Direction::Forward};
  const Motor::Io::Action slew{0, 100, 625, Acceleration_Kind::Keep_Speed, Step_Direction::Backward};
  auto feed = [&] {
    for (int action = 0; action < Motor::Io::Actions_Per_Update; ++action) {
      model.Update(D1, track);
      model.Update(D2, slew);
    }
  };
  feed();
  feed();
  const std::int64_t allocated = allocations.load();
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      for (int step = 0; step < 50; ++step) {
        model.Advance();
      }
      if (model.Report_Is_Due()) {
        benchmark::DoNotOptimize(model.Take_Report());
      }
      feed();
    }
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocations.load() - allocated), benchmark::Counter::kAvgIterations);
  state.counters["percent_of_a_core"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (model.Has_Error()) {
    state.SkipWithError("the simulated controller ran out of actions");
  }
}
BENCHMARK(Simulation_Second);

}  // namespace
