// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// No motion the stepper layer plans asks the motor for more than the axis's acceleration.
// Random sequences of moves of the mount drive's kind (from rest and from the sidereal rate,
// reversals straight from one speed into the other, moves short and long) are cut into
// half-second slices, planned slice by slice and run on the simulated controller's model,
// on the program's default controller and on a slower and a faster one. The step times the
// model makes say what the motor is really asked for.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mount/motor_io.h"
#include "tests/mount/executed_motion.h"

namespace {

using Executed::Drive_Kind;
using Executed::Leg;

constexpr double Sidereal_Rate = 360.0 / 86164.0905;  // degrees/s
// The acceleration two neighbouring windows of steps may show, in multiples of the drive's,
// beyond what one tick of the period makes (the controller's periods are whole ticks, and
// every action of 1/16 s starts its ramp remainder anew): the controller's own
// point-to-point ramp, a single action, shows up to 1.11 on the default controller.
constexpr double Acceleration_Bound = 1.25;
// Every change of speed the steps show, the tick included: the controller's whole-tick
// periods and the remainder that starts anew with each action cost up to 0.8 of the
// acceleration over 10 ms at the fastest speed, and the ramps that follow the profile's
// speeds may ask a little more than the acceleration to catch up with them. Planned
// without fitting the ramps to their slots, as the controller's actions were first
// planned, a 20 degree slew already showed 1.58 so.
constexpr double As_Stepped_Bound = 1.5;
constexpr int Sequences_Per_Controller = 100;

struct Controller {
  const char* name;
  Drive_Kind kind;
};

void PrintTo(const Controller& c, std::ostream* os) { *os << c.name; }

std::string Image_Of(const std::vector<Leg>& legs) {
  std::ostringstream image;
  for (const Leg& leg : legs) {
    image << " {" << leg.V << ", " << leg.Ve << ", " << leg.Cruise << ", " << leg.Hold << "}";
  }
  return image.str();
}

// Two to four legs from rest, and a last one to rest: the sidereal rate held; a reversal
// straight from the speed the leg before ended with; or a move to rest or to the sidereal
// rate, at up to the drive's fastest speed and with a cruise of none to three seconds.
std::vector<Leg> Random_Legs(std::mt19937_64& random, const Drive_Kind& kind) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto log_uniform = [&](double low, double high) { return low * std::pow(high / low, unit(random)); };
  const auto sign = [&] { return unit(random) < 0.5 ? -1.0 : 1.0; };
  std::vector<Leg> legs;
  double speed = 0.0;  // the speed the last leg ends with
  const int count = 2 + static_cast<int>(unit(random) * 3.0);
  for (int index = 0; index < count; ++index) {
    const double roll = unit(random);
    Leg leg{};
    if (roll < 0.2) {
      const double rate = sign() * Sidereal_Rate;
      leg = {rate, rate, 0.0, log_uniform(0.5, 3.0)};
    } else {
      const double v = roll < 0.4 && speed != 0.0 ? -std::copysign(log_uniform(0.001, kind.Vm), speed)
                                                  : sign() * log_uniform(0.0005, kind.Vm);
      const double ve = unit(random) < 0.7 ? 0.0 : std::copysign(Sidereal_Rate, v);
      const double cruise = unit(random) < 0.3 ? 0.0 : log_uniform(0.001, 3.0);
      // A profile ramps from its start speed beyond the cruise speed and back, or straight.
      leg = {(v - speed) * (v - ve) < 0.0 ? speed : v, ve, cruise, 2.0 * unit(random)};
    }
    legs.push_back(leg);
    speed = leg.Ve;
  }
  legs.push_back({0.0, 0.0, 0.0, 1.0});
  return legs;
}

class Random_Moves : public testing::TestWithParam<Controller> {};

// Planned slice by slice, the moves never run the controller dry; every slice's actions last
// it, but for ticks carried into the next slice that are fewer than the period of the step
// that comes next; the acceleration between any two neighbouring windows of steps stays
// within 1.25 times the drive's, beyond a tick (1.5 with it); the drive stands and turns only from the
// creep speed; and it arrives where the moves end.
TEST_P(Random_Moves, NeverAskMoreThanTheAxissAcceleration) {
  const Drive_Kind kind = GetParam().kind;
  Executed::Define(kind);
  std::mt19937_64 random(37);
  for (int sequence = 0; sequence < Sequences_Per_Controller; ++sequence) {
    const std::vector<Leg> legs = Random_Legs(random, kind);
    SCOPED_TRACE("sequence " + std::to_string(sequence) + ":" + Image_Of(legs));
    double end = 0.0;
    const Executed::Execution run = Executed::Executed(Executed::Slices_Of(legs, kind.Am, &end));
    EXPECT_FALSE(run.Dry) << "ran dry by slice " << run.Dry.value_or(0);
    for (std::size_t slice = 0; slice < run.Slices.size(); ++slice) {
      const Executed::Slice& s = run.Slices[slice];
      if (s.Period == Motor::Io::Infinite) {
        EXPECT_EQ(s.Carried_Out, 0) << "slice " << slice << ": the axis stands";
        continue;
      }
      // The next slice's first step comes when the carried ticks begin; its second one a
      // period later, after the slice's start.
      std::int64_t next = s.Period;
      if (slice + 1 < run.Slices.size() && run.Slices[slice + 1].Actions[0].S > 0) {
        next = std::max(next, Executed::First_Gap_Of(run.Slices[slice + 1].Actions[0]));
      }
      EXPECT_GE(s.Carried_Out, 0) << "slice " << slice;
      EXPECT_LT(s.Carried_Out, next) << "slice " << slice << ": ticks carried beyond a step period";
    }
    const Executed::Acceleration worst =
        Executed::Worst_Acceleration_Of(run.Steps, kind, Executed::Measure::Beyond_A_Tick);
    EXPECT_LE(worst.Ratio, Acceleration_Bound) << "at tick " << worst.At << " speed " << worst.Speed;
    const Executed::Acceleration stepped =
        Executed::Worst_Acceleration_Of(run.Steps, kind, Executed::Measure::As_Stepped);
    EXPECT_LE(stepped.Ratio, As_Stepped_Bound) << "at tick " << stepped.At << " speed " << stepped.Speed;
    const Executed::Standstill stop = Executed::Fastest_Stop_Of(run.Steps, kind);
    EXPECT_LE(stop.Speed, Executed::Stop_Speed_Bound_Of(kind)) << "at tick " << stop.At;
    EXPECT_EQ(run.Position, Motor::Io::N_Of(end, Device::D2) - Motor::Io::N_Of(50.0, Device::D2));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, Random_Moves,
    testing::Values(
        // The program's default: 5 MHz, 1,232,086 steps per revolution, 6 degrees/s, 3 degrees/s**2.
        Controller{"Default", Executed::Site},
        // A slower clock and a slower axis: 1 MHz, 1.5 degrees/s, 0.75 degrees/s**2.
        Controller{"Slower", {1'000'000, 1'232'086, 1.5, 0.75}},
        // A faster clock and a faster axis with coarser steps: 20 MHz, 400,000 steps per
        // revolution, 12 degrees/s, 8 degrees/s**2.
        Controller{"Faster", {20'000'000, 400'000, 12.0, 8.0}}),
    [](const testing::TestParamInfo<Controller>& info) { return std::string(info.param.name); });

}  // namespace
