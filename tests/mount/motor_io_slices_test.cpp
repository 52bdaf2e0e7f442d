// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The actions of every slice last the slice on the controller, and ask the motor for no
// more than the axis's acceleration. An axis's moves are cut into half-second slices as the
// mount drive cuts them, planned by the stepper layer and run on the simulated controller's
// model: the model's own execution says how long each slice's actions take, whether the
// axis runs out of actions while the program sends one slice every half second, half a
// second ahead, as it does, and, from the times of its steps, what the motor is asked for.
//
// The controller is the one of the test site's parameters: 5 MHz, 1,232,086 steps per
// revolution on both axes (0.00029 degrees a step), 6 degrees/s and 3 degrees/s**2 at
// most; a start from rest waits C0 = 47,174 ticks. Slow moves there creep, with periods
// of tens of thousands of ticks, and their few steps per action make ramps from a fast
// period finish long before their action's time is up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mount/motor_io.h"
#include "mount/motor_io_planner.h"
#include "tests/mount/executed_motion.h"

namespace {

using Executed::Move;
using Motor::Io::Action;

constexpr std::int64_t Half = Executed::Site.Frequency / 2;  // ticks of one slice

struct Case {
  const char* name;
  std::vector<Move> moves;  // the last one is the slow move, the ones before lead to it
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Slow_Axis : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { Executed::Define(Executed::Site); }
};

// Every slice's actions last the slice, less the ticks carried into the next slice (and
// plus those carried in), which are fewer than one step period of the axis at the slice's
// end (none when it stands); the axis never runs out of actions. After a pause the axis
// stands: its next steps start no faster than a start from rest, whatever period it had
// before the pause. No two neighbouring windows of steps show more than 1.25 times the
// axis's acceleration, beyond what one tick of the period makes; the axis stands and turns
// only from the creep speed, follows the profile within 7 steps, and arrives where the moves
// end.
TEST_P(Slow_Axis, EverySlicesActionsLastTheSliceAndTheAxisNeverRunsDry) {
  std::vector<Executed::Leg> legs;
  for (const Move& move : GetParam().moves) {
    legs.push_back(Executed::Leg_Of(move, Executed::Site[Device::D2].Am));
  }
  double end = 0.0;
  const Executed::Execution run = Executed::Executed(Executed::Slices_Of(legs, Executed::Site[Device::D2].Am, &end));
  EXPECT_THAT(Executed::Violations_Of(run, Executed::Site, Executed::Fine, end), testing::IsEmpty());
  bool after_pause = false;
  for (std::size_t slice = 0; slice < run.Axes[Device::D2].Slices.size(); ++slice) {
    for (const Action& a : run.Axes[Device::D2].Slices[slice].Actions) {
      if (a.S > 0) {
        if (after_pause) {
          EXPECT_GE(Executed::First_Gap_Of(a), Motor::Io::C0(Device::D2) / 2)
              << "slice " << slice << ": a start from a pause faster than from rest";
        }
        after_pause = false;
      } else {
        after_pause = true;
      }
    }
  }
}

// A move from rest that covers only 20 steps in its first slot, at 3 degrees/s**2 from the
// slot's start: the ramp that makes them at the drive's acceleration ends before the slot
// does. The time to spare is a pause before it, and the ramp starts as a start from rest at
// the drive's acceleration does (C0, ramp position 0), not slower through the whole slot:
// the slots after it would have to catch up faster than the drive's acceleration.
TEST(Start_From_Rest, TimeToSpareIsAPauseBeforeARampAtTheDrivesAcceleration) {
  Executed::Define(Executed::Site);
  const std::vector<Motor::Update_Profile> slices = Executed::Slices_Of(
      {Executed::Leg_Of({0.16749, 2.058, 1.2}, Executed::Site[Device::D2].Am)}, Executed::Site[Device::D2].Am);
  Motor::Io::Action_List m1;
  Motor::Io::Action_List m2;
  Motor::Io::Planner::Plan(slices[0], m1, m2);
  ASSERT_GE(m2.Count(), 2);
  EXPECT_EQ(m2[0].S, 0);
  EXPECT_GT(m2[0].N, 0);
  EXPECT_EQ(m2[1].K, Motor::Io::Acceleration_Kind::Accelerate);
  EXPECT_EQ(m2[1].C, Motor::Io::C0(Device::D2));
  EXPECT_EQ(m2[1].N, 0);
  EXPECT_GE(m2[1].S, 20);
  // Pause and ramp make every step that falls due within the slot: the last one's gap
  // reaches beyond it by less than the period the ramp reaches (a tenth of C0 at 20 steps
  // from rest), and the next slot goes on from there.
  Motor::Io::Action_List first_slot;
  first_slot.Append(m2[0]);
  first_slot.Append(m2[1]);
  EXPECT_GE(Executed::Ticks_Of(first_slot), Half / Motor::Io::Actions_Per_Update);
  EXPECT_LT(Executed::Ticks_Of(first_slot), Half / Motor::Io::Actions_Per_Update + Motor::Io::C0(Device::D2) / 8);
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
                    // A move that turns back from its peak speed (0.95 degrees/s) within a slot; one
                    // whose start from rest has most of its first slot to spare.
                    Case{"FromRestToItsPeakAndBack", {{0.3, 6.0, 1.0}}},
                    Case{"FromRestLateInTheFirstSlot", {{0.16749, 2.058, 1.2}}},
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
