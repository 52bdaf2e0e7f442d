// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "mount/motor_io_planner.h"
#include "mount/motor_io_protocol.h"
#include "mount/motor_io_protocol_simulation.h"

namespace {

using Motor::Io::Acceleration_Kind;
using Motor::Io::Action;
using Motor::Io::Action_List;
using Motor::Io::Step_Direction;
constexpr auto Accelerate = Acceleration_Kind::Accelerate;
constexpr auto Decelerate = Acceleration_Kind::Decelerate;
constexpr auto Keep_Speed = Acceleration_Kind::Keep_Speed;
constexpr auto Forward = Step_Direction::Forward;
constexpr auto Backward = Step_Direction::Backward;

std::vector<Action> Actions_Of(const Action_List& list) { return {list.begin(), list.end()}; }

struct List_Case {
  const char* name;
  std::int32_t s;
  std::int32_t c_0;
  std::int32_t c_m;
  std::vector<Action> expected;
};

void PrintTo(const List_Case& c, std::ostream* os) {
  *os << c.name << ": s " << c.s << ", c0 " << c.c_0 << ", cm " << c.c_m;
}

class Action_List_For : public testing::TestWithParam<List_Case> {};

TEST_P(Action_List_For, BuildsTheRampCruiseAndStop) {
  const List_Case& c = GetParam();
  EXPECT_EQ(Actions_Of(Motor::Io::Action_List_For(c.s, c.c_0, c.c_m)), c.expected);
}

// With C0 = 4000 and Cm = 1000 the ramp length is 9 x 4000**2 div (16 x 1000**2) = 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, Action_List_For,
    testing::Values(
        List_Case{"NoSteps", 0, 4000, 1000, {}},
        List_Case{"NoCruisePeriodGoesOnAtThePresentOne", 500, 4000, 0, {{0, 0, 500, Keep_Speed, Forward}}},
        List_Case{"FullRampsAroundACruise",
                  100,
                  4000,
                  1000,
                  {{0, 4000, 9, Accelerate, Forward}, {0, 0, 82, Keep_Speed, Forward}, {9, 0, 9, Decelerate, Forward}}},
        List_Case{"ShortMoveBackwardHalfUpHalfDown",
                  -10,
                  4000,
                  1000,
                  {{0, 4000, 5, Accelerate, Backward}, {5, 0, 5, Decelerate, Backward}}},
        List_Case{"OddShortMoveCruisesTheMiddleStep",
                  11,
                  4000,
                  1000,
                  {{0, 4000, 5, Accelerate, Forward}, {0, 0, 1, Keep_Speed, Forward}, {5, 0, 5, Decelerate, Forward}}},
        List_Case{"OneStep",
                  1,
                  4000,
                  1000,
                  {{0, 4000, 0, Accelerate, Forward}, {0, 0, 1, Keep_Speed, Forward}, {0, 0, 0, Decelerate, Forward}}},
        // A hand move at speed 0: one endless cruise backward at the standstill period.
        List_Case{"HandMoveAtSpeedZero",
                  -2147483647,
                  4000,
                  Motor::Io::Infinite,
                  {{0, Motor::Io::Infinite, 2147483647, Keep_Speed, Backward}}},
        // A cruise period so small that the ramp length leaves 32 bits: no ramp.
        List_Case{"RampLengthBeyond32Bits", -7, 2000000000, 1, {{0, 1, 7, Keep_Speed, Backward}}}),
    [](const testing::TestParamInfo<List_Case>& info) { return std::string(info.param.name); });

TEST(Action_List, RefusesASeventeenthAction) {
  Action_List list;
  for (int count = 0; count < Action_List::Capacity; ++count) {
    list.Append({0, 100, 1, Keep_Speed, Forward});
  }
  EXPECT_THROW(list.Append({0, 100, 1, Keep_Speed, Forward}), Constraint_Error);
  EXPECT_EQ(list.Count(), 16);
}

