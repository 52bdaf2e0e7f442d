// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The motion the stepper layer plans holds for every controller the parameter file allows.
// Random sequences of moves of the mount drive's kind (from rest and from the sidereal rate,
// reversals straight from one speed into the other, moves short and long, ramps at the
// drive's acceleration and gentler ones) are cut into half-second slices, planned slice by
// slice and run on the simulated controller's model: on the program's default controller, a
// slower and a faster one, and on controllers drawn at random (with a fixed seed) across the
// range of the parameter file. The step times the model makes say what the motor is really
// asked for.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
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

using Executed::Bounds;

// The program's default controller: the ramps ask a quarter more than the acceleration at
// most to catch up with the profile, and a tick is a small share of a step's period.
constexpr Bounds Fine{1.25, 7};
// Across the parameter file's range: where a step of the axis is as coarse as the range
// allows (a slot's acceleration adds half a step) or the fastest period is a few hundred
// ticks (a tick at the top speed changes it by nearly the acceleration over a window), the
// whole steps and ticks decide.
constexpr Bounds Coarse{1.4, 20};

struct Controller {
  std::string name;
  Drive_Kind kind;
  Bounds bounds;
  int sequences;
};

void PrintTo(const Controller& c, std::ostream* os) { *os << c.name; }

std::string Image_Of(const Drive_Kind& kind) {
  std::ostringstream image;
  image << kind.Frequency << " Hz, " << kind.Steps << " steps, " << kind.Vm << " degrees/s, " << kind.Am
        << " degrees/s**2";
  return image.str();
}

std::string Image_Of(const std::vector<Leg>& legs) {
  std::ostringstream image;
  for (const Leg& leg : legs) {
    image << " {" << leg.V << ", " << leg.Ve << ", " << leg.Cruise << ", " << leg.Hold << ", " << leg.A << "}";
  }
  return image.str();
}

double Log_Uniform(std::mt19937_64& random, double low, double high) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  return low * std::pow(high / low, unit(random));
}

