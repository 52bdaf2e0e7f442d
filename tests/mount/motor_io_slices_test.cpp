// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The actions of every slice last the slice on the controller. An axis's moves are cut
// into half-second slices as the mount drive cuts them, planned by the stepper layer and
// run on the simulated controller's model: the model's own execution says how long each
// slice's actions take, and whether the axis runs out of actions while the program sends
// one slice every half second, half a second ahead, as it does.
//
// The controller is the one of the test site's parameters: 5 MHz, 1,232,086 steps per
// revolution on both axes (0.00029 degrees a step), 6 degrees/s and 3 degrees/s**2 at
// most; a start from rest waits C0 = 47,174 ticks. Slow moves there creep, with periods
// of tens of thousands of ticks, and their few steps per action make ramps from a fast
// period finish long before their action's time is up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mount/motor.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol_simulation.h"
#include "mount/motor_seams.h"

namespace {

using Device::D1;
using Device::D2;
using Motor::Io::Action;
using Motor::Io::Action_List;
namespace Simulation = Motor::Io::Protocol::Simulation;

constexpr Motor::Io::Natural Frequency = 5'000'000;
constexpr std::int64_t Half = Frequency / 2;  // ticks of one slice
constexpr Time::Ut Half_Second{500'000'000};
constexpr double Acceleration = 3.0;
constexpr Action Pause{Frequency / 16, 0, 0, Motor::Io::Acceleration_Kind::Keep_Speed,
                       Motor::Io::Step_Direction::Undefined};

void Define_Site_Controller() {
  Device::Steps_Per_Revolution steps;
  steps[D1] = 1'232'086;
  steps[D2] = 1'232'086;
  Motor::Values epsilon;
  Motor::Io::Define(Frequency, steps, {6.0, Acceleration, D1}, {6.0, Acceleration, D2}, epsilon);
}

Simulation::Controller Started_Model() {
  Simulation::Controller model{Frequency};
  model.Set_Initial_Count(Motor::Io::C0(D1), Motor::Io::C0(D2));
  model.Set_Positions({0, 0});
  model.Synchronize();
  return model;
}

// The ticks the controller model takes for the actions of a list on D2: they are queued
// on a model of their own, behind them a long pause, and the model runs until the pause
// has begun.
std::int64_t Ticks_Of(const Action_List& list) {
  constexpr std::int32_t Long_Pause = 1'000'000'000;
  Simulation::Controller model = Started_Model();
  for (const Action& a : list) {
    model.Update(D2, a);
  }
  model.Update(D1, {Long_Pause, 0, 0, Pause.K, Pause.D});
  model.Update(D2, {Long_Pause, 0, 0, Pause.K, Pause.D});
  const auto begun = static_cast<std::uint8_t>(list.Count() + 1);
  while (model.Axis(D2).Get_Index != begun && model.The_Time() < 60 * std::int64_t{Frequency}) {
    model.Advance();
  }
  EXPECT_FALSE(model.Has_Error());
  return model.Axis(D2).Next_Step - Long_Pause - model.Half_Second();
}

// The period the controller waits after the first step of an action (its recurrence, which
// starts every action with a remainder of 0).
std::int64_t First_Gap(const Action& a) {
  const std::int64_t c = a.C;
  const std::int64_t n = std::int64_t{a.N} + 1;
  switch (a.K) {
    case Motor::Io::Acceleration_Kind::Accelerate:
      return c - 2 * c / (4 * n + 1);
    case Motor::Io::Acceleration_Kind::Decelerate:
      if (a.S == 1 && n <= 2) {
        return Motor::Io::C0(D2);  // the ramp runs out at once: a start period
      }
      return c + (2 * c + 4 * n - 2) / (4 * n - 1);
    case Motor::Io::Acceleration_Kind::Keep_Speed:
      break;
  }
  return c;
}

// A move from rest to rest: a ramp at 3 degrees/s**2 up to the speed (or as far as half
// the distance allows), a cruise, a ramp down; then the axis stands for Rest seconds.
struct Move {
  double distance;  // degrees, signed
  double speed;     // degrees/s
  double rest;      // seconds
};

// The profile of a move that starts at T from S.
Motor::Profile Profile_Of(const Move& move, Time::Ut t, double s) {
  const double sign = move.distance < 0.0 ? -1.0 : 1.0;
  const double v = std::min(move.speed, std::sqrt(std::abs(move.distance) * Acceleration));
  const auto ns = [](double seconds) { return Time::Ut{std::llround(seconds * 1e9)}; };
  Motor::Profile m;
  m.Sb = s;
  m.Se = s + move.distance;
  m.Tb = t;
  m.Tm = t + ns(v / Acceleration);
  m.Td = m.Tm + ns((std::abs(move.distance) - v * v / Acceleration) / v);
  m.Tf = m.Td + ns(v / Acceleration);
  m.Te = m.Tf;
  m.V = sign * v;
  m.A = sign * Acceleration;
  return m;
}

// The slices of D2 for the moves, one after the other, from rest at 50 degrees; D1 rests.
std::vector<Motor::Update_Profile> Slices_Of(const std::vector<Move>& moves) {
  std::vector<Motor::Update_Profile> result;
  Time::Ut t{};
  double s = 50.0;
  for (const Move& move : moves) {
    Motor::Profile m = Profile_Of(move, t, s);
    const Time::Ut rest_end = m.Te + Time::Ut{std::llround(move.rest * 1e9)};
    while (t < rest_end) {
      Motor::Set_Slice(t, t + Half_Second);
      Motor::Profile slice;
      Motor::Split(m, slice);
      Motor::Update_Profile profile;
      profile[D1] = {10.0, 0.0, 0.0, 0.0, 10.0, 0.0, {}, {}, {}};
      profile[D2] = Motor::Delta_Of(slice);
      result.push_back(profile);
      t += Half_Second;
    }
    s += move.distance;
  }
  return result;
}

struct Case {
  const char* name;
  std::vector<Move> moves;  // the last one is the slow move, the ones before lead to it
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Slow_Axis : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { Define_Site_Controller(); }
};

// Every slice's actions last the slice, less the ticks carried into the next slice (and
// plus those carried in), which are fewer than one step period of the axis at the slice's
// end (none when it stands); the axis never runs out of actions. After a pause the axis
// stands: its next steps start no faster than a start from rest, whatever period it had
// before the pause.
TEST_P(Slow_Axis, EverySlicesActionsLastTheSliceAndTheAxisNeverRunsDry) {
  const std::vector<Motor::Update_Profile> slices = Slices_Of(GetParam().moves);
  Simulation::Controller model = Started_Model();
  std::int32_t carried_in = 0;
  bool after_pause = false;
  for (std::size_t slice = 0; slice < slices.size(); ++slice) {
    Action_List m1;
    Action_List m2;
    Motor::Io::Plan(slices[slice], m1, m2);
    const Motor::Io::Drive_Data& da = Motor::Io::Data_Of(D2);
    const std::int64_t ticks = Ticks_Of(m2);
    EXPECT_EQ(ticks, Half + carried_in - da.Tr) << "slice " << slice;
    EXPECT_GE(da.Tr, 0) << "slice " << slice;
    if (da.C == Motor::Io::Infinite) {
      EXPECT_EQ(da.Tr, 0) << "slice " << slice << ": the axis stands";
    } else {
      EXPECT_LT(da.Tr, da.C) << "slice " << slice << ": ticks carried beyond a step period";
    }
    carried_in = da.Tr;
    for (const Action& a : m2) {
      if (a.S > 0) {
        if (after_pause) {
          EXPECT_GE(First_Gap(a), Motor::Io::C0(D2) / 2)
              << "slice " << slice << ": a start from a pause faster than from rest";
        }
        after_pause = false;
      } else {
        after_pause = true;
      }
    }
    // Queued at the tick half a second before the slice begins, as the mount drive sends
    // it; the model runs on to the next tick.
    for (const Action& a : m2) {
      model.Update(D2, a);
    }
    for (int n = 0; n < Motor::Io::Actions_Per_Update; ++n) {
      model.Update(D1, Pause);
    }
    while (model.The_Time() <= static_cast<std::int64_t>(slice + 1) * Half) {
      model.Advance();
    }
    ASSERT_FALSE(model.Has_Error()) << "the axis ran out of actions in slice " << slice - 1 << " or " << slice;
  }
}

constexpr double Creep_Rate = 0.019;  // degrees/s, a tenth of a degree in a slew of 5 s: 76,891 ticks a step
constexpr double Slowest = 0.0005;    // degrees/s: 2.9 million ticks a step

INSTANTIATE_TEST_SUITE_P(
    Moves, Slow_Axis,
    testing::Values(Case{"FromRest", {{0.106, Creep_Rate, 1.0}}}, Case{"FromRestBackward", {{-0.106, Creep_Rate, 1.0}}},
                    Case{"FromRestOneStep", {{0.0003, Creep_Rate, 1.0}}},
                    Case{"FromRestThreeStepsBackward", {{-0.001, 0.004, 1.0}}},
                    Case{"FromRestSlowestCreep", {{0.002, Slowest, 1.0}}}, Case{"FromRestLarge", {{2.0, 0.1, 1.0}}},
                    Case{"FromRestFullSlew", {{-20.0, 6.0, 1.0}}},
                    // A slew whose last ramp, cut into actions, does not quite come to rest, then a
                    // pause of 2 s, then the slow move.
                    Case{"AfterASlew", {{3.3, 3.0, 2.0}, {0.106, Creep_Rate, 1.0}}},
                    Case{"AfterASlewBackward", {{3.3, 3.0, 2.0}, {-0.106, Creep_Rate, 1.0}}},
                    Case{"AfterAFullSlewOneStep", {{-19.6, 6.0, 2.0}, {0.0003, Creep_Rate, 1.0}}},
                    Case{"AfterAFullSlewSlowestCreep", {{19.6, 6.0, 2.0}, {-0.002, Slowest, 1.0}}},
                    Case{"AfterASlowMoveLarge", {{0.7, 0.5, 2.0}, {-2.0, 0.1, 1.0}}},
                    Case{"AfterASlowMoveFullSlew", {{0.7, 0.5, 2.0}, {20.0, 6.0, 1.0}}},
                    // Reversals: straight from one move into the other.
                    Case{"ReversedAfterASlew", {{3.3, 3.0, 0.0}, {-0.106, Creep_Rate, 1.0}}},
                    Case{"ReversedAfterACreep", {{0.05, Creep_Rate, 0.0}, {-0.05, Creep_Rate, 1.0}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