TEST(Action_List_For, RefusesTheSmallestStepCount) {
  EXPECT_THROW(Motor::Io::Action_List_For(std::numeric_limits<std::int32_t>::min(), 4000, 1000), Constraint_Error);
}

// A controller of 1 MHz with 36000 steps per revolution (0.01 degrees per step) on D1
// and 7200 on D2, 2 degrees per second at most, accelerations 1 and 0.5 degrees/s**2.
class Stepper : public testing::Test {
 protected:
  void SetUp() override {
    Device::Steps_Per_Revolution steps;
    steps[Device::D1] = 36000;
    steps[Device::D2] = 7200;
    Motor::Io::Define(1'000'000, steps, {2.0, 1.0, Device::D1}, {2.0, 0.5, Device::D2}, epsilon);
  }
  Motor::Values epsilon{};
};

TEST_F(Stepper, DefineGivesTheStepAnglesAndTheAvr446Periods) {
  EXPECT_DOUBLE_EQ(epsilon[Device::D1], 0.01);
  EXPECT_DOUBLE_EQ(epsilon[Device::D2], 0.05);
  // AVR446: c0 = 0.676 f sqrt (2 alpha / a) with the step angle alpha in degrees, to the
  // nearest tick. Worked out with python3: 0.676e6 * math.sqrt(2 * 0.01 / 1.0) = 95600.837
  // for D1 and 0.676e6 * math.sqrt(2 * 0.05 / 0.5) = 302316.391 for D2.
  EXPECT_EQ(Motor::Io::C0(Device::D1), 95601);
  EXPECT_EQ(Motor::Io::C0(Device::D2), 302316);
  // At 2 degrees per second D1 makes 200 steps per second: 5000 ticks apart.
  EXPECT_EQ(Motor::Io::Cm(Device::D1), 5000);
  EXPECT_EQ(Motor::Io::Cm(Device::D2), 25000);
  EXPECT_EQ(Motor::Io::Planner::Data_Of(Device::D1).Cmin, 4999);
  EXPECT_EQ(Motor::Io::Planner::Data_Of(Device::D1).Cmax, 95601);
}

TEST_F(Stepper, DefineRefusesAZeroAcceleration) {
  Device::Steps_Per_Revolution steps;
  steps[Device::D1] = 36000;
  steps[Device::D2] = 36000;
  EXPECT_THROW(Motor::Io::Define(1'000'000, steps, {2.0, 0.0, Device::D1}, {2.0, 1.0, Device::D2}, epsilon),
               Constraint_Error);
}

