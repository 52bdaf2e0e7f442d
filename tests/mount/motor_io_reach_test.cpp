// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Where the actions handed to an axis can take it, judged on the controller's own model: each
// list read forward takes the axis as far either way as the model steps it, with the model's
// fastest gap and its time; every step the model makes from a position known lies within the
// reach of that position, for slices, parks and hand moves alike; and the reach hugs what was
// handed: a park's end and a stop beyond, a hand move at its speed, and nothing once the axis
// stands.

#include "mount/motor_io_reach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol_simulation.h"
#include "tests/mount/executed_motion.h"

namespace {

using Motor::Io::Action_List;
using Motor::Io::Natural;
namespace Reach = Motor::Io::Reach;
namespace Simulation = Motor::Io::Protocol::Simulation;
constexpr Device::Drive D2 = Device::D2;

using Executed::Seeded_Draws;

// Drives across the parameter file's range, the default first; those the stepper layer refuses
// are left out.
std::vector<Executed::Drive_Kind> Drives(int drawn) {
  std::vector<Executed::Drive_Kind> result{Executed::Site};
  Seeded_Draws draws(61);
  for (int n = 0; n < drawn; ++n) {
    const Executed::Drive_Kind kind = Executed::Drive_Of(draws);
    try {
      Executed::Define(kind);
      result.push_back(kind);
    } catch (const Error::Occurred&) {
      Error::Message();
    }
  }
  return result;
}

std::string Image_Of(const Executed::Drive_Kind& kind) {
  const Executed::Axis_Kind& axis = kind[D2];
  return std::to_string(kind.Frequency) + " Hz, " + std::to_string(axis.Steps) + " steps, " + std::to_string(axis.Vm) +
         " deg/s, " + std::to_string(axis.Am) + " deg/s2";
}

const Os::Clock::Time_Point Start = Os::Clock::Utc(2026, 12, 1, 21, 0, 0);

// The moment of a tick of a controller whose clock runs at Frequency (the parameters' by default).
Os::Clock::Time_Point At_Tick(std::int64_t tick, Natural frequency = 0) {
  return Start + std::chrono::duration_cast<Os::Clock::Duration>(std::chrono::duration<double>(
                     static_cast<double>(tick) / (frequency > 0 ? frequency : Motor::Io::Freq())));
}

// A step of the second axis on the model: its tick and the position it reaches.
struct Stepped {
  std::int64_t At;
  std::int64_t Position;
};

// The model from rest at position 0, out of its time line as for a park or a hand move; each
// list queued for the second axis at its tick; run until Until. Its clock runs at Frequency
// (the parameters' by default).
std::vector<Stepped> Model_Run(const std::vector<std::pair<std::int64_t, Action_List>>& queued, std::int64_t until,
                               Natural frequency = 0) {
  Simulation::Controller model{frequency > 0 ? frequency : Motor::Io::Freq()};
  model.Set_Initial_Count(Motor::Io::C0(Device::D1), Motor::Io::C0(D2));
  model.Set_Positions({0, 0});
  std::vector<Stepped> result;
  std::int64_t position = 0;
  model.Observe_Steps([&](Device::Drive d, std::int64_t at, Motor::Io::Step_Direction direction) {
    if (d == D2) {
      position += direction == Motor::Io::Step_Direction::Forward ? 1 : -1;
      result.push_back({at, position});
    }
  });
  std::size_t next = 0;
  while (model.The_Time() < until) {
    for (; next < queued.size() && queued[next].first <= model.The_Time(); ++next) {
      for (const Motor::Io::Action& a : queued[next].second) {
        model.Update(D2, a);
      }
    }
    model.Advance();
  }
  return result;
}

// Every step of the model lies within the reach, from position 0 known at tick 0.
void Expect_Within_Reach(const Reach::Axis& axis, const std::vector<Stepped>& steps, Natural frequency = 0) {
  for (const Stepped& step : steps) {
    const Reach::Span span = axis.Since(Start, At_Tick(step.At, frequency));
    ASSERT_LE(step.Position, span.Forward) << "tick " << step.At;
    ASSERT_GE(step.Position, -span.Backward) << "tick " << step.At;
  }
}

// A point-to-point list read forward takes the axis exactly as far either way as the model
// steps it, with the model's shortest gap, and lasts as long as the model runs it but for the
// gap after its last step.
TEST(Reach_Course, IsWhatTheModelMakesOfAPointToPointList) {
  int drives = 0;
  for (const Executed::Drive_Kind& kind : Drives(24)) {
    Executed::Define(kind);
    ++drives;
    const Natural c0 = Motor::Io::C0(D2);
    const Natural cm = Motor::Io::Cm(D2);
    const std::int64_t ramp = 9 * std::int64_t{c0} * c0 / (16 * std::int64_t{cm} * cm);
    for (const std::int64_t s : {std::int64_t{1}, std::int64_t{2}, std::int64_t{7}, ramp, 2 * ramp + 1, 5 * ramp}) {
      for (const int sign : {1, -1}) {
        const auto steps = static_cast<std::int32_t>(sign * std::min<std::int64_t>(s, 3'000'000));
        const Action_List list = Motor::Io::Action_List_For(steps, c0, cm);
        const Reach::Course course = Reach::Course_Of(list, Motor::Io::Infinite, 0, c0);
        const std::vector<Stepped> run = Model_Run({{0, list}}, course.Ticks + 2 * std::int64_t{c0});
        SCOPED_TRACE(Image_Of(kind) + ", " + std::to_string(steps) + " steps");
        ASSERT_EQ(std::ssize(run), std::abs(steps));
        std::int64_t highest = 0;
        std::int64_t lowest = 0;
        std::int64_t shortest = Motor::Io::Infinite;
        for (std::size_t i = 0; i < run.size(); ++i) {
          highest = std::max(highest, run[i].Position);
          lowest = std::min(lowest, run[i].Position);
          if (i > 0) shortest = std::min(shortest, run[i].At - run[i - 1].At);
        }
        EXPECT_EQ(course.Forward, highest);
        EXPECT_EQ(course.Backward, -lowest);
        if (run.size() > 2) {
          EXPECT_EQ(course.Fastest, shortest);
        }
        const std::int64_t spanned = run.back().At - run.front().At;
        EXPECT_GE(course.Ticks, spanned);
        EXPECT_LE(course.Ticks, spanned + 3 * std::int64_t{c0});
        EXPECT_EQ(course.Then, Motor::Io::Infinite) << "it ends at rest";
      }
    }
  }
  EXPECT_GE(drives, 12);
}

// The slices of drawn chains of moves, handed as the mount drive hands them: every step the
// controller makes lies within the reach of where the axis started; once they have all run
// and the axis is heard where it stands, its reach no longer grows.
TEST(Reach_Axis, HoldsEveryStepOfTheSlices) {
  Seeded_Draws draws(62);
  for (const Executed::Drive_Kind& kind : Drives(12)) {
    Executed::Define(kind);
    SCOPED_TRACE(Image_Of(kind));
    Executed::Chains chains;
    chains[D2] = Executed::Legs_Of(draws, kind[D2]);
    Executed::Execution run;
    ASSERT_NO_THROW(run = Executed::Executed(Executed::Slices_Of(chains, kind)));
    const Executed::Axis_Run& axis_run = run.Axes[D2];
    Reach::Axis axis(D2);
    const std::int64_t half = kind.Frequency / 2;
    for (std::size_t k = 0; k < axis_run.Slices.size(); ++k) {
      // Queued half a second before it begins.
      axis.Hand(Reach::Course_Of(axis_run.Slices[k].Actions, axis.Present(), 0, Motor::Io::C0(D2)),
                At_Tick(static_cast<std::int64_t>(k) * half));
    }
    std::vector<Stepped> steps;
    std::int64_t position = 0;
    for (const Executed::Step& step : axis_run.Steps) {
      position += step.Direction;
      steps.push_back({step.At, position});
    }
    Expect_Within_Reach(axis, steps);
    const Os::Clock::Time_Point rests = At_Tick(steps.empty() ? 0 : steps.back().At) + std::chrono::minutes(5);
    EXPECT_FALSE(axis.May_Move(rests));
    EXPECT_EQ(axis.Since(rests, rests + std::chrono::hours(1)), Reach::Span{});
  }
}

// A park handed whole: the axis goes along its path to its end, and a stop beyond it, however
// long the line was lost; no farther, and not back.
TEST(Reach_Axis, APointToPointMoveReachesAlongItsPathToItsEnd) {
  Executed::Define(Executed::Site);
  const Natural c0 = Motor::Io::C0(D2);
  const std::int32_t park = Motor::Io::N_Of(84.0, D2);
  const Action_List list = Motor::Io::Action_List_For(park, c0, Motor::Io::Cm(D2));
  Reach::Axis axis(D2);
  const Reach::Course course = Reach::Course_Of(list, axis.Present(), 0, c0);
  axis.Hand(course, Start);
  const std::vector<Stepped> run = Model_Run({{0, list}}, course.Ticks + c0);
  ASSERT_EQ(run.back().Position, park);
  Expect_Within_Reach(axis, run);
  const std::int64_t stop = Reach::Stop_From(course.Fastest, c0).Steps;
  for (const auto later : {std::chrono::seconds(15), std::chrono::seconds(3600)}) {
    const Reach::Span span = axis.Since(Start, Start + later);
    EXPECT_GE(span.Forward, park) << later.count();
    EXPECT_LE(span.Forward, park + stop) << later.count();
    EXPECT_LE(span.Backward, stop) << later.count();
  }
  // A second after the cut at two seconds, it cannot have gone farther than its top speed took it.
  EXPECT_LT(axis.Since(Start, Start + std::chrono::seconds(3)).Forward, park / 2);
  // A controller whose clock runs 40 % slower than the parameters say runs the park late: it
  // is followed to its end all the same.
  const Natural slow = Motor::Io::Freq() * 3 / 5;
  const std::vector<Stepped> late = Model_Run({{0, list}}, course.Ticks + c0, slow);
  ASSERT_EQ(late.back().Position, park);
  Expect_Within_Reach(axis, late, slow);
  EXPECT_TRUE(axis.May_Move(At_Tick(late.back().At, slow)));
  // Heard near its end, when by the parameters' clock it should have ended long ago.
  const Stepped& heard = late[late.size() * 9 / 10];
  EXPECT_LE(late.back().Position - heard.Position,
            axis.Since(At_Tick(heard.At, slow), At_Tick(late.back().At, slow)).Forward);
}

// A hand move is a cruise of 2**31 steps: the axis runs on at its speed for as long as no stop
// has reached the controller. A stop written, with the line heard alive a second after it,
// ends it within the stop's time; one that went with the line does not.
TEST(Reach_Axis, AHandMoveReachesAtItsSpeedUntilAStopReachesTheController) {
  Executed::Define(Executed::Site);
  const Natural c0 = Motor::Io::C0(D2);
  const Natural period = Motor::Io::Dt_Of(6.0, D2);
  const Action_List list = Motor::Io::Action_List_For(2147483647, c0, period);
  const auto seconds = [](double s) {
    return std::chrono::duration_cast<Os::Clock::Duration>(std::chrono::duration<double>(s));
  };
  Reach::Axis axis(D2);
  Reach::Axis cut(D2);
  const Reach::Course course = Reach::Course_Of(list, axis.Present(), 0, c0);
  EXPECT_EQ(course.Forward, 2147483647);
  axis.Hand(course, Start);
  cut.Hand(course, Start);
  const std::int64_t ten_seconds = 10 * std::int64_t{Motor::Io::Freq()};
  const std::vector<Stepped> run = Model_Run({{0, list}}, ten_seconds);
  Expect_Within_Reach(axis, run);
  // At its speed (its ramp's integer periods end a little below the cruise's), plus the slack
  // for reports on their way and a stop: not twice as far.
  EXPECT_GE(course.Fastest, 0.98 * period);
  const double per_second = Motor::Io::Freq() / static_cast<double>(course.Fastest);
  for (const double at : {10.0, 45.0, 600.0}) {
    const std::int64_t forward = axis.Since(Start, Start + seconds(at)).Forward;
    EXPECT_GE(forward, static_cast<std::int64_t>(per_second * at)) << at;
    EXPECT_LE(forward,
              static_cast<std::int64_t>(per_second * (at + 2.0) + Reach::Stop_From(course.Fastest, c0).Steps + 2))
        << at;
  }
  // The stop written at 10 s: heard a second later, the reach grows no more after the stop's
  // time; never heard after it (the line went), it grows on.
  axis.Stop_Written(Start + seconds(10.0));
  cut.Stop_Written(Start + seconds(10.0));
  axis.Heard(Start + seconds(11.0), true);
  cut.Heard(Start + seconds(10.5), true);
  cut.Line_Lost();
  EXPECT_EQ(axis.Since(Start, Start + seconds(60.0)), axis.Since(Start, Start + seconds(3600.0)));
  EXPECT_FALSE(axis.May_Move(Start + seconds(60.0)));
  EXPECT_LT(axis.Since(Start, Start + seconds(3600.0)).Forward, cut.Since(Start, Start + seconds(3600.0)).Forward);
  EXPECT_TRUE(cut.May_Move(Start + seconds(3600.0)));
}

// A stop that reached a device taken on the port opened again, before it is known as ours:
// while it is on probation it is taken to stop with the stop (it is let go if it does not rest
// in time), but the axis's reach grows on until the device is known as ours; let go, it takes
// the stop with it.
TEST(Reach_Axis, AStopThatReachedADeviceOnProbationEndsTheMoveOnlyOnceItIsOurs) {
  Executed::Define(Executed::Site);
  const Natural c0 = Motor::Io::C0(D2);
  const Action_List list = Motor::Io::Action_List_For(2147483647, c0, Motor::Io::Dt_Of(6.0, D2));
  const auto at = [](int seconds) { return Start + std::chrono::seconds(seconds); };
  for (const bool is_known_as_ours : {false, true}) {
    Reach::Axis axis(D2);
    axis.Hand(Reach::Course_Of(list, axis.Present(), 0, c0), Start);
    axis.Stop_Written(at(10));
    axis.Heard(at(11), false);
    EXPECT_FALSE(axis.May_Move(at(60)));
    EXPECT_LT(axis.Since(Start, at(60)).Forward, axis.Since(Start, at(3600)).Forward);
    if (is_known_as_ours) {
      axis.Known_As_Ours();
      EXPECT_EQ(axis.Since(Start, at(60)), axis.Since(Start, at(3600)));
      EXPECT_FALSE(axis.May_Move(at(60)));
    } else {
      axis.Line_Lost();
      EXPECT_TRUE(axis.May_Move(at(3600)));
    }
  }
}

// A hand move far beyond the top speed (the speeds of the parameter file are the user's) has a
// ramp too long to read step by step: it is bounded instead, and holds all the same.
TEST(Reach_Axis, AHandMoveWhoseRampIsTooLongToReadIsBounded) {
  const Executed::Drive_Kind coarse{20'000'000, 10'000'000, 1.0, 0.2};
  Executed::Define(coarse);
  const Natural c0 = Motor::Io::C0(D2);
  const Action_List list = Motor::Io::Action_List_For(2147483647, c0, Motor::Io::Dt_Of(50.0, D2));
  ASSERT_GT(list[0].S, 1 << 24);
  Reach::Axis axis(D2);
  const Reach::Course course = Reach::Course_Of(list, axis.Present(), 0, c0);
  axis.Hand(course, Start);
  Expect_Within_Reach(axis, Model_Run({{0, list}}, 2 * std::int64_t{Motor::Io::Freq()}));
  EXPECT_TRUE(axis.May_Move(Start + std::chrono::hours(24)));
}

}  // namespace