// Controllers drawn across the range of the parameter file: a clock of 1 to 20 MHz; per axis
// 20,000 to 10,000,000 steps per revolution, a top speed of 0.5 to 10 degrees/s and an
// acceleration of 0.2 to 10 degrees/s**2, each drawn on a logarithmic scale. A step is at
// most 0.004 times the acceleration in degrees (a slot's acceleration adds half a step or
// more); a controller whose fastest period is below 20 ticks, or below the square root of its
// first-step period, is passed over.
std::vector<Controller> Drawn_Controllers(int count, int sequences) {
  std::mt19937_64 random(44);
  std::vector<Controller> result;
  while (static_cast<int>(result.size()) < count) {
    Drive_Kind kind{};
    kind.Frequency = static_cast<Executed::Natural>(std::lround(Log_Uniform(random, 1e6, 20e6)));
    kind.Steps = static_cast<std::int32_t>(std::lround(Log_Uniform(random, 20'000, 10'000'000)));
    kind.Vm = Log_Uniform(random, 0.5, 10.0);
    kind.Am = Log_Uniform(random, 0.2, 10.0);
    if (360.0 / kind.Steps > 0.004 * kind.Am) {
      continue;
    }
    // AVR446's periods, as the stepper layer derives them (drawn before any test runs, so
    // the layer is not defined yet).
    const double c0 = std::round(kind.Frequency * 0.676 * std::sqrt(720.0 / (kind.Steps * kind.Am)));
    const double cm = std::round(kind.Frequency * 360.0 / (kind.Steps * kind.Vm));
    if (cm < 20.0 || cm < std::sqrt(c0)) {
      continue;
    }
    result.push_back({"Drawn" + std::to_string(result.size()), kind, Coarse, sequences});
  }
  return result;
}

// Two to four legs from rest, and a last one to rest: the sidereal rate held; a reversal
// straight from the speed the leg before ended with; or a move to rest or to the sidereal
// rate, at up to the drive's fastest speed and with a cruise of none to three seconds. Half
// of the moves ramp more gently than the drive may, as a profile fitted to a slice does.
std::vector<Leg> Random_Legs(std::mt19937_64& random, const Drive_Kind& kind) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto sign = [&] { return unit(random) < 0.5 ? -1.0 : 1.0; };
  std::vector<Leg> legs;
  double speed = 0.0;  // the speed the last leg ends with
  const int count = 2 + static_cast<int>(unit(random) * 3.0);
  for (int index = 0; index < count; ++index) {
    const double roll = unit(random);
    Leg leg{};
    if (roll < 0.2) {
      const double rate = sign() * Sidereal_Rate;
      leg = {rate, rate, 0.0, Log_Uniform(random, 0.5, 3.0)};
    } else {
      const double v = roll < 0.4 && speed != 0.0 ? -std::copysign(Log_Uniform(random, 0.001, kind.Vm), speed)
                                                  : sign() * Log_Uniform(random, 0.0005, kind.Vm);
      const double ve = unit(random) < 0.7 ? 0.0 : std::copysign(Sidereal_Rate, v);
      const double cruise = unit(random) < 0.3 ? 0.0 : Log_Uniform(random, 0.001, 3.0);
      // A profile ramps from its start speed beyond the cruise speed and back, or straight.
      leg = {(v - speed) * (v - ve) < 0.0 ? speed : v, ve, cruise, 2.0 * unit(random)};
      if (unit(random) < 0.5) {
        leg.A = kind.Am * Log_Uniform(random, 0.05, 1.0);
      }
    }
    legs.push_back(leg);
    speed = leg.Ve;
  }
  legs.push_back({0.0, 0.0, 0.0, 1.0});
  return legs;
}

// Plans the moves slice by slice, each sequence on a time line of its own as every move from
// rest starts one, runs them on the controller's model and expects what must hold.
void Expect_Holds(const Drive_Kind& kind, const std::vector<Leg>& legs, const Bounds& bounds) {
  Executed::Define(kind);
  double end = 0.0;
  Executed::Execution run;
  ASSERT_NO_THROW(run = Executed::Executed(Executed::Slices_Of(legs, kind.Am, &end))) << "the planning failed";
  Executed::Expect_Holds(run, kind, bounds, end);
}

class Random_Moves : public testing::TestWithParam<Controller> {};

TEST_P(Random_Moves, HoldOnTheControllersModel) {
  const Controller& controller = GetParam();
  SCOPED_TRACE(Image_Of(controller.kind));
  std::mt19937_64 random(37);
  for (int sequence = 0; sequence < controller.sequences; ++sequence) {
    const std::vector<Leg> legs = Random_Legs(random, controller.kind);
    SCOPED_TRACE("sequence " + std::to_string(sequence) + ":" + Image_Of(legs));
    Expect_Holds(controller.kind, legs, controller.bounds);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, Random_Moves,
    testing::Values(
        // The program's default: 5 MHz, 1,232,086 steps per revolution, 6 degrees/s, 3 degrees/s**2.
        Controller{"Default", Executed::Site, Fine, 100},
        // A slower clock and a slower axis: 1 MHz, 1.5 degrees/s, 0.75 degrees/s**2.
        Controller{"Slower", {1'000'000, 1'232'086, 1.5, 0.75}, Fine, 100},
        // A faster clock and a faster axis with coarser steps: 20 MHz, 400,000 steps per
        // revolution, 12 degrees/s, 8 degrees/s**2.
        Controller{"Faster", {20'000'000, 400'000, 12.0, 8.0}, Coarse, 100}),
    [](const testing::TestParamInfo<Controller>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Drawn, Random_Moves, testing::ValuesIn(Drawn_Controllers(200, 25)),
                         [](const testing::TestParamInfo<Controller>& info) { return info.param.name; });

// Chains of moves under which the planning went wrong on one controller or another: each
// named for what it did there.
struct Seen {
  const char* name;
  Drive_Kind kind;
  Bounds bounds;
  std::vector<Leg> legs;
};

void PrintTo(const Seen& c, std::ostream* os) { *os << c.name; }

class Seen_Moves : public testing::TestWithParam<Seen> {};

TEST_P(Seen_Moves, HoldOnTheControllersModel) {
  SCOPED_TRACE(Image_Of(GetParam().kind));
  Expect_Holds(GetParam().kind, GetParam().legs, GetParam().bounds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Seen_Moves,
    testing::Values(
        // A start from rest whose ramp reached the fastest period within a step or two: what it
        // left of its slot went out as a cruise of no steps, which the controller refuses ("no
        // increment in time"), dropping every action after it.
        Seen{"AStartIntoTheFastestPeriod",
             {20'000'000, 121'412, 0.5, 8.77},
             Coarse,
             {{-0.499321, -0.00417807, 0.0095262, 1.45971}, {0.0, 0.0, 0.0, 1.0}}},
        // On the default controller: a deceleration that ended with more ticks left than its
        // next period carried them on.
        Seen{"ADecelerationsTicksCarriedOn",
             Executed::Site,
             Fine,
             {{0.0, -0.0041780746237900573, 2.2163435257890298, 0.94250894865178869},
              {0.78260228323636549, 0.0, 0.0013297648060931347, 0.86475270564368822},
              {-0.0041780746237900573, -0.0041780746237900573, 0.0, 1.8597226086937415},
              {0.03423733432507358, 0.0, 0.19791637783087634, 0.88083743652257973, 0.3794215449096322},
              {0.0, 0.0, 0.0, 1.0}}},
        // On the default controller: a turn that ended in a pause and a start far behind, then
        // a ramp past the profile's peak: 633 steps ahead.
        Seen{"ATurnThenAPeak",
             Executed::Site,
             Fine,
             {{0.22, 0.22, 0.0, 0.5}, {-1.6, 0.0, 0.0, 0.8}, {0.0, 0.0, 0.0, 1.0}}},
        // On the default controller: a start late in its slot, a creep of one step taken for
        // a faster speed, and a ramp from there that fell 34 steps behind.
        Seen{"AStartLateInItsSlot", Executed::Site, Fine, {{0.0, 0.8, 0.113671875, 0.3}, {0.8, 0.0, 0.0, 1.0}}},
        // On the default controller: a slowing down the drive could not follow within its
        // acceleration as it was planned (no step of it fitted its slot), and nothing of the
        // slice was sent.
        Seen{"ASlowingDownThatFittedNoStep",
             Executed::Site,
             Fine,
             {{-2.17365137, -0.0520181896, 0.0, 1.00805234},
              {-0.830912075, -0.23704044, 0.0247947937, 0.718117676, 0.0689434957},
              {-0.23704044, 0.0, 0.0, 1.0}}},
        // A stop and a start again inside a start (20 MHz, 6,771,001 steps a turn): the drive
        // stood while the profile kept moving, 150 steps behind it.
        Seen{"AStopInsideAStart",
             {20'000'000, 6'771'001, 2.88, 10.0},
             Coarse,
             {{1.21431483, 1.21431483, 0.0, 0.0386419048},
              {0.0690394262, 1.03956743, 0.00125223282, 0.5},
              {1.03956743, 0.0, 0.0, 1.0}}},
        // Coarse steps (38,822 a turn): after a creep of one step, a ramp started at 1.42 times
        // the speed of the creep region.
        Seen{"ARampAfterACreepOfOneStep",
             {20'000'000, 38'822, 5.98, 2.77},
             Coarse,
             {{2.21866156, 2.21866156, 0.0, 0.0786861734}, {0.0, 1.36296019, 0.0, 0.5}, {1.36296019, 0.0, 0.0, 1.0}}},
        // On the default controller: a creep, then a slew whose ramps the drive fell behind, 25
        // steps at most.
        Seen{"ALagBehindASlewAfterACreep",
             Executed::Site,
             Fine,
             {{0.0049332789821547977, 0.0, 0.0, 0.46154561291394663, 0.52537599167532834},
              {-0.0053836812363587654, -0.0041780746237900573, 0.0021147557932734676, 1.9404290067956469,
               0.32110076261517551},
              {0.83843883633628968, 0.0, 0.001539425673456937, 0.21611291464472498},
              {0.0, 0.0, 0.0, 1.0}}},
        // Coarse steps (38,822 a turn): the drive started again after the sidereal rate faster
        // than the creep region allows.
        Seen{"AStartFasterThanTheCreepRegion",
             {20'000'000, 38'822, 5.98, 2.77},
             Coarse,
             {{1.8646407026834808, 0.0, 0.046463638038906963, 1.2134847995390383},
              {0.0041780746237900573, 0.0041780746237900573, 0.0, 1.0118768556335174},
              {-3.6898405905635387, 0.0, 0.0122338616900807, 1.8775329329178061, 0.28421180962135184},
              {0.0, 0.0, 0.0, 1.0}}},
        // A slow clock and a slow axis (1 MHz, 0.24 degrees/s**2): the drive turned faster than
        // the creep region allows.
        Seen{"ATurnFasterThanTheCreepRegion",
             {1'000'000, 377'467, 0.8, 0.24},
             Coarse,
             {{0.32019303300118818, 0.0, 0.046463638038906963, 1.2134847995390383},
              {0.0041780746237900573, 0.0041780746237900573, 0.0, 1.0118768556335174},
              {-0.54742050420830479, 0.0, 0.0122338616900807, 1.8775329329178061, 0.024624849931091854},
              {0.0, 0.0, 0.0, 1.0}}},
        // A fast clock and a fast axis that accelerates slowly (20 MHz, 10 degrees/s,
        // 0.24 degrees/s**2): ticks carried beyond a period, turns too fast, twice the
        // acceleration asked.
        Seen{"AFastAxisThatAcceleratesSlowly",
             {20'000'000, 377'467, 10.0, 0.24},
             Coarse,
             {{-3.7888536609983214, 0.0, 0.93610982013554311, 0.73272604167833444, 0.13230196198571784},
              {0.16149301082721765, 0.0041780746237900573, 0.0062673214346921791, 1.2927888677981303,
               0.17282944884858917},
              {-1.9835845886826584, 0.0, 0.0033976756847399628, 1.3674142444955113},
              {0.033331747432154051, 0.0, 0.0, 1.180802420096708, 0.039138263434980662},
              {0.0, 0.0, 0.0, 1.0}}},
        // A clock that sixteen does not divide (1,000,007 ticks a second): slots of 1/16 s
        // each rounded to whole ticks made every slice three ticks short of the half second
        // the controller reports, and tracking would run it dry after a day.
        Seen{"AClockThatSixteenDoesNotDivide",
             {1'000'007, 1'232'086, 6.0, 3.0},
             Fine,
             {{Sidereal_Rate, Sidereal_Rate, 0.0, 10.0}, {0.0, 0.0, 0.0, 1.0}}}),
    [](const testing::TestParamInfo<Seen>& info) { return std::string(info.param.name); });

}  // namespace
