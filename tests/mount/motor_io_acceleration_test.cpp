// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The motion the stepper layer plans holds for every controller the parameter file allows.
// Random chains of moves of the mount drive's kind for both axes (from rest, tracking speeds
// held, reversals straight from one speed into the other, moves short and long, ramps at the
// drive's acceleration and gentler ones) are cut into half-second slices, planned slice by
// slice and run on the simulated controller's model: on the program's default controller, a
// slower and a faster one, and on controllers drawn at random (with a fixed seed) across the
// whole range of the parameter file, every one of which the start takes. The step times the
// model makes say what the motors are really asked for. tests/fuzz/mount_planner.cpp searches
// the same range with the same oracles.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "mount/motor_io.h"
#include "tests/mount/executed_motion.h"

namespace {

using Executed::Bounds;
using Executed::Chains;
using Executed::Drive_Kind;
using Executed::Fine;
using Executed::Leg;
using Executed::Range;

constexpr double Sidereal_Rate = 360.0 / 86164.0905;  // degrees/s

std::string Image_Of(const Drive_Kind& kind) {
  std::ostringstream image;
  image.precision(17);
  image << kind.Frequency << " Hz";
  for (const auto d : Device::Drives) {
    image << (d == Device::D1 ? "; D1 " : "; D2 ") << kind[d].Steps << " steps, " << kind[d].Vm << " degrees/s, "
          << kind[d].Am << " degrees/s**2";
  }
  return image.str();
}

std::string Image_Of(const Chains& chains) {
  std::ostringstream image;
  image.precision(17);
  for (const auto d : Device::Drives) {
    image << (d == Device::D1 ? " D1:" : " D2:");
    for (const Leg& leg : chains[d]) {
      image << " {" << leg.V << ", " << leg.Ve << ", " << leg.Cruise << ", " << leg.Hold << ", " << leg.A << "}";
    }
  }
  return image.str();
}

// The second axis moves, the first rests.
Chains Second(const std::vector<Leg>& legs) {
  Chains chains;
  chains[Device::D2] = legs;
  return chains;
}

Chains Both(const std::vector<Leg>& first, const std::vector<Leg>& second) {
  Chains chains;
  chains[Device::D1] = first;
  chains[Device::D2] = second;
  return chains;
}

// Plans the moves slice by slice, each chain on a time line of its own as every move from
// rest starts one, runs them on the controller's model and expects what must hold.
void Expect_Holds(const Drive_Kind& kind, const Chains& chains, const Bounds& bounds) {
  SCOPED_TRACE(Image_Of(chains));
  Executed::Define(kind);
  Device::Per_Drive<double> ends;
  Executed::Execution run;
  ASSERT_NO_THROW(run = Executed::Executed(Executed::Slices_Of(chains, kind, &ends))) << "the planning failed";
  EXPECT_THAT(Executed::Violations_Of(run, kind, bounds, ends), testing::IsEmpty());
}

using Executed::Seeded_Draws;

struct Controller {
  std::string name;
  Drive_Kind kind;
  Bounds bounds;
  int sequences;
};

void PrintTo(const Controller& c, std::ostream* os) { *os << c.name; }

class Random_Moves : public testing::TestWithParam<Controller> {};

TEST_P(Random_Moves, HoldOnTheControllersModel) {
  const Controller& controller = GetParam();
  SCOPED_TRACE(Image_Of(controller.kind));
  ASSERT_NO_THROW(Executed::Define(controller.kind)) << Error::Message();
  Seeded_Draws draws(48);
  for (int sequence = 0; sequence < controller.sequences; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    Chains chains;
    for (const auto d : Device::Drives) {
      chains[d] = Executed::Legs_Of(draws, controller.kind[d]);
    }
    Expect_Holds(controller.kind, chains, controller.bounds);
  }
}

// Controllers drawn across the whole range of the parameter file.
std::vector<Controller> Drawn_Controllers(int count, int sequences) {
  Seeded_Draws draws(49);
  std::vector<Controller> result;
  for (int n = 0; n < count; ++n) {
    result.push_back({"Drawn" + std::to_string(n), Executed::Drive_Of(draws), Range, sequences});
  }
  return result;
}

INSTANTIATE_TEST_SUITE_P(Controllers, Random_Moves,
                         testing::Values(
                             // The program's default: 5 MHz, 1,232,086 steps per revolution, 6 degrees/s, 3
                             // degrees/s**2.
                             Controller{"Default", Executed::Site, Fine, 60},
                             // A slower clock and a slower axis: 1 MHz, 1.5 degrees/s, 0.75 degrees/s**2.
                             Controller{"Slower", {1'000'000, 1'232'086, 1.5, 0.75}, Fine, 60},
                             // A faster clock and a faster axis with coarser steps: 20 MHz, 400,000 steps per
                             // revolution, 12 degrees/s, 8 degrees/s**2.
                             Controller{"Faster", {20'000'000, 400'000, 12.0, 8.0}, Range, 60}),
                         [](const testing::TestParamInfo<Controller>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Drawn, Random_Moves, testing::ValuesIn(Drawn_Controllers(100, 4)),
                         [](const testing::TestParamInfo<Controller>& info) { return info.param.name; });

// A leg that ramps more gently than the drive ends within the chain's 90 s: one drawn at a
// twentieth of the acceleration took up to 2,000 s, and the fuzz target ran out of memory on its
// millions of steps.
TEST(Legs_Of, AGentleLegEndsWithinTheChainsNinetySeconds) {
  Seeded_Draws draws(50);
  for (int n = 0; n < 2000; ++n) {
    const Executed::Axis_Kind axis = Executed::Drive_Of(draws)[Device::D1];
    double speed = 0.0;
    double seconds = 0.0;
    for (const Leg& leg : Executed::Legs_Of(draws, axis)) {
      const double am = leg.A > 0.0 ? leg.A : axis.Am;
      seconds += (std::abs(leg.V - speed) + std::abs(leg.V - leg.Ve)) / am + leg.Cruise + leg.Hold;
      speed = leg.Ve;
      if (leg.A > 0.0) {
        ASSERT_LE(leg.A, axis.Am) << n;
        ASSERT_LE(seconds, 90.0) << n;
      }
    }
  }
}

// Chains of moves under which the planning went wrong on one controller or another: each
// named for what it did there.
struct Seen {
  const char* name;
  Drive_Kind kind;
  Bounds bounds;
  Chains legs;
};

void PrintTo(const Seen& c, std::ostream* os) { *os << c.name; }

// From top speed through rest and back, re-planned at every leg (the fine drives' rows).
Chains Re_Planned_Through_Rest() {
  return Second(
      {{0.38514691908357301, 0.042877062035149668, 0.17958532284954073, 0.86602544771187562, 2.0573660887630796},
       {0.62813325939745146, 0.0, 0.0, 0.33615304393467349},
       {0.048465349552471094, 0.0, 0.0, 0.80852681234915669, 1.4050847413789596},
       {-1.5643891599620401, -0.00079597510970735809, 0.0, 0.24100219894200839, 1.1360344643304932},
       {0.064154827209253376, 0.0015048350497430161, 0.0, 1.2017880988971883},
       {0.0, 0.0, 0.0, 1.0}});
}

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
             Range,
             Second({{-0.499321, -0.00417807, 0.0095262, 1.45971}, {0.0, 0.0, 0.0, 1.0}})},
        // On the default controller: a deceleration that ended with more ticks left than its
        // next period carried them on.
        Seen{"ADecelerationsTicksCarriedOn", Executed::Site, Fine,
             Second({{0.0, -0.0041780746237900573, 2.2163435257890298, 0.94250894865178869},
                     {0.78260228323636549, 0.0, 0.0013297648060931347, 0.86475270564368822},
                     {-0.0041780746237900573, -0.0041780746237900573, 0.0, 1.8597226086937415},
                     {0.03423733432507358, 0.0, 0.19791637783087634, 0.88083743652257973, 0.3794215449096322},
                     {0.0, 0.0, 0.0, 1.0}})},
        // On the default controller: a turn that ended in a pause and a start far behind, then
        // a ramp past the profile's peak: 633 steps ahead.
        Seen{"ATurnThenAPeak", Executed::Site, Fine,
             Second({{0.22, 0.22, 0.0, 0.5}, {-1.6, 0.0, 0.0, 0.8}, {0.0, 0.0, 0.0, 1.0}})},
        // On the default controller: a start late in its slot, a creep of one step taken for
        // a faster speed, and a ramp from there that fell 34 steps behind.
        Seen{"AStartLateInItsSlot", Executed::Site, Fine, Second({{0.0, 0.8, 0.113671875, 0.3}, {0.8, 0.0, 0.0, 1.0}})},
        // On the default controller: a slowing down the drive could not follow within its
        // acceleration as it was planned (no step of it fitted its slot), and nothing of the
        // slice was sent.
        Seen{"ASlowingDownThatFittedNoStep", Executed::Site, Fine,
             Second({{-2.17365137, -0.0520181896, 0.0, 1.00805234},
                     {-0.830912075, -0.23704044, 0.0247947937, 0.718117676, 0.0689434957},
                     {-0.23704044, 0.0, 0.0, 1.0}})},
        // A stop and a start again inside a start (20 MHz, 6,771,001 steps a turn): the drive
        // stood while the profile kept moving, 150 steps behind it.
        Seen{"AStopInsideAStart",
             {20'000'000, 6'771'001, 2.88, 10.0},
             Range,
             Second({{1.21431483, 1.21431483, 0.0, 0.0386419048},
                     {0.0690394262, 1.03956743, 0.00125223282, 0.5},
                     {1.03956743, 0.0, 0.0, 1.0}})},
        // Coarse steps (38,822 a turn): after a creep of one step, a ramp started at 1.42 times
        // the speed of the creep region.
        Seen{"ARampAfterACreepOfOneStep",
             {20'000'000, 38'822, 5.98, 2.77},
             Range,
             Second({{2.21866156, 2.21866156, 0.0, 0.0786861734},
                     {0.0, 1.36296019, 0.0, 0.5},
                     {1.36296019, 0.0, 0.0, 1.0}})},
        // On the default controller: a creep, then a slew whose ramps the drive fell behind, 25
        // steps at most.
        Seen{"ALagBehindASlewAfterACreep", Executed::Site, Fine,
             Second({{0.0049332789821547977, 0.0, 0.0, 0.46154561291394663, 0.52537599167532834},
                     {-0.0053836812363587654, -0.0041780746237900573, 0.0021147557932734676, 1.9404290067956469,
                      0.32110076261517551},
                     {0.83843883633628968, 0.0, 0.001539425673456937, 0.21611291464472498},
                     {0.0, 0.0, 0.0, 1.0}})},
        // Coarse steps (38,822 a turn): the drive started again after the sidereal rate faster
        // than the creep region allows.
        Seen{"AStartFasterThanTheCreepRegion",
             {20'000'000, 38'822, 5.98, 2.77},
             Range,
             Second({{1.8646407026834808, 0.0, 0.046463638038906963, 1.2134847995390383},
                     {0.0041780746237900573, 0.0041780746237900573, 0.0, 1.0118768556335174},
                     {-3.6898405905635387, 0.0, 0.0122338616900807, 1.8775329329178061, 0.28421180962135184},
                     {0.0, 0.0, 0.0, 1.0}})},
        // A slow clock and a slow axis (1 MHz, 0.24 degrees/s**2): the drive turned faster than
        // the creep region allows.
        Seen{"ATurnFasterThanTheCreepRegion",
             {1'000'000, 377'467, 0.8, 0.24},
             Range,
             Second({{0.32019303300118818, 0.0, 0.046463638038906963, 1.2134847995390383},
                     {0.0041780746237900573, 0.0041780746237900573, 0.0, 1.0118768556335174},
                     {-0.54742050420830479, 0.0, 0.0122338616900807, 1.8775329329178061, 0.024624849931091854},
                     {0.0, 0.0, 0.0, 1.0}})},
        // A fast clock and a fast axis that accelerates slowly (20 MHz, 10 degrees/s,
        // 0.24 degrees/s**2): ticks carried beyond a period, turns too fast, twice the
        // acceleration asked.
        Seen{"AFastAxisThatAcceleratesSlowly",
             {20'000'000, 377'467, 10.0, 0.24},
             Range,
             Second({{-3.7888536609983214, 0.0, 0.93610982013554311, 0.73272604167833444, 0.13230196198571784},
                     {0.16149301082721765, 0.0041780746237900573, 0.0062673214346921791, 1.2927888677981303,
                      0.17282944884858917},
                     {-1.9835845886826584, 0.0, 0.0033976756847399628, 1.3674142444955113},
                     {0.033331747432154051, 0.0, 0.0, 1.180802420096708, 0.039138263434980662},
                     {0.0, 0.0, 0.0, 1.0}})},
        // A clock that sixteen does not divide (1,000,007 ticks a second, the slower
        // controller's axes): slots of 1/16 s each rounded to whole ticks made every slice
        // three ticks short of the half second the controller reports, and tracking would run
        // it dry after a day.
        Seen{"AClockThatSixteenDoesNotDivide",
             {1'000'007, 1'232'086, 1.5, 0.75},
             Fine,
             Second({{Sidereal_Rate, Sidereal_Rate, 0.0, 10.0}, {0.0, 0.0, 0.0, 1.0}})},
        // The issue's rows, each a chain that showed the fault before. A first step longer than a
        // slot (2,017,933 Hz, 44,537 steps a turn, a start period of 222,988 ticks against slots
        // of 126,121): no step of a start fitted its slot, and every slot crept one step as from
        // rest, 0.13 degrees/s against a profile of 6.44. A goto of 60 degrees.
        Seen{"AFirstStepLongerThanASlot",
             {2'017'933, 44'537, 6.44, 0.605},
             Range,
             Both({Executed::Leg_Of({60.0, 6.44, 1.0}, 0.605),
                   {Sidereal_Rate, Sidereal_Rate, 0.0, 2.0},
                   {0.0, 0.0, 0.0, 1.0}},
                  {Executed::Leg_Of({-45.0, 6.44, 1.0}, 0.605), {0.0, 0.0, 0.0, 1.0}})},
        // A top speed near the creep speed (1 MHz, 66,017 steps a turn, 0.5 degrees/s,
        // 10 degrees/s**2; 20 MHz, 20,000, 0.7608, 6.93): every slot a pause and one step as
        // from rest, 16 steps/s against the profile's 34, the lag growing by 13 steps a slice.
        Seen{"ACruiseNearTheCreepSpeed",
             {1'000'000, {66'017, 0.5, 10.0}, {20'000, 0.7608, 6.93}},
             Range,
             Both({{0.5, 0.5, 4.0, 0.0}, {0.0, 0.0, 0.0, 1.0}}, {{0.7608, 0.7608, 4.0, 0.0}, {0.0, 0.0, 0.0, 1.0}})},
        Seen{"ACruiseNearTheCreepSpeedOnAFastClock",
             {20'000'000, 20'000, 0.7608, 6.93},
             Range,
             Second({{-0.7608, -0.7608, 4.0, 0.0}, {0.0, 0.0, 0.0, 1.0}})},
        // On the default controller: from a creep into a ramp at about 0.4 times the acceleration
        // and back through a peak of 1.66 degrees/s: 9 steps behind.
        Seen{"ALagBeyondSevenStepsOnTheDefaultController", Executed::Site, Fine,
             Second({{-0.0042993181177022879, -0.00071397758351761983, 0.54055062021877276, 1.1848194553186833},
                     {-0.0011488274097282323, -0.0011488274097282323, 0.0, 2.2462014471601384},
                     {-0.043326298513679466, 0.0, 0.0, 0.13332062583446799},
                     {-0.80730340612080898, -0.060890687670655204, 0.0, 0.27434093918392927, 1.2446350079639998},
                     {-1.6632966610102224, 0.0, 0.0, 1.7720700029753422, 1.3499008488144342},
                     {0.0, 0.0, 0.0, 1.0}})},
        // Re-plans through rest on fine drives: a move that turns through rest into a move of
        // 1.56 degrees/s the other way (16 MHz, 9,071,168 steps a turn, 2.85 degrees/s,
        // 7.58 degrees/s**2: 76 steps behind; 8 MHz, 9,294,958: 36); a cruise at 0.040
        // degrees/s planned as a deceleration and a creep in every slot (8 MHz, 10,000,000,
        // 0.72 degrees/s, 10 degrees/s**2: 21).
        Seen{"ARePlanThroughRestOnAFineDrive", {16'000'000, 9'071'168, 2.85, 7.58}, Range, Re_Planned_Through_Rest()},
        Seen{"ARePlanThroughRestOnAnEightMegahertzDrive",
             {8'000'000, 9'294'958, 2.85, 7.58},
             Range,
             Re_Planned_Through_Rest()},
        Seen{"ASlowCruiseOnAFineDrive",
             {8'000'000, 10'000'000, 0.72, 10.0},
             Range,
             Second({{0.043795905311269617, 0.04, 1.2679716508398329, 0.5}, {0.0, 0.0, 0.0, 1.0}})},
        // Slices longer on the controller than the layer counted (8 MHz, 444,588 steps a turn,
        // 3.22 degrees/s, 4.24 degrees/s**2; 8 MHz, 118,489, 4.82, 4.66; 5 MHz, 143,996, 5.75,
        // 8.69; 1 MHz, 3,459,433, 0.5, 0.28): a deceleration that ran out at its last step waited
        // a start period that the layer counted shorter, or a part shorter than a period made a
        // step and counted its gap short.
        Seen{"ASliceLongerThanCounted",
             {8'000'000, 444'588, 3.22, 4.24},
             Range,
             Second({{Sidereal_Rate, Sidereal_Rate, 0.0, 1.2386200196516914},
                     {-0.22200959099684894, 0.0, 0.0, 0.64621164022119748, 0.33833965472929151},
                     {-2.540102473543087, -0.15275460582236147, 1.5278269585589423, 0.51758885055746551},
                     {0.0, 0.0, 0.0, 1.0}})},
        Seen{"ASliceLongerThanCountedOnACoarseDrive",
             {8'000'000, 118'489, 4.82, 4.66},
             Range,
             Second({{-Sidereal_Rate, -Sidereal_Rate, 0.0, 1.8361083411680277},
                     {-0.023731012852153035, 0.0, 0.64432667735310001, 0.26263575956729751},
                     {1.6863576576974122, 0.25380277384897365, 0.076246496478744444, 1.7599344026386252},
                     {Sidereal_Rate, Sidereal_Rate, 0.0, 1.0522410727296108},
                     {0.0, 0.0, 0.0, 1.0}})},
        Seen{"ASliceLongerThanCountedOnAFiveMegahertzDrive",
             {5'000'000, 143'996, 5.75, 8.69},
             Range,
             Second({{-Sidereal_Rate, -Sidereal_Rate, 0.0, 1.8361083411680277},
                     {-0.025559676969199824, 0.0, 0.64432667735310001, 0.26263575956729751},
                     {1.9715098061709544, 0.28783522095272623, 0.076246496478744444, 1.7599344026386252},
                     {Sidereal_Rate, Sidereal_Rate, 0.0, 1.0522410727296108},
                     {0.0, 0.0, 0.0, 1.0}})},
        Seen{"ASliceLongerThanCountedOnASlowClock",
             {1'000'000, 3'459'433, 0.5, 0.28},
             Range,
             Second({{-0.0016773207263506135, 0.0, 0.0, 1.2711654246079904},
                     {-0.23098401300805282, -0.23098401300805282, 0.0, 1.7831674096894765},
                     {0.012657388719008162, Sidereal_Rate, 0.0015829516265544667, 0.83917639978283487},
                     {-0.45052987984710907, 0.0, 0.094818180322616755, 1.2671459455093004},
                     {0.0, 0.0, 0.0, 1.0}})},
        // Found by tests/fuzz/mount_planner.cpp on the way.
        // Where a ramp's exact period lay within half a tick of the fastest, the action after it
        // went on a tick faster: a gap below the top speed's period.
        Seen{"ANextPeriodBelowTheFastest",
             {2505532,
              {338263, 2.3291880354587753, 0.89980434353282446},
              {1254286, 0.53188461051665181, 8.4527384942687842}},
             Range,
             Both({{0.019214961483114936, 0.0, 0.00406937391548202, 1.9867246509498742, 0.8998043435328245},
                   {-2.329186867419231, 0.0, 3.0, 2.0, 0.8998043435328245},
                   {-2.3291880354587753, 0.0, 0.0, 2.0, 0.8998043435328245},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.5318846105166518, 0.0, 0.0, 2.0, 8.452738187688723}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A part held one speed where the profile peaked within it: 43 steps behind.
        Seen{"AConstantSpeedAcrossAPeak",
             {8721132,
              {10000000, 1.6090896093303937, 9.6397198070250134},
              {591879, 2.5595222187422109, 1.687078200382194}},
             Range,
             Both({{-0.04082831538540866, -0.0026499029754262727, 0.0, 1.0901960784313725, 1.625562698820091},
                   {0.32731083333265887, 0.0, 0.030691149943792028, 1.778988326848249, 0.0},
                   {0.6648924989429001, 0.0, 0.0, 0.6406347753109026, 0.0},
                   {0.0005004363547774601, 0.0, 0.001000000292668094, 0.0, 0.0},
                   {0.004178074623790057, 0.004178074623790057, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.004178074623790057, 0.004178074623790057, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Parts held one speed while the profile ramped a tick a slot, and the ramps between them
        // made up for it: 1.41 times the acceleration.
        Seen{"AConstantSpeedWhileTheProfileRamps",
             {2249279,
              {107483, 1.1246398175541374, 0.57643625894344108},
              {107483, 9.3110145541473983, 0.20359697239909269}},
             Range,
             Both({{-0.020043455006683378, -0.0006478639746502898, 0.0010119439170245003, 0.05529869535362783, 0.0},
                   {0.0006938016339182962, 0.0, 0.020895352455288403, 0.15674067292286564, 0.13201287322089736},
                   {-0.004008069639190935, 0.0, 0.9242173755392291, 0.3906309605554284, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.0006561996159020609, 0.0, 1.017868075064211, 1.6838330663004502, 0.2035969723990927},
                   {-9.311014554147398, 0.0, 0.0, 0.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // From a cruise of a few dozen steps a slot straight into a ramp at the acceleration, where
        // one ramp position more or fewer asks a fifth of the acceleration less or more: 22 steps
        // ahead.
        Seen{"ASteepRampFromASlowCruise",
             {8721132,
              {222145, 2.5667434106719749, 2.3661262161402248},
              {4105146, 5.9245693631934646, 4.6829748522208501}},
             Range,
             Both({{-0.005344337138047074, -0.0005025674776607024, 0.0, 1.9125352864881362, 1.347513598383619},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-5.223626733414563, 0.0, 0.029589514393839906, 1.3746547646295872, 0.3946013990602013},
                   {1.0365090331837208, 0.05754706873288818, 0.0, 1.4993514915693904, 0.40217848237500275},
                   {0.6614653061554383, 0.0, 0.0, 1.6667734798199436, 0.0},
                   {-0.18129293312468353, -0.18129293312468353, 0.0, 2.4519333645071804, 0.0},
                   {-0.18129293312468353, 0.0, 0.0, 0.8375371938658732, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Coarse steps: a lag of a few steps made good faster than the acceleration left beyond the
        // profile's could take back: 21 steps ahead, and 9 past the end.
        Seen{"ACatchUpTheDriveCouldNotTakeBack",
             {3026142,
              {71130, 0.99363726211420755, 2.5816316590644939},
              {20000, 9.5123981084601361, 0.21050920302818144}},
             Range,
             Both({{-0.37031615827209413, -0.0011148048456910513, 0.0, 1.2940566109712368, 0.34735872401389656},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.07104419686523605, 0.004178074623790057, 0.0011026949119795483, 1.3126115815976196, 0.0},
                   {0.05536267230608629, 0.0006363219772276333, 0.09717894200948644, 1.301686121919585, 0.0},
                   {0.006849189784788512, 0.0007569261664358252, 0.017211726239551115, 1.9081406881818876, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.7675992215414131, 0.0},
                   {0.767612490942028, 0.0, 0.001, 0.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // After a turn, the second correction of a ramp's rate made it end further from the profile
        // than the first and was kept: 25 steps ahead.
        Seen{"ACorrectionThatMadeTheRampWorse",
             {18476514,
              {1688034, 1.6454607714121026, 5.7672874770442881},
              {543245, 1.2367465994024793, 0.31681000979130908}},
             Range,
             Both({{0.6459882879031631, 0.6459882879031631, 0.0, 3.0, 0.0},
                   {-1.6454607714121026, 0.0, 0.0, 2.0, 5.767287477044288},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-1.2367465994024793, 0.0, 0.0, 2.0, 0.3168100097913091}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A start with no time to spare went at the fastest speed a start may begin with, whatever
        // the profile's end speed: 24 steps behind in the next slot.
        Seen{"AStartWithNoTimeToSpare",
             {19605370,
              {8316444, 2.224708706857474, 9.9826225576601146},
              {201153, 2.6449565741434378, 7.6342274044765022}},
             Range,
             Both({{-0.02867416699276038, 0.0, 0.036427244816612636, 1.7589990081635767, 0.0},
                   {-0.0034649347961763343, -0.0031190440642835946, 2.4383091015856326, 1.590295262073701,
                    6.134487365481865},
                   {-0.40848523264403813, -0.010884169235112503, 0.0053901010594711845, 0.17453269245441366, 0.0},
                   {-0.25543959602399635, 0.0, 0.001000000054059705, 0.7472037842374304, 1.1426523534669553},
                   {1.696367568404843, 0.0, 0.0010000348075984561, 0.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.004178074623790057, 0.004178074623790057, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A start at the gentlest rate searched its ramp position step by step, from the highest:
        // seconds for one slot.
        Seen{"AStartAtTheGentlestRate",
             {16052328,
              {4509274, 3.4933115918493689, 2.8797302822828943},
              {85183, 0.50038104788474425, 9.1099194706078581}},
             Range,
             Both({{-0.0006926068809726328, 0.0, 0.016817451188411534, 1.4187838559548334, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0008300168516011126, 0.0, 0.0, 0.17642481116960404, 1.7686360116775615},
                   {-0.016897486572779837, -0.004178074623790057, 0.0015016632862432338, 2.0, 9.109919470607858},
                   {-0.5003810478847442, 0.0, 0.0, 2.0, 9.109919470607858},
                   {-0.5003810478847442, 0.0, 0.0, 2.0, 9.109919470607858},
                   {-0.5003810478847442, 0.0, 0.0, 2.0, 0.45549597353039295},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A deceleration from 6 degrees/s at 0.5 degrees/s**2 on the default clock: the hold
        // changed its speed by no more than the profile's and ran 66 steps ahead
        Seen{"AGentleDecelerationOnTheDefaultClock",
             {5'000'000, {1'232'086, 6.0, 0.5}, {1'232'086, 6.0, 0.5}},
             Range,
             Both({{0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.0015707239378814786, 0.0, 0.0, 0.167456150548391, 0.0},
                   {5.443151834897014, 0.0, 0.073111581638631851, 1.7432881634105608, 0.0},
                   {-0.060691193562844019, 0.0, 2.6938251581651547, 0.072486030133259827, 0.30335940374599085},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // The choice between hold and ramp and the hold itself judged the tick ratio by
        // different periods: the speed stayed, 134 steps behind
        Seen{"AHoldAtTheRampRatio",
             {3927492,
              {1726146, 4.3024846157635146, 0.42528514563643455},
              {100744, 1.6814379002212254, 1.9732049903916167}},
             Range,
             Both({{-0.06259364674182001, 0.0, 0.0, 0.5825892799959027, 0.02970157767034092},
                   {-3.1458628802266584, -0.004178074623790057, 0.3016871708910573, 6.519258023826233e-08,
                    0.021264257281821727},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A ramp where a tick of the period is most of the acceleration over 10 ms asked
        // 1.40 times it
        Seen{"ARampNearATickAStep",
             {8721132, {1396080, 7.4376212352189945, 0.40033172409541234}, {1780006, 0.60295427512107358, 10}},
             Range,
             Both({{0.0, 7.437621235218995, 2.9996335199647257, 2.0, 0.0},
                   {7.437621235218995, 0.0, 0.0, 0.0, 0.02001658620477062},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A hold just above a tick ratio of one changed its speed by more than 1.4 times
        // the acceleration
        Seen{"AHoldsChangeBesideARamp",
             {8721132,
              {1396083, 7.4376212352189945, 0.40033172409541234},
              {1780006, 0.59787658672158828, 0.97833328447552326}},
             Range,
             Both({{6.537676575042567, 0.0, 0.0, 0.4609375001073204, 0.3892413730659265},
                   {0.004178074623790057, 0.004178074623790057, 0.0, 1.785871022761212, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0010544876738086387, 0.0, 0.0, 0.0, 0.04891666422377616},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A cruise at a fraction of a tick between ramps, near a tick a step, turned
        // back across the mean: 1.63 times the acceleration
        Seen{"ACruiseNearATickAStep",
             {2505532,
              {334227, 9.9999982213795615, 0.20000003479404649},
              {24049, 9.9996607425946156, 9.7910444498510181}},
             Range,
             Both({{-0.9716552074293779, -0.004178074623790057, 0.0, 1.9999999972060323, 0.19998740182311403},
                   {0.010376661767452238, 0.004178074623790057, 0.001334848407100459, 1.8617411967976347, 0.0},
                   {-0.0496684792123542, -0.0496684792123542, 0.0, 1.5896867272133608, 0.0},
                   {7.6451114979744075, 0.0, 0.0, 1.6201146435039384, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.0005, 0.0, 0.0, 0.0, 0.4895522224925509},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A deceleration that ran out before the profile's end speed was kept at its
        // speed: 23 steps ahead
        Seen{"ATurnBetweenTwoAccelerations",
             {10255412,
              {1019229, 1.1881679126786246, 3.7601971814396231},
              {27189, 5.8569187307756874, 5.8863316969911263}},
             Range,
             Both({{1.1881679126786246, 1.1881679126786246, 1.0206264295170353, 0.8479609915167002, 1.71729977548435},
                   {-0.38463736299260165, -0.00020714940752336253, 0.0, 1.2572935817896607, 2.888168909028169},
                   {0.38718730375614985, 0.0, 0.002147668274822924, 1.0191051273185538, 0.0},
                   {-0.0015871268581513411, 0.0, 0.0, 0.0, 0.18800985907198117},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A coarse drive that started behind a moving profile caught up with too little
        // beyond the acceleration: behind its bound
        Seen{"AStartOnACoarseDriveCatchingUp",
             {1011709,
              {20000, 5.8569179300783647, 0.20000000000000001},
              {6947959, 0.50267902865300784, 0.53891509505072888}},
             Range,
             Both({{0.22964292422726812, 0.0, 0.0, 1.1133655549756636, 0.015831643623178963},
                   {0.01000895518363152, 0.0, 0.0, 0.0, 0.10278673948861426},
                   {-1.396039087472471, 0.0, 0.0, 1.8013575002088578, 0.19962638640110236},
                   {3.6613627974539256, 0.0, 0.0, 1.022264302946223, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.016706651361973125, 0.0, 0.0, 0.0, 0.026945754752536445},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A drive whose top speed lies within the creep region crept at the creep region's speed,
        // faster than its top speed.
        Seen{"ACreepFasterThanTheTopSpeed",
             {1837688,
              {20000, 0.50225486555926668, 4.4167427624713644},
              {96396, 7.2750752385798574, 2.8083679561529102}},
             Range,
             Both({{-0.08901660814768407, 0.0, 0.0, 1.0037994964522774, 0.0},
                   {-0.19109167685763187, -0.041620996215412966, 0.0764493302682509, 1.2451972228580148, 0.0},
                   {0.45329973492898745, 0.0, 0.0, 0.006683451590753032, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.2409343099070782, 0.0, 0.006399646642942124, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A hold near the ramp ratio (1,000,045 Hz, the motor's window a third of a slot) kept its
        // speed a slot and a half after its last change while the profile began to slow down, and
        // the ramp that went on from it ran 35 steps ahead.
        Seen{"AHoldThatADecelerationGoesOnFrom",
             {1000045, {3339558, 8.292502775597697, 0.20000004535977911}, {20000, 0.5, 0.20233872905425032}},
             Range,
             Both({{0.8114531627994617, 0.004178074623790057, 0.4419155742675544, 1.5215686274509803, 0.0},
                   {0.8113616434699454, 0.0, 0.0, 0.0, 0.010000002267988957},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A turn from -0.5 to 0.5 degrees/s at the drive's own acceleration (13,124,194 Hz): after
        // the start's first two steps the profile asked a ramp a hair steeper than the
        // acceleration, between two ramp positions; the ramp took the steeper one, 1.3 times the
        // acceleration, and ran 22 steps ahead.
        Seen{"AStartThatAsksLittleMoreThanTheAcceleration",
             {13124194,
              {3296345, 0.50001129750716966, 4.3836175647224076},
              {406822, 8.946735097453276, 0.30388013344931991}},
             Range,
             Both({{-0.5000112975071697, -0.5000112975071697, 3.0, 2.0, 0.0},
                   {0.5000112975071697, 0.5000112975071697, 3.0, 2.0, 0.0},
                   {0.5000112975071697, 0.5000112975071697, 3.0, 0.5107060513716903, 0.9779719622564964},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.021544623028406824, 0.0, 0.0, 0.25963769020969923, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A move to 2.56 degrees/s and straight back at the acceleration (1,899,784 Hz) holds its
        // speed near the top, where a tick of the period is 1.3 times what the acceleration does
        // in a window. The hold made good a lag of 16 steps at once and was then too fast when
        // the profile began to slow down: 58 steps ahead, beyond the bound for a whole slice.
        Seen{"AHoldThatCatchesUpAtTheTop",
             {1899784, {1128304, 10, 0.20307969196089709}, {20825, 7.4040122017172552, 2.2119034678645648}},
             Range,
             Both({{2.562886971426928, 0.00015041670533094218, 0.001, 0.0, 0.20307965584072804},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // The same on D2 of another drive (1,212,953 Hz), up to its top speed of 1.65 degrees/s
        // and straight back at 0.2 degrees/s**2: the hold at the top ran 74 steps ahead.
        Seen{"AHoldThatCatchesUpAtTheTopSpeed",
             {1212953, {4308787, 0.50681440217867657, 0.22324473542671336}, {1472442, 1.6490136898097638, 0.2}},
             Range,
             Both({{0.0015378598411259854, 0.00013435105873208734, 0.0, 7.658731194133575e-06, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.15954627527086182, -0.004178074623790057, 0.0, 2.0, 0.0},
                   {0.08337798253864587, 0.0, 0.0, 0.23529411764705882, 0.014225330080558922},
                   {0.00010358518188075945, 0.00010358518188075945, 0.0, 3.0, 0.0},
                   {0.004178074623790057, 0.004178074623790057, 0.0, 2.074609291438316, 0.0},
                   {1.648814643428593, 0.0, 0.0, 0.2080592681206901, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // The same drive cruising at 1.6 degrees/s, where a tick of the period is about 1.3 times
        // what the acceleration does in a window, and then slowing down at the acceleration. A
        // ramp handed over to a hold at the corner. The hold's first part had room for one action
        // only, and its next part waited a whole interval between changes (longer than a slot on
        // this drive) from the ramp's end instead of a window: 31 steps ahead.
        Seen{"AHoldAndARampTakingTurns",
             {1212953, {4308787, 0.50681440217867657, 0.22332470627836148}, {1472442, 1.6490136898097638, 0.2}},
             Range,
             Both({{0.01512497574214562, 0.0001000000074787925, 0.0, 0.8749730728741207, 0.015884338309767806},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.002937354945176244, 0.0, 0.001, 1.7146043776801332, 0.0},
                   {0.004178074623790057, 0.004178074623790057, 0.0, 0.7355913636114016, 0.0},
                   {1.6490136898097638, 1.6013626987022165, 0.3693737827775345, 2.0, 0.0},
                   {1.6013626987022165, 0.004178074623790057, 0.2214891088236193, 1.3490196078431373, 0.0},
                   {0.11805023623615403, 0.0, 0.0, 0.0, 0.010000000000000002},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Holds that follow the acceleration just below the tick ratio of 1.3 on drives whose
        // windows last a third of a slot, where a hold changes its speed about once a slot: one
        // that went on below 1.3 (rather than handing over to a ramp) fell 45 steps behind a
        // profile slowing down from 4.1 degrees/s, the other stopped with Motor::Drive_Behind.
        Seen{"AHoldBelowTheRampRatio",
             {1843401,
              {926932, 9.2277929029446941, 0.79783934316105043},
              {89941, 1.0238298296307622, 0.28194567631173334}},
             Range,
             Both({{-0.003018977463383626, 0.0, 0.021762938702126023, 0.18551416094077616, 0.0},
                   {0.3632285778304097, 0.004178074623790057, 0.6017003880239896, 0.8497321738045971,
                    0.07630311194410119},
                   {-4.122852222413118, 0.0, 1.5108328206199921, 1.9917355668711791, 0.0},
                   {0.0008232665044883257, 0.0002564705275749386, 1.198740104245968, 1.754822493473725,
                    0.764511971371463},
                   {-2.81811840168639, 0.0, 0.0, 0.0, 0.09462033913519427},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"AHoldBelowTheRampRatioOnTheWayDown",
             {1877682,
              {1126593, 9.9996396998077604, 0.45794347876906605},
              {74225, 0.50588531786236446, 0.20515591562607552}},
             Range,
             Both({{3.014105127489051, 3.014105127489051, 3.0, 2.0, 0.0},
                   {3.014105127489051, 0.003623872204186901, 0.011576839994013271, 0.6117647883044008, 0.0},
                   {2.9999632955750064, 0.8567203860730266, 0.001, 0.0, 0.07371756336704652},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.004178074623790057, -0.004178074623790057, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // D2 creeps so slowly (a step a minute) that it stands through 34 slices, 272 pauses,
        // before its first step. The controller's ring of actions goes round more than once
        // in that time, and the count of its actions must follow it: counted only at each
        // step, the steps seemed to come from 32 slices before their own.
        Seen{"AStandstillLongerThanTheRing",
             {1011709, {188268, 0.5, 0.20252631887242797}, {20030, 0.50556164637732548, 0.20000001256957634}},
             Range,
             Both({{-0.004178074623790057, -0.004178074623790057, 0.0, 0.5035118053377065, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.00026628273857156, -0.00026628273857156, 0.0, 3.0, 0.0},
                   {0.0005, 0.0, 0.0, 2.0, 0.0},
                   {0.0007704957749304691, 0.0, 3.0, 1.9941711425767679, 0.0},
                   {-0.0005136975799068662, -0.0005136975799068662, 3.0, 1.9999998807907104, 0.0},
                   {0.5055616463773255, 0.5055616463773255, 2.9996335199647257, 2.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Fine steps at speed on a slow clock (1,011,709 Hz, 10,000,000 steps a turn, 10 degrees/s,
        // 9.85 degrees/s**2), where a tick of the period is an eighth of the speed: cruising at
        // 4.71 degrees/s, a period of 7.73 ticks, a ramp at almost no rate ran at the whole tick of
        // 7 through a slot, 850 steps ahead.
        Seen{"AFastStartOfFineStepsOnASlowClock",
             {1011709, {10000000, 10, 9.8483482821972554}, {20000, 9.8836612383414373, 0.20000004390243667}},
             Range,
             Both({{4.7140610068178157, 0.0, 2.9187033528377433, 0.24313725490196078, 9.8483482821972554},
                   {3.2998425830301681, 0.0, 0.0, 2.0, 0.0},
                   {2.395563754182731, 0.0, 0.0, 2.0, 0.0},
                   {0.28247508225664469, 0.28247508225664469, 0.0030966185178236262, 0.28235294117647058,
                    0.7516371308085803},
                   {-0.00046066370968854571, -0.00046066370968854571, 0.0, 0.64391219679637413, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{9.8836612383414373, 9.8836612383414373, 3.0, 1.9999998984858394, 0.11696640504695492},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // The drive of AHoldThatADecelerationGoesOnFrom (1,000,045 Hz, 3,339,558 steps a turn,
        // 0.2 degrees/s**2) slowing down from 0.81 degrees/s after a long run of cruises. Through
        // the cruise the hold spent two actions a slot on changes of a fraction of a step, which
        // left the slot in which the profile began to slow down room for one: its speed stayed
        // behind the profile's, 33 steps ahead.
        Seen{"AHoldSlowingDownAfterLongCruises",
             {1000045, {3339558, 8.292502775597697, 0.20000004535977911}, {20000, 0.5, 0.20233872905425032}},
             Range,
             Both({{0.81885407091467388, 0.81885407091467388, 3.0, 2.0, 0.0},
                   {1.9910299164210064, 1.9910299164210064, 3.0, 2.0, 0.0},
                   {1.9910299164210064, 0.13257176188858685, 0.4419155742675544, 1.5232238773077782, 0.0},
                   {0.81145316279946167, 0.0041780746237900573, 3.0, 1.9997790767810724, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.0, -0.0041780746237900573, 0.4419155742675544, 1.5215686274509803, 0.0},
                   {-0.0041780746237900573, 0.0, 0.0, 0.0, 0.010116936452712517},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Fine steps on a slow clock (1,382,199 Hz, 9,999,818 steps a turn, 10 degrees/s**2)
        // turning back at a peak near 10 degrees/s, periods of 7 to 9 ticks. The hold spent two
        // or three actions a slot through the slots before the peak, which left the slot where the
        // profile began to slow down room for one: the ramp after it could not close the lead,
        // -341 to -1,013 steps through the next slice (Motor::Drive_Behind).
        Seen{"AHoldTurningAtAPeakOfFineSteps",
             {1382199, {9999818, 9.985839548866883, 10.0}, {10000000, 9.0165041864611712, 3.9800683103317476}},
             Range,
             Both({{-3.4251429652613399, -0.12600460919841461, 3.0, 1.9921875004638423, 7.3940202009002629},
                   {-6.9900876842068174, -0.0023676721170535113, 0.0, 0.61718378975456201, 0.0},
                   {0.50359253739811116, 0.14383555767003928, 0.0, 0.0, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 2.4128063949907292, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A ramp up to 10 degrees/s at 0.87 degrees/s**2 (1,944,771 Hz, 1,128,304 steps a turn),
        // where near 6.7 degrees/s, a period of 90 ticks, a tick changes the speed by 4.5 times
        // what the acceleration does in a window: the ramp gave way to cruises at spread periods,
        // one a slot, each changing the speed at once: 3.3 times the acceleration.
        Seen{"ARampNotCutIntoCruises",
             {1944771, {1128304, 10, 0.86730064879074531}, {20003, 9.3110194769164636, 10}},
             Range,
             Both({{9.9999985242654663, 0.0, 0.0, 4.6566128741615948e-10, 0.0},
                   {0.0041780746237900573, 0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Fine steps on a slow clock (1,205,909 Hz, 10,000,000 steps a turn, 10 degrees/s**2)
        // cruising at 4.9 degrees/s, a period of 8.86 ticks. A hold that went on from the cruise
        // took its whole tick of 8 for a window before it changed its speed, a tenth faster, every
        // other slot; where the profile began to slow down it ran 496 steps ahead.
        Seen{"AHoldThatWentOnFromTheWholeTickOfACruise",
             {1205909, 10'000'000, 10.0, 10.0},
             Range,
             Both({{4.8999999999999995, 4.8999999999999995, 0.0, 2.0, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{2.4009989757827293, 6.0250851988009406e-05, 0.0, 1.4144352873355233, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Fine steps on a slow clock (1,000,000 Hz, 4,158,809 steps a turn, 5.76 degrees/s**2)
        // slowing down from 6.3 degrees/s after a hold near the peak had spent the list: without
        // room, every slot's ramp began from the tick below its exact period, half a tick faster,
        // and the drive ran 452 steps ahead.
        Seen{"ARampWithoutRoomBegunATickFast",
             {1000000, {20002, 6.551265150780142, 5.756326392887825}, {4158809, 6.551265150780142, 5.756326392887825}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{6.3130867827981643, 0.0, 0.0, 0.0, 5.756326392887825},
                   {0.0005, 0.0, 0.0, 0.80784313725490198, 0.96522706750898957},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Fine steps on a slow clock (1,000,000 Hz, 7,837,148 steps a turn, 8.58 degrees/s**2)
        // cruising at 4.24 degrees/s and slowing down to 2.75: the profile's corner left a part of
        // 1.5 ms, whose corrected ramp turned faster by most of a tick just as the profile began to
        // slow down; the drive ran 399 steps ahead.
        Seen{"AShortPartAtTheCornerOfACruise",
             {1000000,
              {7837148, 8.8915856414763379, 8.5777567315395924},
              {7837148, 8.8915856414763379, 8.4527375164853673}},
             Range,
             Both({{4.2404332181256414, 2.7533953430657805, 2.1916114385482408, 1.9215686274509804, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Fine steps on a slow clock (1,382,199 Hz, 8,067,283 steps a turn, 6.6 degrees/s**2)
        // up to 4.94 degrees/s and straight back: the ramps without room after the peak began a
        // tick fast, 357 steps ahead.
        Seen{"ARampWithoutRoomAfterAPeak",
             {1382199,
              {8067283, 4.9386230080886024, 6.6050627158704245},
              {131359, 2.1876713152675484, 2.7989936948693868}},
             Range,
             Both({{-0.01010781145989479, 0.0, 0.83691687789840574, 1.9812440741763553, 3.6588204822868309},
                   {4.9386230080886024, 0.0, 0.0, 1.938984716296891, 0.0},
                   {0.0041780746237900573, 0.0041780746237900573, 0.0, 1.8917424938613914, 0.0},
                   {-2.1863370320595767, 0.0, 0.0017167003542785148, 1.5226429094380334, 3.8569931622322935},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.076405992985553686, -0.076405992985553686, 0.0, 2.1151705791097632, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Fine steps on a slow clock (1,072,785 Hz, 10,000,000 steps a turn, 0.64 degrees/s**2)
        // at a peak near 1.16 degrees/s, a period of 34 ticks: a ramp slowing down from a cruise
        // at 33.8 ticks began at once with the change to 35, a window after the drive had run at
        // 33: 2.97 times the acceleration beyond a tick.
        Seen{"ASlowerRampBegunAtOnceBesideAChange",
             {1072785,
              {10'000'000, 9.8947965508853404, 0.63606036814951661},
              {6913325, 0.80696074685323849, 9.4070508756984879}},
             Range,
             Both({{-0.00050000058851213443, 0.0, 0.0049329197309227624, 1.0222643029462231, 0.26816505563231835},
                   {1.662768401369864, 0.0, 0.001, 6.0942955329302455e-05, 0.2436558476806277},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.50050679551625488, 0.0},
                   {-0.0041780746237900573, 0.0, 0.0049329197309227624, 1.0222643029462231, 0.26816505563231835},
                   {1.1639378809589047, 0.0, 0.001, 6.0942955329302455e-05, 0.2776344387344814},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.072895556018609961, 0.0, 0.2214891088236193, 1.3490196078431373, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A drive on a fast clock (3,927,492 Hz, 1,726,146 steps a turn, 0.43 degrees/s**2) at a
        // peak near 3.15 degrees/s, where a tick of its period is 1.3 times what the acceleration
        // does in a window. The hold at the peak had room for one action a slot, and its next
        // change fell due 3,000 ticks into the slot: it held its speed through the slot while the
        // profile slowed down, and the ramp after it fell 73 steps behind (5.2 ms at speed).
        Seen{"AHoldWithRoomForOneActionAtAPeak",
             {3927492,
              {1726146, 4.3024846157635146, 0.43183398254972749},
              {100744, 2.7167452577097686, 1.9732049903916167}},
             Range,
             Both({{-0.062593646741820011, 0.0, 0.0, 0.58258927999590271, 0.030158943252530448},
                   {-3.1458628802266584, -0.0041780746237900573, 0.0010001221749366498, 5.8673322214436094e-08, 0.0},
                   {-0.0041780746237900573, 0.0, 0.0, 1.6392211913222496, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.50001367001817676, 0.0},
                   {2.1082174617241218, 2.1082161262330144, 0.0, 1.3550743463810241e-07, 0.06520626574954308},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Fine steps on a slow clock (1,000,083 Hz, 6,781,322 steps a turn, 3.38 degrees/s**2) at
        // a peak of 2.2 degrees/s, 24 ticks a step: a part of 2,000 ticks at the peak took an even
        // pace at a new speed, 24.8 ticks, and the ramp after it began with the change to 26
        // within a window of the drive's 24: 1.89 times the acceleration beyond a tick.
        Seen{"AShortPartAtAPeakBeforeARamp",
             {1000083,
              {6781322, 2.198244362757114, 3.3825890522634894},
              {37379, 2.164721394128279, 0.86487232763414257}},
             Range,
             Both({{2.1982435470070447, 0.0, 0.0, 0.063027318581712274, 0.7322362888978875},
                   {-0.0021968535960387252, -0.0001, 0.0, 0.056174945564981302, 2.2730517786539624},
                   {0.0005, 0.0, 0.0, 0.7686274509803922, 2.091131833933233},
                   {-0.9639061769357784, 0.0, 0.0, 0.76862743188827942, 0.3405340075274334},
                   {1.5387710539299797, 1.5387710539299797, 0.0, 1.0453927170125286, 0.16912945261317447},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Fine steps on a slow clock (1,382,199 Hz, 8,067,285 steps a turn, 10 degrees/s**2)
        // turning from 9.1 to -7.4 degrees/s: slowing down from a hold at 9.87 ticks without room
        // for the steps kept before its change, the ramp began a whole tick fast and ran 2,361
        // steps ahead (Motor::Drive_Behind).
        Seen{"ASlowerRampWithoutRoomAfterAHold",
             {1382199, {8067285, 10.0, 10.0}, {10'000'000, 10.0, 1.1034850275852497}},
             Range,
             Both({{0.39815933590574543, 0.0041780746237900573, 0.2214891088236193, 0.58340755677395673, 0.0},
                   {9.1130782674703585, 0.0, 0.2214891088236193, 1.3440641796551793, 0.0},
                   {-7.3924044075755218, -0.0041780746237900573, 0.0, 1.5678757996223578, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.087343044987683319, 0.0, 0.0, 1.5226429094380334, 0.05517425137926249},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1,212,953 Hz, 4,291,662 steps a turn, 10 degrees/s**2: turning from 4.8 degrees/s to a
        // creep the other way, the ramp to rest had no room in its part for the pause after it and
        // kept its period instead, 178 steps past the turn.
        Seen{"ARampToRestWithoutRoomForItsPause",
             {1212953, {4291662, 10.0, 10.0}, {9999996, 0.50681440217867657, 0.22324473542671336}},
             Range,
             Both({{0.0005, 0.0, 0.0, 0.23529411764705882, 0.711266504027946},
                   {4.7978331010174449, 4.7978331010174449, 0.0, 2.9999997960006932, 0.0},
                   {-0.017812060420388597, 0.0, 0.0, 0.72156870335377021, 0.0},
                   {0.0041780746237900573, 0.0041780746237900573, 0.0, 0.72030704375926935, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0005, -0.00030169485757557894, 3.0, 1.9999998924322426, 0.0},
                   {-0.053267807434053682, -0.0041780746237900573, 0.2214891088236193, 1.3490196078431373, 0.0},
                   {0.00050001557931148119, 0.0, 0.0, 0.0, 0.011162236771335668},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1,000,595 Hz, 10,000,000 steps a turn, 10 degrees/s**2: a blip to 0.94 degrees/s and
        // down to a creep. The ramp down aimed to make good over two slots what it ran beyond the
        // profile, and ran out 23 steps beyond it: from rest the drive comes back only at the
        // creep region's pace.
        Seen{"ARampToTheCreepRegionPastTheStepsWanted",
             {1000595, {3339558, 8.292502775597697, 10.0}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{2.4009999999999994, 2.4009999999999994, 3.0, 2.0, 0.0},
                   {2.4009999999999994, 0.0, 0.44187935301082687, 2.0, 0.0},
                   {0.93567743895740996, 0.0041780746237900573, 0.0, 1.5215686274509803, 0.0},
                   {0.93567743895740996, 0.0, 0.0, 0.0, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // The same on a 1 MHz clock stopping from 10 degrees/s: 21 steps past the end.
        Seen{"ARampToRestPastTheStepsWanted",
             {1000000, {20002, 10.0, 10.0}, {10'000'000, 10.0, 9.9995546461607532}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{9.9984889849523544, 0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Fine steps on a slow clock (about 1 MHz, 10,000,000 steps a turn, 10 degrees/s**2)
        // slowing down to rest or to a creep: the ramp made good what it ran beyond the profile
        // over two slots, and the profile came to the creep region first, where the drive may
        // stand from it by 20 steps: 29 and 21 steps ahead.
        Seen{"ARampToRestMakingGoodTooLate",
             {1011709, {10'000'000, 10.0, 10.0}, {10'000'000, 9.6550283811525315, 10.0}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{4.7302515848549955, 0.0, 2.9999999217066371, 2.0, 0.0},
                   {-0.0005, 0.0, 0.0, 0.0, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"ARampToTheCreepRegionMakingGoodTooLate",
             {1011771, 10'000'000, 10.0, 10.0},
             Range,
             Both({{-1.7057794461639864, 0.0, 0.0, 0.062500000014551915, 4.8839725765765598},
                   {0.93567743895740996, 0.0, 0.030640714572954413, 0.85490196078431369, 1.7992708810603897},
                   {-0.034470651576862667, 0.0, 0.0, 1.3044569644388875e-05, 1.7992708810603897},
                   {-0.034470651576862667, 0.0, 0.0, 0.85490196078431369, 1.7992708810603897},
                   {0.93567743895740996, 0.0041780746237900573, 0.4419155742675544, 1.5215686274509803, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // The same clock starting again after a turn from -3.43 degrees/s: the start lagged 104
        // steps behind a profile that asked little more than half the acceleration, which the
        // drive made good over two slots; the bound there is 85.
        Seen{"AStartAfterATurnMakingGoodTooLate",
             {1011771, {9769424, 10.0, 0.79126731414167395}, {10'000'000, 10.0, 9.9999976773612431}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-3.4299999999999993, -3.4299999999999993, 3.0, 0.0, 4.3939431269708438},
                   {0.61036768239911832, 0.0041780746237900573, 0.31285697486199437, 1.4352941176470588, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1 MHz, 10,000,000 steps a turn, 10 degrees/s**2, cruising at 3.2 degrees/s: the part of
        // 10 ms where the profile began to slow down took a ramp at a whole tick either way from
        // the cruise's 11.26 ticks, and its correction turned it faster: 312 steps ahead.
        Seen{"AShortPartWhereACruiseBeginsToSlowDown",
             {1000000, {10'000'000, 10.0, 9.9999982694063654}, {199830, 0.54723370193134313, 1.4100046673499218}},
             Range,
             Both({{-0.022486137677104841, 0.0, 0.0, 0.25963769020969923, 0.0},
                   {3.1964024344631174, 1.9814295168571199, 2.1073281210797816, 1.9137254901960785, 0.0},
                   {-0.0005, 0.0, 0.0, 0.0, 0.4999999134703183},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1,899,784 Hz, 10,000,000 steps a turn, 10 degrees/s**2, slowing down from 10 degrees/s:
        // the holds down from the top speed spent two actions a slot, and the ramp they handed
        // over to at 10.6 ticks had no room for the steps kept before its change; begun a tick
        // fast it ran 871 steps ahead. Without room it now takes an even pace where that serves.
        Seen{"AHandOverWithoutRoomFromTheTopSpeed",
             {1899784, {1128304, 6.8765602187367723, 0.20307973912898444}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{10.0, 0.00015888170255250712, 0.001, 0.0, 9.9999982213795633},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1 MHz, 10,000,000 steps a turn, 10 degrees/s**2, cruising at 4.9 degrees/s, 7.35 ticks:
        // the first part slowing down kept the tick above, 8, through the part, where its change
        // fell due after it (a tenth slower at once, while the drive lagged): 435 steps off.
        Seen{"AChangeDueAfterThePartFromACruise",
             {1000000, {20002, 10.0, 10.0}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {4.8999999999999995, 0.00025873330077427363, 2.9111817257937691, 2.0, 0.0},
                   {0.0005, 0.0, 0.0, 0.0, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // About 1 MHz, 10,000,000 steps a turn, 10 degrees/s**2: a peak of 1.68 degrees/s whose
        // profile changed the speed by two ticks within a part a fifth of a slot long, which kept
        // its speed as a short part: 197 steps ahead of the slowing down after it.
        Seen{"AShortPartAtASharpPeak",
             {1011709, 10'000'000, 10.0, 10.0},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {9.8084312149588655, 0.00010028099911130238, 0.0, 2.0, 0.0},
                   {6.9999380355600422, 0.0, 0.0, 2.0, 0.0},
                   {0.57648009867073158, 0.57648009867073158, 3.0, 2.0, 0.0},
                   {1.6806999999999994, 1.6807062757835892e-05, 0.0, 2.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{4.8992596026266533, 0.0, 2.9999999217066371, 2.0, 0.0},
                   {-0.0005, 0.0, 0.0, 0.0, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"AShortPartAtASharpPeakTheOtherWay",
             {1000000, {10'000'000, 10.0, 10.0}, {10'000'000, 10.0, 9.9794422049192946}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 2.4464303426105203, 0.0},
                   {-4.8126795233317967, -0.0096658655142821542, 0.0, 1.4767768498223222, 0.0},
                   {0.00051230882163120855, 0.00034033355225195907, 0.0, 0.84469544907209826, 0.0},
                   {-4.8024027421058175, -0.0041780746237900573, 0.014032594892668367, 0.0832792297199553, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1,877,682 Hz, 1,126,593 steps a turn, 0.42 degrees/s**2, slowing down from a hold at
        // 2.9 degrees/s, 205 ticks a step: without room, the even pace of the steps wanted, 210
        // ticks, served the rule best, five ticks at once: 5.1 times the acceleration.
        Seen{"AnEvenPaceWithoutRoomFiveTicksAway",
             {1877682,
              {1126593, 9.9996414644149656, 0.42420640886921773},
              {65741, 0.50588531786236446, 0.20515591562607552}},
             Range,
             Both({{3.0141055949707782, 3.0139870120579921, 3.0, 2.0, 0.0},
                   {0.0040716745637387345, 0.0040716745637387345, 0.011576843813799267, 1.9999788175336968,
                    0.29477605558105685},
                   {-2.999963760611966, -0.85672050273208444, 0.0037052199929988846, 1.7568664550215161, 0.0},
                   {0.058489382350886972, 0.00024010168701940677, 0.0, 0.0, 0.021210320443460887},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1 MHz, 6,781,852 steps a turn, 5 degrees/s**2, slowing down from 5.9 degrees/s: where a
        // hold handed over to a ramp whose corrected rate left its first change after the part,
        // the even pace along that gentler ramp was too fast for the profile: 322 steps ahead.
        Seen{"AnEvenPaceAlongACorrectedRamp",
             {1000595,
              {3339558, 8.292502775597697, 0.20000338525226202},
              {6781852, 5.8939503265734929, 5.0139703788798755}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{5.8931072787662622, 0.0, 0.4419155742675544, 1.5215686274509803, 0.0},
                   {0.61544090139761565, 0.0041780746237900573, 0.36603674925082691, 1.4745105219712737, 0.0},
                   {0.0041780746237900573, 0.0, 0.0, 0.0, 0.25069851894399381},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // About 1 MHz, 9,999,997 steps a turn, 10 degrees/s**2, slowing down from 4.4 degrees/s:
        // 539 steps ahead the same way.
        Seen{"AnEvenPaceAlongACorrectedRampFromACruise",
             {1011709,
              {9999997, 9.0011991083381027, 9.99947566204672},
              {43491, 0.50000000244124398, 0.20000004645278599}},
             Range,
             Both({{4.4105875630856701, 4.8999999999999998e-05, 3.0, 1.9999998812563717, 9.99947566204672},
                   {4.4105849972690585, 0.0, 0.0, 2.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // About 1 MHz, 10,000,000 steps a turn, 10 degrees/s**2, where the windows last a sixth of
        // a slot: slowing down from 4.7 and 4.9 degrees/s the drive ramped on whole ticks from
        // 8 ticks a step, where a tick is 5 times what the acceleration does in a window, and
        // its slower ramps, a tick above their exact period, fell behind and then ran 438 and
        // 892 steps ahead.
        Seen{"ARampOnWholeTicksWhereAHoldServes",
             {1011771, {9890545, 9.9094471021058119, 9.8483482821972554}, {20000, 0.5, 10.0}},
             Range,
             Both({{4.6715398106674897, 0.0, 3.0, 2.0, 9.8483482821972554},
                   {-0.27991735376196658, -0.27991735376196658, 3.0, 1.9999694824218679, 0.0},
                   {0.39988193394566662, 0.38440451321371411, 0.0, 0.24313735921008917, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"ARampOnWholeTicksWhereAHoldServesAfterAPeak",
             {1011771, {10'000'000, 10.0, 10.0}, {10'000'000, 9.9826442119377106, 0.95017852411121528}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {4.8999999999999995, 0.018550751864687205, 0.0010000522211731453, 0.85490196078431369,
                    1.7992708810603897},
                   {-0.034470651576862667, 0.0, 0.0, 0.8549019309819913, 1.7992708810603897},
                   {-0.034470651576862667, -0.0041780746237900573, 0.4419155742675544, 1.5215686274509803, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0005, 0.0, 0.0, 0.0, 0.04750892620556077},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // About 1 MHz, 10,000,000 steps a turn, 10 degrees/s**2, stopping from -4.7 degrees/s:
        // the last ramp ran out 4 steps after its part, 21 beyond where the profile came to rest
        // a few milliseconds later.
        Seen{"ARampToRestJustAfterItsPart",
             {1011709, {10'000'000, 10.0, 9.9999650329582774}, {20000, 9.9995415658181077, 10.0}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 3.0, 0.0},
                   {0.0005, 0.0, 3.0, 2.0, 0.0},
                   {-4.7140608329002411, 0.0, 2.9999799569657668, 2.0, 0.0},
                   {-0.0005, 0.0, 0.0, 0.0, 0.49999825164791389},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // About 1 MHz, 2,597,604 steps a turn at 7.3 degrees/s and 10 degrees/s**2: slots of ramps
        // in phase and a peak of short parts left the hold one action a slot, and it kept its
        // speed through a slot of the profile slowing down: 407 steps ahead.
        Seen{"AHoldWithOneActionASlotAfterAPeak",
             {1017520, {2'597'604, 7.2978135140986975, 10.0}, {52'145, 0.76289121813094574, 2.1989194485182018}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 2.0562492931344525, 0.0},
                   {0.16673091844922416, 0.0, 0.0, 1.8366032619580168, 0.0},
                   {7.2978093595620059, 0.0, 0.0010317690687772143, 1.9999998840503395, 9.0143487272125267},
                   {0.0041780746237900573, 0.0041780746237900573, 0.0, 2.188664580013385, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // Holds (1.9 MHz, 9,814,090 steps a turn; 1.2 MHz, 10,000,000) left too few actions by
        // the slots before them: 368 steps behind, 381 ahead.
        Seen{"AHoldAfterSlotsThatSpentTheList",
             {1908226,
              {9'814'090, 3.9049477098549636, 3.5935953052390617},
              {10'000'000, 9.9999983887791188, 2.4023479201884901}},
             Range,
             Both({{0.21115305141915655, 0.0, 0.032964147798850166, 1.0151609543280584, 0.0},
                   {-3.9042097702152807, 0.0, 0.011608746091347632, 1.4903483915818736, 0.0},
                   {-0.51449833449327798, -0.0041780746237900573, 0.0, 1.6169175108934095, 0.82200904729129376},
                   {-0.1491054228690219, 0.0, 0.19524643161798169, 1.4262124675852741, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.39815929263441352, 0.0041780746237900573, 0.001, 0.0, 0.1201173960094245},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"AHoldSlowingDownAfterSlotsThatSpentTheList",
             {1212953, {4'291'662, 10.0, 10.0}, {10'000'000, 9.8655444251508442, 8.958778861937434}},
             Range,
             Both({{0.00050000000000000001, 0.0, 0.0, 0.23529411764705882, 0.711266504027946},
                   {4.7978331010174449, 4.7978331010174449, 0.0, 3.0, 0.0},
                   {-0.076223495643584382, 0.0, 3.0, 0.046875000010913936, 9.9099472127120034},
                   {10.0, 0.15037826822341549, 0.001003686173931067, 0.23529418377096165, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-3.4529405488027951, -3.4529405488027951, 0.0, 2.9795651752221151, 0.0},
                   {0.00074423723703372275, 0.0, 0.0, 1.9998779296874716, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 2.9838123565707688, 0.0},
                   {4.8341167683239128, 0.073062889011228482, 0.2214891088236193, 1.3490195738498634, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 15 MHz, 1,396,080 steps a turn at 0.5 degrees/s: the slot ending the slice split at the
        // start of the last deceleration, the part after it left one action, which kept the
        // cruise through it: 68 steps ahead. And a ramp to rest with no room in the list for
        // the pause after it leaves that pause's ticks to the next part, but never to the next
        // slice: the controller runs its actions one after the other and would begin the next
        // slice's before their time (a step of slice 1 came 14 ms before the slice).
        Seen{"ACornerSplitOffTheLastActions",
             {15235094, {1'396'080, 0.50000008893103776, 10.0}, {10'000'000, 9.9995450322262087, 0.39589243607232638}},
             Range,
             Both({{0.50000008893103776, 0.0028797798558300486, 0.38975906879228295, 1.4901734207501107, 0.0},
                   {0.49999926546294859, 0.0076707841973320317, 0.0, 0.0078124995361577021, 0.0},
                   {0.50000008893103776, 0.50000008893103776, 3.0, 2.0, 0.0},
                   {0.50000008893103776, 0.0041780746237900573, 0.38975906879228295, 1.4901960784313726, 0.0},
                   {0.085953621483903467, 0.0041780746237900573, 0.38975906879228295, 1.4901960784313726, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{1.6753738301669689, 0.28981115788359163, 0.0010001221730722943, 2.0, 0.0},
                   {0.71006233329209367, 0.71006233329209367, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1.8 MHz, 5,849,890 steps a turn, just after a turn: the last part so left kept its speed
        // while the profile slowed down: 69 steps beyond it.
        Seen{"ACornerSplitOffTheLastActionsAfterATurn",
             {1843401,
              {947'183, 7.722435237678245, 7.1354636111888556},
              {5'849'890, 7.6424008128734338, 9.0037302925575133}},
             Range,
             Both({{-0.0012232339027152487, -0.0012232339027152487, 3.0, 2.0, 0.0},
                   {-0.0012232339027152487, 7.7224352376782459, 3.0, 2.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{3.744776398307982, 3.744776398307982, 3.0, 2.0, 0.0},
                   {3.744776398307982, 3.7445042581938925, 0.0, 1.2451893042878224, 3.6030975570717065},
                   {-0.2151224338899346, -0.0041780746237900573, 0.029054827566239852, 0.48979779390846329, 0.0},
                   {0.0024057137769474424, 0.0, 0.014268958605543029, 0.13403475194564898, 0.0},
                   {0.0041780746237900573, 0.0041780746237900573, 0.0, 0.57869319067182412, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // The drive of AHoldSlowingDownAfterLongCruises past a peak of 0.81 degrees/s: its holds
        // left it 22 steps ahead, and the catch-up of a drive so far from the profile, with the
        // ticks of its ramp, asked 1.40009 times the acceleration.
        Seen{"AFarCatchUpAfterAPeak",
             {1000595, {3'339'558, 8.292502775597697, 0.20000004535977911}, {20'015, 0.5, 0.20233872905425032}},
             Range,
             Both({{0.80557959570317572, 0.0041780746237900573, 0.001, 1.3550743463810241e-07, 0.0},
                   {0.81145316279946167, 0.0041780746237900573, 0.001, 0.0, 0.019941803785512226},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1.4 MHz, 10,000,000 steps a turn slowing down from 4.9 degrees/s at 10 degrees/s**2:
        // a hold handed over to a ramp left one action for a slot, which began its ramp a
        // fraction of a tick out of phase and ran ahead, over 1,000 steps at the end, until the
        // planning gave up on the drive (Drive_Behind).
        Seen{"AHoldHandingOverWithOneActionLeft",
             {1423558, {23'138, 9.5822804667911221, 10.0}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 3.0, 0.0},
                   {0.0046877443164099371, 0.0041780746237900573, 0.0, 2.0, 0.0},
                   {0.38686325364105245, 0.0041780746237900573, 0.0, 0.0, 0.5},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{2.4009999999999994, 2.4009999999999994, 2.9076273856081043, 2.0, 0.0},
                   {-4.8999999999999995, -0.011044276133200472, 0.0, 2.0, 0.0},
                   {0.57648009999999972, 5.7648015408517199e-06, 0.0, 0.0, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1 MHz, 10,000,000 steps a turn past a peak of 2.4 degrees/s at 10 degrees/s**2: a
        // drive ahead of a profile slowing down at the acceleration, caught up at 1.3 times it,
        // fell further ahead: 201 steps, 148 where 139 was the bound.
        Seen{"ACatchUpBehindAProfileSlowingDown",
             {1000000, {20'002, 10.0, 10.0}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{10.0, 10.0, 3.0, 2.0, 0.0},
                   {9.9992680624043313, 9.9992680624043313, 2.9997194097060214, 2.0, 0.0},
                   {10.0, 9.9999931377640294, 0.0010317690707005638, 1.5114434066953704e-05, 0.50586228406877454},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0041780746237900573, 0.0041780746237900573, 0.0, 3.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.0041780746237900573, 0.0041780746237900573, 0.0, 3.0, 0.0},
                   {2.4009999999999994, 2.4009999999999994, 3.0, 2.0, 0.0},
                   {0.57648009999999972, 0.57648009999999972, 3.0, 2.0, 0.0},
                   {-2.4009985882411731, -2.5114434747119019e-05, 0.0, 2.0, 0.0},
                   {0.00050000000000000001, 0.0, 0.0, 0.0, 0.5},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // 1 MHz, 10,000,000 steps a turn slowing down from 4.2 degrees/s: a hold at 9.9 ticks
        // handed over to a gentle ramp begun with the change to 11 ticks, which ran at 11 through
        // the slot: 525 steps behind.
        Seen{"AGentleRampFromAHoldBegunATickSlow",
             {1017520, {10'000'000, 10.0, 9.9999999635664469}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{4.1820556712910459, 0.0, 0.0, 6.9849193112423921e-09, 1.3890201895134227},
                   {-0.0023496649595278899, -0.0023496649595278899, 3.0, 2.0, 0.0},
                   {0.29073763309815981, 0.0, 0.0, 0.0, 0.49999999817832236},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // The same clock and steps at 10 degrees/s**2 turning from 0.58 degrees/s: the drive came
        // to rest a few steps behind, started the old way at the profile's new speed to make them
        // good, and lost most of a slot slowing down and turning again: 595 steps behind.
        Seen{"StepsLeftBehindAcrossATurn",
             {1011709, {10'000'000, 10.0, 10.0}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{2.4009999999999994, 2.4009999999999994, 3.0, 2.0, 0.0},
                   {0.57648009999999972, 0.57648009999999972, 2.9308084344135281, 1.999992370605467, 0.0},
                   {-0.57648009999999972, -0.57637883827766057, 0.0, 0.88735961888156822, 0.0},
                   {1.1764899999999994, 0.00021883621387249041, 0.0, 2.0, 0.0},
                   {0.067822307284899935, 6.7822307284899941e-07, 0.0, 0.0, 0.5},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // And turning from 0.58 degrees/s to -0.14 degrees/s: 38 steps behind.
        Seen{"StepsLeftBehindAcrossASlowTurn",
             {1011709, {10'000'000, 10.0, 10.0}, {10'000'000, 10.0, 9.8707128723478483}},
             Range,
             Both({{0.0041780746237900573, 0.0041780746237900573, 0.0, 2.979076127854007, 0.0},
                   {10.0, 0.00010458195214802169, 0.0, 6.1034690602923439e-05, 0.0},
                   {6.9999380355600422, 0.0, 0.0, 2.0, 0.0},
                   {0.57648009867073158, 0.57648009867073158, 2.9999989094854853, 0.47058823529411764,
                    1.0118000795042723},
                   {-0.13841287200999991, -0.138412777398845, 2.9076273856081043, 6.4866617337071015e-07, 10.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.005140165023765633, 0.0, 0.0, 0.47058823529411764, 0.99871880690053982},
                   {-0.005140165023765633, 0.0, 0.0, 0.47058823529411764, 9.8707128723478483},
                   {-0.00050000029399409763, -0.00050000029399409763, 3.0, 2.0, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"ACorrectionTakenBackBeforeItRunsOut",
             {1003480, {10'000'000, 10.0, 10.0}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{3.0527677645586944, 2.669718899791226, 2.7303224862411262, 1.9764709472601467, 5.8568258342758126},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.52879486712783652, 0.0},
                   {0.0041780746237900573, 0.0041780746237900573, 0.0, 1.954228170132368, 0.0},
                   {0.14056659831007096, 0.0041780746237900573, 0.0, 0.85490196078431369, 1.7992708810603897},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.50000584321693853, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.93567743895740996, -0.0041780746237900573, 0.4419155742675544, 1.5215686274509803, 0.0},
                   {-0.0082909848689063093, 0.0, 0.0, 1.3044569644388875e-05, 1.7992708810603897},
                   {-0.034470651576862667, 0.0, 0.0, 0.85490196078431369, 1.7992708810603897},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"ACorrectionTakenBackOnAFineDrive",
             {1000000,
              {4'598'633, 0.88588520143318072, 6.2150564850615169},
              {9'970'532, 9.9997214509689929, 9.9999981601057257}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 2.9791575771464771, 0.0},
                   {0.0041780746237900573, 0.0041780746237900573, 0.0, 2.4147942232933763, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{9.9997214509689929, 3.1678038580159922, 0.059125400668218558, 0.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"AStartWithoutRoomForAPause",
             {1023680, {10'000'000, 10.0, 10.0}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{3.4299999999999993, 3.4299999999999993, 3.0, 0.56731795672497665, 0.0},
                   {-0.18628261225912771, 0.0, 0.0, 0.31575407933344929, 9.9996773634283969},
                   {0.4035360699999998, 0.4035360699999998, 3.0, 2.0, 0.0},
                   {-0.22087005452317718, 0.0, 0.0, 0.0, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"AStartAfterARampRunOutSharesItsPause",
             {1011709, {10'000'000, 9.8836612383414373, 10.0}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{0.00051969800493732959, 0.00010000000019186151, 0.0, 1.992187499998181, 0.0},
                   {6.9179795716233201, 6.9179795716233201, 0.0, 1.0822739887708506, 0.0},
                   {-0.57605483989697104, 0.0, 0.0, 0.0, 7.6265832037002603},
                   {0.034671441713765072, 0.0, 0.028864740543144432, 0.74705658032257494, 0.0},
                   {0.0045721131164262237, 0.0045721131164262237, 0.0, 0.77129060962530527, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.0041780746237900573, 0.0041780746237900573, 0.0, 2.9999999824785868, 0.0},
                   {2.4009999999999994, 0.0, 0.0, 0.0, 0.5},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"AHoldThroughTwoPartsInOneAction",
             {2519824, {8'639'624, 9.2960002942019404, 10.0}, {9'999'773, 4.8409060037629139, 10.0}},
             Range,
             Both({{0.55780857880365842, 0.0, 2.4101480503671495, 1.9529411764705882, 0.0},
                   {7.376347980570662, 0.64426827627168171, 0.0013332070012511239, 1.7876223772269726, 0.0},
                   {-0.79593578767311357, 0.0, 0.0, 0.0, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"AShortMoveBackToACrawl",
             {1011709, {10'000'000, 9.8836612383414373, 10.0}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{0.087992630396756116, 0.0, 0.0, 0.064191283673092556, 0.0},
                   {6.9185628668390056, 6.6904997620985496, 0.0028865021521794049, 1.0822739887708506, 0.0},
                   {-0.22426886791103059, -0.0041780746237900573, 0.0, 0.0, 7.6265840920615897},
                   {0.034671441713765072, 0.0, 0.028864740543144432, 0.74705658032257494, 0.0},
                   {0.0045721131164262237, 0.0045721131164262237, 0.0, 0.77129060962530527, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.0041780746237900573, 0.0041780746237900573, 0.0, 2.9999999824785868, 0.0},
                   {2.4009999999999994, 0.0, 0.0, 0.0, 0.5},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"AShortMoveBackToACrawlOnAFineDrive",
             {1212953,
              {4'308'787, 0.50681440217867657, 0.22332531895860128},
              {9'815'944, 3.7716723083101069, 9.9994170892441829}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0.0, 2.9893651257185065, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0.0, 0.67292281228349915, 0.0},
                   {-0.0001039204901225109, -0.0001039204901225109, 0.0, 3.0, 0.0},
                   {3.7716723083101069, 3.7710824808221894, 0.0, 0.23529411764705882, 9.998970733307269},
                   {-0.24060385638985027, -0.0041780746237900573, 0.0, 0.24313735921008917, 0.0},
                   {3.6423964993822797, 0.0, 0.0, 2.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        Seen{"AHoldAfterAHandOverAimsPastItsNextChange",
             {1017520, {2'597'604, 7.2978135140986975, 10.0}, {52'145, 0.76289121813094574, 2.1989194485182018}},
             Range,
             Both({{0.39846773478633774, 0.39846773478633774, 0.0, 1.4035409070327911, 0.0},
                   {0.39846773478633774, 0.0, 0.0, 0.55918790087084935, 0.0},
                   {0.0012944878284534499, 0.0, 0.0045921890277493957, 0.95428466772527543, 0.0},
                   {-7.2978135140986975, -0.13629493255367325, 0.070199039594692036, 0.66732382743324237, 0.0},
                   {0.00050000000000000001, 0.00049999996440098712, 3.0, 2.0, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {{0.00050041499476107432, 0.0, 0.0, 0.2585875695242052, 2.1617932417691819},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 3.0, 0.0},
                   {0.76289121813094574, 0.75347981577687473, 0.0, 1.9994883723555805, 2.1863908574827038},
                   {0.76289121813094574, 0.76289121813094574, 1.7886876392995159, 0.46995578577508118,
                    1.8827534922214801},
                   {-0.00050000000000000001, 0.0, 0.0, 0.0, 0.10994597242591009},
                   {0.0, 0.0, 0.0, 1.0, 0.0}})},
        // A fine drive on a slow clock that reached its top speed at a whole tick: a part's
        // cruise spread its extra ticks to 73.8 ticks beside the drive's 72, its whole tick
        // within one of them but not its pace (2.03 times the acceleration).
        Seen{"ACruiseStaysWithinATickOfTheDrivesPace",
             {1'000'000, {10'000'000, 0.5, 0.20372324291899099}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{0.5, 0.5, 2.9996836276067369, 2.2351741795975655e-08, 0.01018616214594955},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {})},
        // A fine drive at its top speed where a tick is felt more than the acceleration: it
        // turned to holding within a slot, which kept room for one action in each slot after
        // it, spent four on the profile's corner, and then held one speed through a slot of the
        // profile's deceleration (679 steps ahead).
        Seen{"AHoldThatBeginsWithinASlotKeepsTwoActionsForEachAfterIt",
             {1'843'178,
              {8'484'318, 4.2258218619740546, 6.0144351290570519},
              {133'803, 3.8137394268521367, 8.9858007561227016}},
             Range,
             Both({{0.13791928942712786, 0.0, 0.021677917101600434, 1.970292791251627, 6.0143445710191914},
                   {0.013820820141275263, 0.0041780746237900573, 0.0024148073458476142, 1.8745322231842514,
                    0.3188329966983659},
                   {4.2252996047458797, 0.0041780746237900573, 0.081758406095056288, 1.7141884075743585, 0.0},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {})},
        // A fine drive on a slow clock whose slices' ramps spent the list: left two actions in
        // a slot where the profile slowed down to a crawl and kept it, one ramp through the
        // corner ran on far below the crawl and still made 34 steps too many.
        Seen{"ARampEndingWithinASlotLeftTwoActionsIsCutAtItsCorner",
             {1'011'771, {10'000'000, 10.0, 10.0}, {9'996'193, 9.5409514861751816, 10.0}},
             Range,
             Both({{4.8999999999999995, 4.6845171278750932, 0.0, 1.968627450980392, 0.0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0.0, 1.9561098783478492, 0.0},
                   {1.1764899999999994, 1.1764899999999994, 0.0010983670973536211, 2.0, 0.0},
                   {2.4007298376995752, 0.12119181207081414, 0.0, 0.76003487938084524, 8.3898051852965132},
                   {0.28243440047107304, 0.0, 0.0, 0.0, 0.5},
                   {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {})},
        // A start to the top speed of a fine drive on a slow clock, a cruise of a millisecond
        // before the next leg: its end, where the profile keeps its speed, was cut as a corner
        // too, and left the ramp's last part one action, a hold that could not change its speed
        // for its 52 ms (846 steps behind).
        Seen{"ACruiseThatKeepsItsSpeedOnEndsNoPart",
             {1'011'771, {9'807'481, 10.0, 10.0}, {10'000'000, 10.0, 10.0}},
             Range,
             Both({{4.8999999999999995, 4.8999999999999995, 0.001, 1.9999778373166868, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0}},
                  {})},
        // Fine drives on slow clocks at the edge of holding: a ramp up in phase spent two actions
        // a slot, the peak its parts, and the slots after the peak, where the drive held, were
        // left one each: a hold through a slot of the profile's deceleration ran hundreds of
        // steps ahead (262, 423, 344 and 496 steps). The last two hold at the whole tick below
        // the period of the profile's fastest speed, not at that period itself.
        Seen{"ASlotAfterAPeakWhereTheDriveHoldsKeepsTwoActions",
             {1'877'682,
              {1'129'696, 9.9996396998077604, 0.45794612535682372},
              {4'697'750, 4.1922405780682972, 3.2216969096545145}},
             Range,
             Both({{-0.02248582631190487, 0, 0.001, 0, 0.022897306267841186},
                   {-0.0041780746237900573, -0.0041780746237900573, 0, 1.647867091665101, 0},
                   {6.9997440130579216, 6.9997392284468374, 0, 1.9296875004492904, 0.45792519286627681},
                   {-0.0041780746237900573, -0.0041780746237900573, 0, 2.999507918925346, 0},
                   {-3.4165902899835712, 0, 0, 0.0078124995361577021, 0},
                   {0, 0, 0, 1, 0}},
                  {{0.62521104680205397, 0.62521104680205397, 0, 0.50001367022677068, 0},
                   {0.0041780746237900573, 0.0041780746237900573, 0, 0.67557737554035624, 0},
                   {4.1922405251599386, 0.0001, 0, 1.1874362829112067e-07, 0},
                   {-0.0499124673359298, 0, 0, 0, 0.16108484548272572},
                   {-0.0041780746237900573, -0.0041780746237900573, 0, 0.5, 0},
                   {0, 0, 0, 1, 0}})},
        Seen{"ASlotAfterAPeakWhereAFineDriveHoldsKeepsTwoActions",
             {1'220'103,
              {9'759'236, 9.8832076825536994, 9.8477581107216849},
              {9'759'236, 9.8832076825536994, 9.8475909434592044}},
             Range,
             Both({{-3.3155733541325541, -3.3155733541325541, 0, 2.9789943613973362, 0},
                   {4.6583121218838857, 0, 0, 0.39843737995215628, 0},
                   {0.38364850092306452, 0.36678514346389135, 2.9072707915749474, 0.96246337819901839, 0},
                   {0, 0, 0, 1, 0}},
                  {{3.2609584520315904, 3.117622278675479, 2.9072707915749474, 1.9855955834466954, 0},
                   {-0.13159143581661109, -0.1258073042081147, 0.001, 1.816079020923022e-08, 0},
                   {0, 0, 0, 1, 0}})},
        Seen{"AHoldAtTheTickBelowThePeaksPeriodIsForeseen",
             {1'212'985,
              {20'491, 0.68578504745529623, 0.20307973912898444},
              {10'000'000, 9.9995429049534899, 2.6410767639164501}},
             Range,
             Both({{-0.0041780746237900573, -0.0041780746237900573, 0, 2.2048462869394285, 0}, {0, 0, 0, 1, 0}},
                  {{1.4120453721725741, 0.27089842096358657, 0.80659597322220611, 0, 0.1320538381958225},
                   {0.0041780746237900573, 0.0041780746237900573, 0, 2.2490895098895103, 0},
                   {2.1019061388159375, 0, 0, 1.6784313725490196, 0},
                   {0.13840654522618301, 0.043603944258143026, 0, 1.0191161797892108, 0.27521204313403774},
                   {-0.0041780746237900573, -0.0041780746237900573, 0, 0.5, 0},
                   {0, 0, 0, 1, 0}})},
        Seen{"AHoldAtTheTickBelowThePeaksPeriodIsForeseenWithBothAxesMoving",
             {1'220'103,
              {9'759'236, 9.8832076825536994, 9.8477581107216849},
              {9'759'236, 9.8832076825536994, 9.8475909434592044}},
             Range,
             Both({{-3.3155733541325541, -3.3155733541325541, 0, 2.9789943613973362, 0},
                   {4.4826214581808941, 0, 0, 1.9921568627450981, 0},
                   {1.6243651366512553, 1.6243651366512553, 0, 0.50001361640953246, 0},
                   {0, 0, 0, 1, 0}},
                  {{-0.018148385275074973, -0.018148385275074973, 0, 2.9789943613973362, 0},
                   {3.2609584520315904, 3.117622278675479, 2.9072707915749474, 1.9921568627450981, 0},
                   {0, 0, 0, 1, 0}})},
        // A fine drive on a slow clock, ahead of a profile that slows down to rest after the
        // slot, slower than the profile: its deceleration was made to run out where the profile
        // comes to rest, and so ended the slot 27 steps behind, where it may stand 24.
        Seen{"ADecelerationRunsOutWhereTheProfileRestsOnlyWithinTheBound",
             {1'011'771, {10'000'000, 2.2359319743872801, 10}, {10'000'000, 10, 10}},
             Range,
             Both({{2.2356452194779091, 0, 0, 1.0661889168122292, 0},
                   {-1.0287128553925613, -1.0287128553925613, 1.1334760428185868, 0.50781250011823431,
                    0.61723234426698848},
                   {-2.1636483767522763, -0.0041780746237900573, 0, 1.9557774071478698e-08, 0},
                   {2.2296509275114813, 0, 0.001, 0, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0, 0.5, 0},
                   {0, 0, 0, 1, 0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0, 0.5, 0}, {0, 0, 0, 1, 0}})},
        // Fine drives on slow clocks that hold at their top speed, the ramp up to it ending
        // within a slot: cut at that corner into two parts of one action each, or into three
        // parts (where the next leg's ramp begins) of which the first had one, the hold took
        // over from the ramp held its speed through the part (a hold changes its speed only a
        // window after a ramp, and where its actions end): 651 and 835 steps behind.
        Seen{"AHoldingDriveIsNotCutAtACornerIntoPartsOfOneAction",
             {1'220'103, {9'526'223, 9.8832076825536994, 8.7145418504270555}, {9'759'239, 9.8800475432977208, 10}},
             Range,
             Both({{4.842771764451312, 0, 2.9072707915749474, 1.9921568627450981, 0},
                   {2.2826709164221133, 2.1823355950728351, 0.001, 1.816079020923022e-08, 0},
                   {0, 0, 0, 1, 0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0, 0.85288326456407038, 0}, {0, 0, 0, 1, 0}})},
        Seen{"AHoldingDriveCutsASlotOnlyIntoPartsOfTwoActions",
             {1'009'922, {9'810'468, 9.999544683492946, 9.8483521035279331}, {237'904, 10, 10}},
             Range,
             Both({{4.899774070405611, 4.8997713385146486, 0.0013671779588639397, 1.9999999972060323, 0},
                   {-0.82350550272778278, -0.82340509421563046, 1.1334761759340735, 1.7568627450980392, 0},
                   {0.57645385190944787, 0.5758364201205417, 0.001, 3.0517112470818011e-05, 0},
                   {-0.058112577285608112, 0, 0.11101085407272744, 1.1764705882352942, 0},
                   {-0.00089451252799885382, 0, 3, 0.31956589182828687, 0},
                   {0, 0, 0, 1, 0}},
                  {{-0.0041780746237900573, -0.0041780746237900573, 0, 0.50703756030168423, 0},
                   {-0.0041780746237900573, 0, 0, 0, 0.5},
                   {-0.0041780746237900573, -0.0041780746237900573, 0, 0.5, 0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0, 0.5, 0},
                   {-0.0041780746237900573, -0.0041780746237900573, 0, 0.5, 0},
                   {0, 0, 0, 1, 0}})}),
    [](const testing::TestParamInfo<Seen>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Drives the start refused before, for a top speed beyond what its holds could follow ("Maximum
// Speed ... is more than this drive can reach ...: at most ..."): the parameter file's own clock
// and steps at 6 degrees/s with 1 degree/s**2, and at 10 degrees/s with 1 and 0.62 degrees/s**2
// (but not with 0.5, 0.6 and 10, which the table keeps beside them), finer drives on faster
// clocks at 6 degrees/s with the file's 3 degrees/s**2. Each is taken; a 60-degree goto of both
// axes (the second the other way) at its top speed and acceleration, and chains of moves drawn
// for it, hold on the controller's model.
struct Named_Drive {
  const char* name;
  Drive_Kind kind;
};

void PrintTo(const Named_Drive& c, std::ostream* os) { *os << c.name; }

class Named_Drives : public testing::TestWithParam<Named_Drive> {};

TEST_P(Named_Drives, AreTakenAndHoldOnTheControllersModel) {
  const Drive_Kind& kind = GetParam().kind;
  SCOPED_TRACE(Image_Of(kind));
  ASSERT_NO_THROW(Executed::Define(kind)) << Error::Message();
  const Executed::Axis_Kind& axis = kind[Device::D1];
  Expect_Holds(
      kind, Both({Executed::Leg_Of({60.0, axis.Vm, 1.0}, axis.Am)}, {Executed::Leg_Of({-60.0, axis.Vm, 1.0}, axis.Am)}),
      Range);
  Seeded_Draws draws(51);
  for (int sequence = 0; sequence < 8; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    Chains chains;
    for (const auto d : Device::Drives) {
      chains[d] = Executed::Legs_Of(draws, kind[d]);
    }
    Expect_Holds(kind, chains, Range);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refused_Before, Named_Drives,
    testing::Values(Named_Drive{"FileDriveAtOneDegreePerSecondSquared", {5'000'000, 1'232'086, 6.0, 1.0}},
                    Named_Drive{"TenMegahertzFiveMillionSteps", {10'000'000, 5'000'000, 6.0, 3.0}},
                    Named_Drive{"SixteenMegahertzTenMillionSteps", {16'000'000, 10'000'000, 6.0, 3.0}},
                    Named_Drive{"FileDriveAtTenDegreesPerSecondAndAHalf", {5'000'000, 1'232'086, 10.0, 0.5}},
                    Named_Drive{"FileDriveAtTenDegreesPerSecondAndOne", {5'000'000, 1'232'086, 10.0, 1.0}},
                    Named_Drive{"FileDriveAtTenDegreesPerSecondAndTen", {5'000'000, 1'232'086, 10.0, 10.0}},
                    Named_Drive{"FileDriveAtTenDegreesPerSecondAndSixTenths", {5'000'000, 1'232'086, 10.0, 0.60}},
                    Named_Drive{"FileDriveAtTenDegreesPerSecondAndSixtyTwoHundredths",
                                {5'000'000, 1'232'086, 10.0, 0.62}}),
    [](const testing::TestParamInfo<Named_Drive>& info) { return std::string(info.param.name); });

// The issue's drive whose fastest period lies below the square root of its first-step period
// (10,064,545 Hz, 6,240,953 steps a turn, 9.32 degrees/s, 0.269 degrees/s**2): within a ramp
// one tick of its period at the top speed changes the speed by 40 times what the acceleration
// does in 10 ms. A hand move held at the top speed ran 7,294,585 steps behind and stopped at 862
// times the creep region's speed; the start then refused it with the top speed it could reach.
// It is taken, and a hand move of each axis held at its top speed for 40 s holds.
TEST(Stepper_Define, TakesATopSpeedFortyTicksOfAccelerationATickAndHoldsAtIt) {
  const Drive_Kind kind{10'064'545, 6'240'953, 9.32, 0.269};
  ASSERT_NO_THROW(Executed::Define(kind)) << Error::Message();
  Expect_Holds(kind,
               Both({{9.32, 9.32, 40.0, 0.0}, {0.0, 0.0, 0.0, 1.0}}, {{-9.32, -9.32, 40.0, 0.0}, {0.0, 0.0, 0.0, 1.0}}),
               Range);
}

}  // namespace