TEST_F(Stepper, Conversions) {
  EXPECT_EQ(Motor::Io::Dt_Of(0.0, Device::D1), Motor::Io::Infinite);
  EXPECT_EQ(Motor::Io::Dt_Of(-2.0, Device::D1), 5000);
  // Periods up to 32 bits; a slower speed stands still, in either direction.
  EXPECT_EQ(Motor::Io::Dt_Of(-1.0e4 / 2.0e9, Device::D1), 2'000'000'000);
  EXPECT_EQ(Motor::Io::Dt_Of(1.0e-9, Device::D1), Motor::Io::Infinite);
  EXPECT_EQ(Motor::Io::Dt_Of(-1.0e-9, Device::D1), Motor::Io::Infinite);
  EXPECT_EQ(Motor::Io::V_Of(Motor::Io::Infinite, Device::D1), 0.0);
  EXPECT_DOUBLE_EQ(Motor::Io::V_Of(5000, Device::D1), 2.0);
  // Half a step rounds outward.
  EXPECT_EQ(Motor::Io::N_Of(0.005, Device::D1), 1);
  EXPECT_EQ(Motor::Io::N_Of(-0.005, Device::D1), -1);
  EXPECT_THROW(Motor::Io::N_Of(1.0e9, Device::D1), Constraint_Error);
  EXPECT_DOUBLE_EQ(Motor::Io::S_Of(-36000, Device::D1), -360.0);
  EXPECT_EQ(Motor::Io::C_Of(Time::Ut{62500000}), 62500);  // 1/16 s
  EXPECT_EQ(Motor::Io::C_Of(Time::Ut{1500}), 2);          // 1.5 ticks round outward
  EXPECT_EQ(Motor::Io::N_Of(62500, 1.0, 1.0, Device::D1), Motor::Io::Maximum_N);
}

struct Distance_Case {
  std::int32_t from;
  std::int32_t to;
  std::int32_t expected;
};

TEST_F(Stepper, DistanceTakesTheShorterWay) {
  // 36000 steps per revolution: half a turn is 18000 steps.
  const Distance_Case cases[] = {
      {0, 18000, 18000}, {0, 18001, 18001 - 36000}, {35990, 10, 20},
      {10, 35990, -20},  {0, -18000, -18000},       {5, 5 + 36000 * 3 + 7, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Motor::Io::Distance(c.from, c.to, Device::D1), c.expected) << c.from << " -> " << c.to;
  }
}

// A profile that starts at Sb with speed V and keeps it.
Motor::Update_Profile Constant(double sb1, double v1, double sb2 = 0.0, double v2 = 0.0) {
  Motor::Update_Profile profile;
  profile[Device::D1] = {sb1, v1, v1, 0.0, sb1 + v1 / 2, v1, {}, {}, {}};
  profile[Device::D2] = {sb2, v2, v2, 0.0, sb2 + v2 / 2, v2, {}, {}, {}};
  return profile;
}

std::int64_t Steps_Of(const Action_List& list) {
  std::int64_t steps = 0;
  for (const Action& a : list) {
    steps += a.D == Forward ? a.S : -std::int64_t{a.S};
  }
  return steps;
}

// The ticks the simulated controller takes for the actions of a list on D1.
std::int64_t Ticks_Of(const Action_List& list) {
  constexpr std::int32_t Pause = 100'000'000;
  Motor::Io::Protocol::Simulation::Controller model{1'000'000};
  model.Set_Initial_Count(Motor::Io::C0(Device::D1), Motor::Io::C0(Device::D2));
  model.Set_Positions({0, 0});
  model.Synchronize();
  for (const Action& a : list) {
    model.Update(Device::D1, a);
  }
  model.Update(Device::D1, {Pause, 0, 0, Keep_Speed, Step_Direction::Undefined});
  model.Update(Device::D2, {Pause, 0, 0, Keep_Speed, Step_Direction::Undefined});
  while (model.The_Time() < 3'000'000) {
    model.Advance();
  }
  EXPECT_EQ(model.Step_Data().Positions.M1, Steps_Of(list));
  EXPECT_FALSE(model.Has_Error());
  return model.Axis(Device::D1).Next_Step - Pause - model.Half_Second();
}

TEST_F(Stepper, ADriveAtRestGetsEightPauses) {
  Action_List m1;
  Action_List m2;
  Motor::Io::Planner::Plan(Constant(10.0, 0.0), m1, m2);
  ASSERT_EQ(m1.Count(), 8);
  for (const Action& a : m1) {
    EXPECT_EQ(a, (Action{62500, 0, 0, Keep_Speed, Step_Direction::Undefined}));
  }
  EXPECT_EQ(m2, m1);
}

TEST_F(Stepper, ACruiseFasterThanTheDriveIsCutToTheShortestPeriod) {
  Action_List m1;
  Action_List m2;
  // From rest up to 2 degrees/s at the drive's acceleration, 1 degree/s**2, then on at
  // 2.1 degrees/s: 210 steps per second, 4762 ticks a step, where the drive allows 4999.
  constexpr Time::Ut Half{500'000'000};
  double sb = 20.0;
  for (int slice = 0; slice < 4; ++slice) {
    const double vb = 0.5 * slice;
    const double se = sb + (2.0 * vb + 0.5) / 4.0;
    Motor::Update_Profile profile = Constant(0.0, 0.0);
    profile[Device::D1] = {sb, vb, vb + 0.5, 1.0, se, vb + 0.5, Half, Half, Half};
    Motor::Io::Planner::Plan(profile, m1, m2);
    sb = se;
  }
  for (int slice = 0; slice < 3; ++slice) {
    Motor::Io::Planner::Plan(Constant(sb, 2.1), m1, m2);
    sb += 2.1 / 2.0;
  }
  for (const Action& a : m1) {
    EXPECT_EQ(a.K, Keep_Speed);
    EXPECT_EQ(a.C, 4999);
    EXPECT_GE(a.S, 62500 / 4999);  // the gap reaching into the slot from the one before may take a step
    EXPECT_LE(a.S, 62500 / 4999 + 1);
    EXPECT_EQ(a.D, Forward);
  }
  // The steps left out are carried: the drive is behind, never ahead.
  EXPECT_LT(Motor::Io::Planner::Data_Of(Device::D1).Sr, 0);
}

TEST_F(Stepper, AProfileAcrossTheEndOfTheRevolutionMovesForward) {
  Action_List m1;
  Action_List m2;
  Motor::Io::Planner::Plan(Constant(359.9, 0.4), m1, m2);  // 0.2 degrees in half a second: 20 steps
  // From rest the drive reaches the speed at its acceleration: the steps it has not made yet
  // are the residue it carries.
  EXPECT_GT(Steps_Of(m1), 0);
  EXPECT_EQ(Steps_Of(m1) - Motor::Io::Planner::Data_Of(Device::D1).Sr, 20);
  EXPECT_EQ(Ticks_Of(m1) + Motor::Io::Planner::Data_Of(Device::D1).Tr, 500000);
}

// The next slice starts from the end position the mount drive gave the slice before, which
// the sum of a slice's phases may miss by a rounding. On a half step (here 2000.5 steps of
// 0.01 degrees) that is a step, which the drive would never make up: the slice plans to its
// given end.
TEST_F(Stepper, ASliceEndsWhereTheNextOneStarts) {
  const double se = 20.005 + 1e-12;  // just beyond the half step: 2,001 steps
  const double v = 0.01 - 1e-11;     // the phases' sum just short of it: 2,000 steps
  Motor::Update_Profile moving = Constant(0.0, 0.0);
  moving[Device::D1] = {20.0, v, v, 0.0, se, v, {}, {}, {}};
  Motor::Update_Profile resting = Constant(0.0, 0.0);
  resting[Device::D1] = {se, 0.0, 0.0, 0.0, se, 0.0, {}, {}, {}};
  Action_List m1;
  Action_List m2;
  Motor::Io::Planner::Plan(moving, m1, m2);
  std::int64_t steps = Steps_Of(m1);
  Motor::Io::Planner::Plan(resting, m1, m2);
  steps += Steps_Of(m1);
  EXPECT_EQ(steps - Motor::Io::Planner::Data_Of(Device::D1).Sr, Motor::Io::N_Of(se, Device::D1) - 2000);
}

TEST_F(Stepper, TheActionsOfAFollowedSliceFillItsTime) {
  // From rest to 0.2 degrees/s within the slice: a ramp, then cruise.
  Motor::Update_Profile profile;
  profile[Device::D1] = {
      50.0, 0.0, 0.2, 1.0, 50.0 + 0.08, 0.2, Time::Ut{200'000'000}, Time::Ut{500'000'000}, Time::Ut{500'000'000}};
  profile[Device::D2] = Constant(0.0, 0.0)[Device::D2];
  Action_List m1;
  Action_List m2;
  Motor::Io::Planner::Plan(profile, m1, m2);
  // 0.02 degrees on the ramp and 0.06 in the cruise: 8 steps, but for the residue the next
  // slice makes good (a step at most: the drive comes back to the profile over two slots
  // rather than faster than its acceleration).
  const std::int32_t residue = Motor::Io::Planner::Data_Of(Device::D1).Sr;
  EXPECT_EQ(Steps_Of(m1) - residue, 8);
  EXPECT_LE(std::abs(residue), 1);
  // Whatever an action leaves unused or overruns is carried, so the slice's ticks add up.
  EXPECT_EQ(Ticks_Of(m1) + Motor::Io::Planner::Data_Of(Device::D1).Tr, 500000);
}

// A controller of 1 MHz with 0.0001 degrees per step on both axes, 2 degrees per second
// at most and 1 degree/s**2.
void Define_Fine_Steps() {
  Device::Steps_Per_Revolution steps;
  steps[Device::D1] = 3'600'000;
  steps[Device::D2] = 3'600'000;
  Motor::Values epsilon;
  // 0.9 degrees/s: a period of 111 ticks; faster, one tick would be felt more than the
  // acceleration (the layer refuses 2 degrees/s for this drive).
  Motor::Io::Define(1'000'000, steps, {0.9, 1.0, Device::D1}, {0.9, 1.0, Device::D2}, epsilon);
}

// A slew at half the drive's acceleration with steps of 0.0001 degrees: the ramps run at
// periods of a hundred ticks and more, where one tick is a percent of the speed. Every slice
// makes the steps its profile asks for within its ticks: none are left behind to pile up.
TEST(Stepper_Ramps, ASlewMakesEveryPlannedStepWithinItsSlice) {
  Define_Fine_Steps();
  constexpr Time::Ut Half{500'000'000};
  double sb = 10.0;
  double vb = 0.0;
  std::int32_t tr = 0;
  std::int32_t sr = 0;
  // Three slices from rest up to 0.75 degrees/s at 0.5 degrees/s**2, three back to rest.
  for (int slice = 0; slice < 6; ++slice) {
    Motor::Update_Profile profile = Constant(0.0, 0.0);
    const bool up = slice < 3;
    const double ve = up ? vb + 0.25 : vb - 0.25;
    const double se = sb + (vb + ve) / 4;
    profile[Device::D1] = up ? Motor::Delta_Profile{sb, vb, ve, 0.5, se, ve, Half, Half, Half}
                             : Motor::Delta_Profile{sb, vb, vb, 0.5, se, ve, {}, {}, Half};
    Action_List m1;
    Action_List m2;
    Motor::Io::Planner::Plan(profile, m1, m2);
    const Motor::Io::Planner::Drive_Data& da = Motor::Io::Planner::Data_Of(Device::D1);
    EXPECT_LE(std::abs(da.Sr), 1) << "slice " << slice;
    EXPECT_EQ(Steps_Of(m1), std::lround(se * 10000) - std::lround(sb * 10000) + da.Sr - sr) << "slice " << slice;
    EXPECT_EQ(Ticks_Of(m1) + da.Tr - tr, 500000) << "slice " << slice;
    tr = da.Tr;
    sr = da.Sr;
    sb = se;
    vb = ve;
  }
}

// Ten minutes at the sidereal rate with steps of 0.0001 degrees, planned slice by slice and
// run on the controller model. At every slice end the axis stands exactly on the planned
// angle rounded to a step (the step that falls due at that very moment, the first of the
// next slice, left aside): no tick and no step is lost or gained over the whole track.
TEST(Stepper_Tracking, TheControllerStandsOnThePlannedStepAtEverySliceEnd) {
  Define_Fine_Steps();
  constexpr double Rate = 360.0 / 86164.0905;
  auto target = [](int slice) { return 10.0 + Rate * 0.5 * slice; };
  Motor::Io::Protocol::Simulation::Controller model{1'000'000};
  model.Set_Initial_Count(Motor::Io::C0(Device::D1), Motor::Io::C0(Device::D2));
  model.Set_Positions({Motor::Io::N_Of(target(0), Device::D1), 0});
  model.Synchronize();
  std::vector<bool> steps_at_start;  // whether a slice's first action on D1 steps at once
  auto queue = [&](int slice) {
    Action_List m1;
    Action_List m2;
    Motor::Io::Planner::Plan(Constant(target(slice), Rate), m1, m2);
    for (int index = 0; index < m1.Count(); ++index) {
      model.Update(Device::D1, m1[index]);
      model.Update(Device::D2, m2[index]);
    }
    steps_at_start.push_back(m1[0].S > 0);
  };
  queue(0);
  queue(1);
  for (int slice = 0; slice < 1200; ++slice) {
    const std::int64_t end = model.Half_Second() + (slice + 1) * std::int64_t{500'000};
    while (model.The_Time() <= end) {
      model.Advance();
    }
    const Motor::Io::Step_Information data = model.Step_Data();
    ASSERT_EQ(data.Positions.M1 - (steps_at_start[static_cast<std::size_t>(slice + 1)] ? 1 : 0),
              std::lround(target(slice + 1) * 10000))
        << "slice " << slice;
    ASSERT_EQ(data.Positions.M2, 0);
    queue(slice + 2);
  }
  EXPECT_FALSE(model.Has_Error());
}

TEST_F(Stepper, APlanningFailureLeavesTheListsUnsent) {
  Action_List m1;
  Action_List m2;
  m1.Append({0, 1, 1, Keep_Speed, Forward});
  const Action_List before = m1;
  // So fast that the position leaves the 32-bit step count within the slice.
  EXPECT_THROW(Motor::Io::Planner::Plan(Constant(0.0, 1.0e9), m1, m2), Motor::Not_Planned);
  EXPECT_EQ(m1, before);
  EXPECT_TRUE(m2.Is_Empty());
}

// A profile that sets out at twice the speed the axis may run: the axis falls behind by more
// than its bound (20 steps, or 5 ms of the profile's motion) from the first slot on, and an
// axis that stands beyond it at the end of every slot of a slice is not driven: nothing of the
// slice is planned, and the mount is to stop with the reason. Half as fast is followed.
TEST_F(Stepper, AnAxisThatStaysBehindItsMotionForAWholeSliceIsNotDriven) {
  Action_List m1;
  Action_List m2;
  EXPECT_THROW(Motor::Io::Planner::Plan(Constant(0.0, 4.0), m1, m2), Motor::Drive_Behind);
  EXPECT_TRUE(m1.Is_Empty());
  EXPECT_TRUE(m2.Is_Empty());
  SetUp();
  EXPECT_NO_THROW(Motor::Io::Planner::Plan(Constant(0.0, 0.004), m1, m2));
  EXPECT_FALSE(m1.Is_Empty());
}

TEST(Link_Dispatch, AnswersForTheSimulationAndConnectsTheRealLinks) {
  Error::Message();  // no message left pending by an earlier test
  Motor::Io::Protocol::Do_Connect(Parameter::Connection_Kind::Is_Simulated);
  EXPECT_EQ(Motor::Io::Protocol::Connection_Kind(), Parameter::Connection_Kind::Is_Simulated);
  EXPECT_EQ(Motor::Io::Protocol::Connected_Device_Version(), Motor::Hardware_Version::Unknown);
  EXPECT_EQ(Motor::Io::Protocol::Hardware_Board_Temperature(), Motor::Unknown_Board_Temperature);
  EXPECT_EQ(Motor::Io::Protocol::Actual_Device_Synch_State(), Device::Time_Synch_State::Idle);
  Motor::Io::Protocol::Do_Set_Autoguiding_Rate(50);  // only the UDP controller takes one
  // Without a line or a controller to talk to, the real links refuse to connect.
  EXPECT_THROW(Motor::Io::Protocol::Do_Connect(Parameter::Connection_Kind::Is_Serial), Error::Occurred);
  EXPECT_EQ(Error::Message(), "No access to the serial port");
  EXPECT_THROW(Motor::Io::Protocol::Do_Connect(Parameter::Connection_Kind::Is_Udp), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Can't connect the telescope");
  Motor::Io::Protocol::Do_Connect(Parameter::Connection_Kind::Is_Simulated);
}

TEST(Offset_Per_Action, RoundsToWholeStepsPerSixteenthOfASecond) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{3, 1}, {40, 3}, {-40, -3}, {-3, -1}, {0, 0}, {16, 1}};
  for (const auto& [n, expected] : cases) {
    EXPECT_EQ(Motor::Io::Offset_Per_Action(n), expected) << n;
  }
}

}  // namespace
