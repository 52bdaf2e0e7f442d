// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor_io_planner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/integer_image.h"
#include "foundation/log.h"
#include "foundation/real_image.h"
#include "mount/motor.h"

namespace Motor::Io::Planner {

namespace {

Log::Traces Trace{"Stepper"};

constexpr Time::Ut Delta_Time{62'500'000};  // one action: 1/16 s in nanoseconds

Device::Per_Drive<Drive_Data> the_data{};
Time::Ut t_end{};

// ---- the tuning constants, each with why ------------------------------------------------

// A ramp asks, by its ramp position, no more than this share of the drive's acceleration:
// the profile's own ramps ask the acceleration, and the quarter beyond it catches the drive
// up with the profile where whole ticks and whole steps have parted them (Follow).
constexpr double Catch_Up_Share = 1.25;
// A drive that stands from the profile by more than this share of what it may stand from it
// (Lag_Bound_Of) catches up with Far_Catch_Up_Share: where a tick of its period is a large
// part of its speed, a change at the profile's corners (a hold handing over to a ramp, a peak)
// can part it by a few hundred steps, which the quarter alone makes good too slowly. Never on
// the default controller, which stays within a few steps.
constexpr double Far_Lag = 0.3;
constexpr double Far_Catch_Up_Share = 1.35;

// Below this ramp position a ramp takes the rate it asks by its first period (Ramp_At): there a
// whole position changes the rate by much.
constexpr double Fine_Positions = 64.0;

// The drive holds its speed, a fraction of a tick, rather than ramping, where a tick of its
// period changes the speed by more than Hold_Ratio of what its acceleration does over the time
// the motor feels it (Tick_Ratio): a hold's speed lies between whole ticks, a ramp's runs on
// whole ticks, and where a tick is that large a share of the acceleration a ramp's steps of a
// tick part it from the profile. A hold changes its speed at most twice a slot (the list holds
// two actions a slot); where the motor feels a change over less than a third of a slot, two
// changes a slot, each a tick and Hold_Share of the acceleration over that time, follow the
// acceleration over half a slot where a tick is at least half a slot's share of that time less
// Hold_Share (1.9 for windows of 10 ms): from Seldom_Hold_Ratio on, with a margin, and below it
// the drive ramps: its ramp goes on in phase from slot to slot (Ramp_From), and every tick it
// changes is the controller's own. (Ramps on whole ticks from 3.5 to 6, where the controller's
// slower ramps run up to a tick above their exact period, fell hundreds of steps behind a
// profile slowing down.)
constexpr double Hold_Ratio = 1.3;
constexpr double Seldom_Hold_Ratio = 3.5;
// A hold changes its speed at once at most every Hold_Windows times the time the motor feels a
// change, and Hold_Periods of the held period more (the two windows over which the motor feels
// a change end at steps, and so never hold two changes), by at most a tick and Hold_Share of
// what its acceleration does over that time.
constexpr double Hold_Windows = 2.0;
constexpr double Hold_Share = 1.2;
constexpr double Hold_Periods = 2.0;
// A hold changes its speed only where the change parts it from the old speed by at least this
// many steps by the time it may change again: a smaller one is made good as well later, and
// every change splits the part into another action, where the list's room is better kept for
// the profile's corners.
constexpr double Least_Hold_Change = 0.5;

// Where a tick of the period is at least this share of what the acceleration does over the time
// the motor feels it, a ramp goes on in phase with the one before it (Ramp_From): two changes of
// a tick close together would be felt where one is not. Below it a ramp changes the period by
// many ticks a slot and goes on from the whole tick nearest to its exact period.
constexpr double Phase_Ratio = 0.5;

// A cruise at a new speed (Follow) goes this share of the way to the profile's end speed over
// a slot. It is taken wherever a ramp would not change its whole-tick period within the part,
// whatever a tick is beside the acceleration: such a ramp runs at that whole tick through the
// part, and where a tick is a large share of the speed (fine steps at speed on a slow clock, a
// period of a few ticks) it parts the drive from a profile cruising between two ticks by a
// tick's share of its steps. The ramp after it goes on from the whole tick on the side the
// cruise changed the speed to, or in phase from its spread period (Ramp_From): neither turns
// back across the mean. While the profile ramps, only where a tick of the period changes the
// speed by less than Segment_Ratio of what the acceleration does over the time the motor feels
// it: nearer to a tick, one such cruise a slot changes the speed at once by a tick's share at
// every slot, where a ramp changes it by a tick within the action.
// A part at a profile's corner shorter than Short_Part_Share of a slot, over which the profile
// changes its speed by no more than a tick of the period, where a tick is at least
// Segment_Ratio of the acceleration, goes on at the drive's own speed: a ramp's whole ticks, or
// a cruise at a new speed, there change the speed at once by up to a tick, felt together with
// the change of the part after it, and a ramp's corrected rate may even turn against the
// profile's change to make a part of a few steps. The profile's change over so short a part
// parts the drive from it by a few dozen steps at most, which the part after it makes good.
constexpr double Segment_Lead = 0.25;
constexpr double Segment_Ratio = 0.5;
constexpr double Short_Part_Share = 0.25;

// The time in which a drive that has parted from the profile comes back to it: what it lags
// (or leads) becomes a speed that makes it good over two slots; within one where a tick of its
// period, held over two slots, would part it from the profile by more than Tick_Steps steps.
constexpr double Return_Slots = 2.0;
constexpr double Tick_Steps = 40.0;

// A ramp that goes on slower from a hold or a cruise at a period between whole ticks may begin
// with a change at once beyond the tick above it, where that change lies within a tick and this
// share of what the acceleration does over the time the motor feels it (Ramp_From): the ramp's
// own change in the window after the change adds to it, and the two together stay within the
// margin beyond the acceleration (a hold's change at once alone may take Hold_Share).
constexpr double Spread_Jump_Share = 0.5;

// A ramp's rate is corrected by its replay at most this many times (Follow), and a correction
// that went too far is taken back halfway at most Newton_Halvings times.
constexpr int Newton_Corrections = 3;
constexpr int Newton_Halvings = 3;

// A slot is planned in parts between the profile's changes, each at least 1/64 of the slot and
// Periods_Per_Part step periods long (Plan_Slice).
constexpr Time::Ut Shortest_Part = Delta_Time / 64;
constexpr std::int64_t Periods_Per_Part = 2;

[[noreturn]] void Internal_Error(const char* what) { throw Constraint_Error(std::string("Motor.Io: ") + what); }

double Spr(Device::Drive d) { return static_cast<double>(Nspr_Of(d)); }

// The steps an axis may stand from the profile at the end of a slot at the profile's speed
// there (degrees/s).
double Lag_Bound_Of(Device::Drive d, Motor::Value speed) {
  return std::max(1.0 * Lag_Bound_Steps, Lag_Bound_Time * std::abs(speed) * Spr(d) / 360.0);
}

Step_Direction Direction_Of(std::int64_t s) {
  if (s > 0) {
    return Step_Direction::Forward;
  }
  if (s < 0) {
    return Step_Direction::Backward;
  }
  return Step_Direction::Undefined;
}

// part are those the controller makes before the part ends; the actions last until the step
// after them falls due, so that the gap of a part's last step may reach into the next part
// (Drive_Data.Tr, negative), or beyond it.
struct Planned {
  std::int32_t S;  // steps scheduled
  std::int64_t T;  // ticks the actions last
  // An action before it: the pause a start has to spare, or the steps at a held speed before
  // the speed changes.
  std::optional<Action> Lead;
  // A second action after it: the pause, or the cruise at the fastest period, that goes on
  // from a ramp that has run out, or reached that period, before the part ends.
  std::optional<Action> Then;
  // The actions the list has room for (one at least).
  int Room = 1;
  // No step falls due within the part: the gap in progress reaches beyond it.
  bool None = false;
  // The part ends the slice: no ticks it leaves may go on into the next slice, whose actions
  // the controller would then begin before their time.
  bool Last = false;
};

Action Pause_Of(std::int64_t ticks) {
  return {Checked_Natural(ticks), 0, 0, Acceleration_Kind::Keep_Speed, Step_Direction::Undefined};
}

std::int32_t Signed_Steps(Natural steps, Step_Direction d) { return d == Step_Direction::Backward ? -steps : steps; }

// The signed speed of a drive running at period C in direction D (degrees/s).
Motor::Value Speed_Of(Natural c, Step_Direction d, Device::Drive drive) {
  const Motor::Value v = V_Of(c, drive);
  return d == Step_Direction::Backward ? -v : v;
}

// Steps (1 and more) at a constant period C from the moment the first falls due: those that
// fall due within T ticks.
std::int64_t Steps_Within(std::int64_t t, Natural c) { return (t + c - 1) / c; }

// The steps at period C that fall due within T ticks, the ticks spread over them as the
// controller spreads them (the last gap is a tick longer where any are spread), and their
// action: it lasts until the step after them falls due.
Action Even_Steps(double c, std::int64_t t, Step_Direction d) {
  std::int64_t steps = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(static_cast<double>(t) / c)));
  std::int64_t used = 0;
  for (;;) {
    used = std::max<std::int64_t>(t, std::llround(static_cast<double>(steps) * c));
    const std::int64_t last = used - used / steps - (used % steps > 0 ? 1 : 0);
    if (last < t || steps == 1) {
      break;
    }
    --steps;
  }
  return {Checked_Natural(used % steps), Checked_Natural(used / steps), Checked_Natural(steps),
          Acceleration_Kind::Keep_Speed, d};
}

std::int64_t Duration_Of(const Action& a) { return std::int64_t{a.C} * a.S + a.N; }

// ---- the drive's acceleration ----------------------------------------------------------

// The shortest period of the creep region: a drive this slow or slower may start, stop and
// turn at once (case 1).
Natural Creep_Limit(const Drive_Data& da) { return da.Cmax - da.Cmax / 2; }

// The ramp position at which the drive's acceleration a has brought it to period C. AVR446's
// n = v**2 / (2 alpha a), with v = alpha f / C and the first-step period
// C0 = 0.676 f sqrt (2 alpha / a), is (C0 / 0.676)**2 / (4 C**2).
double Ramp_Position_At(Natural c, Natural c0) {
  const double ratio = c0 / (2.0 * First_Step_Factor * c);
  return ratio * ratio;
}

// Where the controller's ramp from position N runs on AVR446's ramp: its periods fall as those
// of the exact ramp do after N + 1/2 steps from rest, and at position 0 after
// (Gamma (5/4) / Gamma (3/4))**2 = 0.547 (the recurrence's (4 n - 1) / (4 n + 1) in a row
// multiply to that ratio of Gamma functions; from position 1 on it is N + 1/2 within a
// hundredth of a step): so the ramp from period C at position N runs at the rate
// 1 / (2 C**2 Ramp_Place (N)), which at position 0 and C0 is the acceleration AVR446's
// correction of the first step, 0.676, gives.
double Ramp_Place(std::int64_t n) { return n == 0 ? 0.25 / (First_Step_Factor * First_Step_Factor) : n + 0.5; }

// The lowest ramp position with which an action of kind K from period C asks no more than
// Limit times the drive's acceleration a: an acceleration from position N asks
// alpha f**2 / (2 (N + 1/2) C**2), a deceleration alpha f**2 / (2 (N + 3/2) C**2) (the
// controller first raises its position by one), so N >= n / Limit - 1/2, respectively
// n / Limit - 3/2.
Natural Steepest_Position(Acceleration_Kind k, Natural c, Natural c0, double limit) {
  const double n = Ramp_Position_At(c, c0) / limit - (k == Acceleration_Kind::Accelerate ? 0.5 : 1.5);
  if (!(n > 0.0)) {
    return 0;
  }
  return n >= Maximum_N ? Maximum_N : static_cast<Natural>(std::ceil(n));
}

// How far one step at the drive's acceleration changes period C: the recurrence's
// 2 C / (4 n + 1) at the ramp position n of C.
double Period_Change_Per_Step(Natural c, Natural c0) { return 2.0 * c / (4.0 * Ramp_Position_At(c, c0) + 1.0); }

// The shortest period beside a stand or a turn: the creep region reaches one step at the
// drive's acceleration beyond the speed of its shortest period, the recurrence's
// C / (1 + 2 / (4 n - 1)) at the ramp position n of that period (the same for every drive:
// n = (1 / 0.676)**2 / 4 at half the first-step period). C0 is the acceleration rounded to
// a whole tick: the period is taken longer by as much as that rounding may make it.
Natural Fastest_Creep(const Drive_Data& da) {
  const double n = Ramp_Position_At(Creep_Limit(da), da.Cmax);
  const double period = Creep_Limit(da) / (1.0 + 2.0 / (4.0 * n - 1.0));
  return static_cast<Natural>(std::ceil(period * (1.0 + 1.0 / da.Cmax)));
}

// The drive's acceleration in steps per tick**2: C0 = 0.676 f sqrt (2 alpha / a) (alpha one
// step, f one tick).
double Acceleration_In_Steps(const Drive_Data& da) {
  const double ratio = First_Step_Factor / da.Cmax;
  return 2.0 * ratio * ratio;
}

// A change of speed at once, where one action ends and the next begins, is felt by the motor
// over 10 ms of steps, or a start's first period where that is longer.
double Felt_Ticks(Natural c0) { return std::max(Freq() / 100.0, static_cast<double>(c0)); }

// The change of speed (steps per tick) that one tick of period C makes: the least a ramp that
// goes on from a whole tick can make.
double Tick_Change(double c) { return 1.0 / (c * c); }

// How much more than the drive's acceleration over the time the motor feels it one tick of
// period C changes the speed by (the drive's acceleration given by its first-step period C0).
// Within a ramp action that change comes at one step: the recurrence holds its whole-tick
// period until its remainder has added up to a tick.
double Tick_Ratio(double c, Natural c0) {
  const double ratio = First_Step_Factor / c0;
  return 1.0 / (c * (c + 1.0) * Felt_Ticks(c0) * 2.0 * ratio * ratio);
}

// A drive whose motor feels a change over less than a third of a slot, where a hold changes its
// speed less often than its windows would allow (Hold_Ratio).
bool Changes_Seldom(const Drive_Data& da) {
  return 3.0 * Felt_Ticks(da.Cmax) < static_cast<double>(Ticks_Of(Delta_Time));
}

// Whether a drive at period C holds its speed rather than ramping (Hold_Ratio).
bool Holds_At(const Drive_Data& da, double c) {
  return Tick_Ratio(c, da.Cmax) > (Changes_Seldom(da) ? Seldom_Hold_Ratio : Hold_Ratio);
}

double Hold_Interval(const Drive_Data& da, double held) {
  return Hold_Windows * Felt_Ticks(da.Cmax) + Hold_Periods * held;
}
// A change at once and a ramp within the drive's acceleration are felt apart once one window
// (and the periods where the two windows end at steps) lies between them: a hold that a ramp
// goes on from, or that goes on from a ramp, keeps its speed that long.
double Hand_Over_Interval(const Drive_Data& da, double held) { return Felt_Ticks(da.Cmax) + Hold_Periods * held; }

// ---- the controller's recurrence -------------------------------------------------------

// A ramp action as the controller will run it: the controller's own recurrence replayed
// step by step. The action keeps the steps that fall due before the part ends, each with the
// gap after it (C0 after the last step of a deceleration that runs out), and none whose gap
// would drive the axis faster than its fastest period: the steps left out reappear in the
// next action's distance.
struct Simulated {
  std::int64_t Te;  // ticks the kept steps take, the gap after the last one included
  Natural C;        // the period they reach (Infinite when the ramp ran out)
  Natural S;        // the steps kept
  bool At_Cmin;     // the next step would have run faster than the fastest period
  // The ramp's exact period there, its last division's remainder counted, to the nearest tick
  // (Infinite when the ramp ran out).
  Natural Next;
  // The exact period there lies this share of a tick below C (0 when it is C itself).
  double Below = 0.0;
};

Simulated Simulate(const Action& a, Natural c0, Natural cmin, std::int64_t t) {
  try {
    std::int64_t c = a.C;
    std::int64_t n = a.N;
    std::int64_t rest = 0;
    Simulated result{0, a.C, 0, false, a.C};
    if (a.K == Acceleration_Kind::Decelerate) {
      n = n + 1;
    }
    for (std::int64_t step = 1; step <= a.S && result.Te < t; ++step) {
      std::int64_t divisor = 0;
      if (a.K == Acceleration_Kind::Accelerate) {
        n = n + 1;
        const std::int64_t dividend = rest + 2 * c;
        divisor = 4 * n + 1;
        const std::int64_t q = dividend / divisor;
        c = c - q;
        rest = dividend - q * divisor;
        if (c < cmin) {
          result.At_Cmin = true;
          break;
        }
      } else {
        divisor = 4 * n - 1;
        if (divisor < 3) {
          throw Constraint_Error("Motor.Io: deceleration without ramp position");
        }
        const std::int64_t q = (2 * c + divisor - 1 - rest) / divisor;
        rest = q * divisor + rest - 2 * c;
        c = c + q;
        n = n - 1;
      }
      Checked_Natural(c);
      const bool ran_out = step == a.S && a.K == Acceleration_Kind::Decelerate && n <= 1;
      // Both recurrences leave the period Rest / Divisor of a tick above the exact one.
      const std::int64_t next = c - (2 * rest > divisor ? 1 : 0);
      result = {result.Te + (ran_out ? c0 : c),  // a ramp that has run out waits a start period
                ran_out ? Infinite : Checked_Natural(c),
                static_cast<Natural>(step),
                false,
                ran_out ? Infinite : Checked_Natural(std::max<std::int64_t>(next, cmin)),
                static_cast<double>(rest) / static_cast<double>(divisor)};
    }
    return result;
  } catch (const Constraint_Error&) {
    Trace.Error("not simulated");
    throw;
  }
}

// A ramp of the drive from period C in direction D whose speed changes at Rate (steps per
// tick**2, positive faster), by its ramp position no steeper than Share of its acceleration
// (Catch_Up_Share, or Far_Catch_Up_Share where it catches up from far), and its replay within T
// ticks. A deceleration runs out at its last step: the drive then stands.
struct Ramp_Try {
  Action A;
  Simulated Replay;
  // The steps at the present period before the ramp (none: it begins at once), and the rate it
  // was planned at (steps per tick**2, positive faster).
  Action Lead{0, 0, 0, Acceleration_Kind::Keep_Speed, Step_Direction::Undefined};
  double Faster = 0.0;
  double Shift = 0.0;  // how far the drive's exact period lies beyond A's own where A begins
};

Ramp_Try Ramp_At(const Drive_Data& da, Natural c, Step_Direction d, double rate, std::int64_t t,
                 double share = Catch_Up_Share) {
  Ramp_Try result{};
  Action& a = result.A;
  a.D = d;
  a.C = c;
  a.K = rate > 0.0 ? Acceleration_Kind::Accelerate : Acceleration_Kind::Decelerate;
  // n = v**2 / (2 alpha a) at the period, counted as the controller counts positions.
  const bool faster = a.K == Acceleration_Kind::Accelerate;
  const double v = 1.0 / c;
  const double n = v * v / (2.0 * std::abs(rate)) - (faster ? 0.5 : 1.5);
  const Natural steepest = Steepest_Position(a.K, c, da.Cmax, share);
  if (!(n < Maximum_N)) {
    a.N = Maximum_N;
  } else if (faster && n < Fine_Positions) {
    // An acceleration at a low ramp position, where a whole position changes the rate by much:
    // the position at or below n, and the period that gives the rate from there (the gentler
    // of the two whole ticks beside it), up to C sqrt ((4 N + 5) / (4 N + 3)): the ramp's
    // first gap then shortens the period by at least half, and at most all, of what the
    // recurrence's own first step from C would. Where even that period asks more than the
    // rate (near the next position: from position 1 up to 1.3 times it), the next position
    // from C itself, which asks less, is taken where it lies nearer to the rate: a drive just
    // started would otherwise run far ahead of a profile that asks little more than its
    // acceleration. (A deceleration keeps its period: with one step in a part, as a coarse
    // drive's slowing down has, only its first gap counts, and a longer one would slow it
    // down by less than it asks.)
    a.N = static_cast<Natural>(std::max(0.0, std::floor(n)));
    const double exact = 1.0 / std::sqrt(2.0 * rate * Ramp_Place(a.N));
    const double step = std::sqrt((4.0 * a.N + 5.0) / (4.0 * a.N + 3.0));
    a.C = static_cast<Natural>(std::clamp(std::ceil(exact), 1.0 * c, std::floor(c * step)));
    const auto rate_of = [](Natural position, double period) {
      return 1.0 / (2.0 * period * period * Ramp_Place(position));
    };
    if (std::ceil(exact) > a.C && rate_of(a.N, a.C) * rate_of(a.N + 1, c) > rate * rate) {
      a.N = a.N + 1;
      a.C = c;
    }
  } else {
    a.N = std::max(steepest, static_cast<Natural>(std::round(n)));
  }
  if (a.K == Acceleration_Kind::Decelerate) {
    a.N = std::max<Natural>(a.N, 1);
    a.S = a.N;  // it runs out at its last step: the drive then stands
  } else {
    a.S = Natural_Last;
  }
  result.Replay = Simulate(a, da.Cmax, da.Cmin, t);
  return result;
}

// ---- the actions of a part -------------------------------------------------------------

// What the profile does over a part of a slot: where it is and how fast at the part's start
// and at its end (degrees, degrees/s).
struct Profile_Part {
  Motor::Value Sb;
  Motor::Value Vb;
  Motor::Value Se;
  Motor::Value Ve;
};

// The drive keeps its period through the part: the steps at it that fall due before the part
// ends, the gap of the last reaching beyond it. A part with room for one action only, which
// cannot hold a ramp and what goes on from it, and the next part takes up the profile again.
void Keep_The_Period(Device::Drive d, Drive_Data& da, Action& a, Planned& p) {
  const std::int64_t steps = Steps_Within(p.T, da.C);
  a = {0, da.C, Checked_Natural(steps), Acceleration_Kind::Keep_Speed, da.D};
  p.S = Signed_Steps(a.S, da.D);
  p.T = steps * da.C;
  da.V = Speed_Of(da.C, da.D, d);
}

// The part's steps at an even pace at period C (Even_Steps): its action, the steps it makes and
// the ticks it takes.
void Pace(const Drive_Data& da, double c, Action& a, Planned& p) {
  a = Even_Steps(c, p.T, da.D);
  p.S = Signed_Steps(a.S, da.D);
  p.T = Duration_Of(a);
}

void Creep(Device::Drive d, Drive_Data& da, Action& a, Planned& p);

// A ramp replayed within the part's T ticks becomes the part's action: the drive goes on from
// where it ends. A ramp that has run out before the part ends stands for the rest of it (a
// pause, or without room for it the next part's ticks, but in the slice's last part); one that
// has reached the fastest period cruises on at it, and where the list has no room for that
// second action the drive keeps its period instead.
void Take(Device::Drive d, Drive_Data& da, const Action& ramp, const Simulated& replay, Action& a, Planned& p,
          double shift = 0.0) {
  const std::int64_t t = p.T;
  const std::int64_t left = t - replay.Te;
  if (replay.S == 0 && replay.At_Cmin) {
    // The ramp's first step would already run faster than the fastest period: the drive takes
    // that period at once, a smaller change than the step it would have made.
    const std::int64_t steps = Steps_Within(t, da.Cmin);
    a = {0, da.Cmin, Checked_Natural(steps), Acceleration_Kind::Keep_Speed, ramp.D};
    p.S = Signed_Steps(a.S, ramp.D);
    p.T = steps * da.Cmin;
    da.C = da.Cmin;
    da.V = Speed_Of(da.C, da.D, d);
    return;
  }
  const bool room = p.Room >= (p.Lead ? 3 : 2);
  if (replay.S == 0 || (left > 0 && !room && (replay.C != Infinite || p.Last))) {
    if (da.C >= Creep_Limit(da)) {
      Creep(d, da, a, p);
    } else {
      Keep_The_Period(d, da, a, p);
    }
    return;
  }
  a = ramp;
  a.S = replay.S;
  p.S = Signed_Steps(replay.S, ramp.D);
  p.T = replay.Te;
  // The drive goes on at the whole-tick period the ramp has reached, its exact ramp a fraction
  // of a tick faster.
  da.C = replay.C;
  da.Late = replay.C == Infinite ? 0.0 : replay.Below - shift;
  da.Spread = ramp.K == Acceleration_Kind::Keep_Speed && ramp.N > 0;  // steps at an even pace
  da.V = da.C == Infinite ? 0.0 : Speed_Of(da.C, da.D, d);
  if (left <= 0) {
    return;
  }
  if (da.C == Infinite) {
    if (room) {
      p.Then = Pause_Of(left);
      p.T = t;
    }
    // Else the ticks left go on into the next part (Drive_Data.Tr): the drive stands.
    return;
  }
  // At the fastest period.
  const std::int64_t steps = Steps_Within(left, da.Cmin);
  p.Then = Action{0, da.Cmin, Checked_Natural(steps), Acceleration_Kind::Keep_Speed, da.D};
  p.S = Checked_32(p.S + Signed_Steps(p.Then->S, da.D));
  p.T = p.T + steps * da.Cmin;
  da.C = da.Cmin;
  da.Late = 0.0;
  da.V = Speed_Of(da.C, da.D, d);
}

// The creep's shortest period: the creep region's, and from rest half a start's first period.
Natural Creep_Period(const Drive_Data& da) {
  return std::max(da.Cmin, da.C == Infinite ? Creep_Limit(da) : Fastest_Creep(da));
}

// Case 1 and 1a: the drive and the profile in the creep region, where the drive may start,
// stop and turn at once: the steps wanted at an even pace through the part, no faster than
// the creep region (and from rest no faster than half a start's first period), the gap of
// the last step reaching beyond the part where the part is shorter than that; the steps left
// out reappear in the next part. None wanted: a pause, after which the drive stands and its
// next move starts from the creep region.
void Creep(Device::Drive d, Drive_Data& da, Action& a, Planned& p) {
  const Natural shortest = Creep_Period(da);
  const std::int64_t most = Steps_Within(p.T, shortest);
  if (std::llabs(p.S) > most) {
    p.S = p.S < 0 ? Checked_32(-most) : Checked_32(most);
  }
  if (p.S == 0) {
    a = Pause_Of(p.T);
    da.V = 0.0;
    da.C = Infinite;
    return;
  }
  da.D = Direction_Of(p.S);
  a.K = Acceleration_Kind::Keep_Speed;
  a.S = Checked_Natural(std::llabs(p.S));
  a.D = da.D;
  if (p.T / a.S < shortest) {
    a.C = shortest;
    a.N = 0;
    p.T = std::int64_t{a.S} * shortest;
  } else {
    a.C = Checked_Natural(p.T / a.S);
    a.N = Checked_Natural(p.T - std::int64_t{a.C} * a.S);
  }
  // The drive goes on at the creep's own speed, from the creep region at most, where it may
  // also turn at once.
  da.C = std::max(a.C, Creep_Limit(da));
  da.V = Speed_Of(da.C, da.D, d);
}

// Cases 2 and 3: the drive keeps its speed, the steps wanted at an even pace through the
// part; no faster than its fastest period, at which the steps that fall due before the part
// ends are made (the steps left out reappear in the next part).
void Cruise(Device::Drive d, Drive_Data& da, Action& a, Planned& p, Motor::Value ve) {
  if (p.S == 0) {
    Internal_Error("cruise action without steps");
  }
  da.D = Direction_Of(p.S);
  a.S = Checked_Natural(std::llabs(p.S));
  a.K = Acceleration_Kind::Keep_Speed;
  a.D = da.D;
  if (p.T / a.S < da.Cmin) {
    const std::int64_t budget = p.T;
    a.C = da.Cmin;
    a.S = Checked_Natural(Steps_Within(p.T, da.Cmin));
    a.N = 0;
    p.S = Signed_Steps(a.S, da.D);
    p.T = std::int64_t{a.S} * da.Cmin;
    Trace.Warning("continue correction Tr:" + Integer_Image::Image_Of(budget - p.T));
    da.C = da.Cmin;
    da.V = Speed_Of(da.C, da.D, d);
    return;
  }
  a.C = Checked_Natural(p.T / a.S);
  a.N = Checked_Natural(p.T - std::int64_t{a.C} * a.S);
  da.V = ve;
  // The drive goes on from the period it ran, whatever the profile's end speed: the mean of its
  // gaps, to the nearest tick.
  da.C = Checked_Natural(a.C + (2 * std::int64_t{a.N} >= a.S ? 1 : 0));
  da.Late = da.C - (a.C + static_cast<double>(a.N) / a.S);
  da.Spread = true;
}

// A start from rest at Rate (steps per tick**2): the ramp position and the first period of
// its ramp. Of AVR446's ramps at that rate, which reach period C at position N with
// N + 1/2 = 1 / (2 Rate C**2), it takes the one that starts fastest whose first gap, the
// recurrence's first step off C, is still no shorter than the creep region allows beside a
// stand.
struct Start_Ramp {
  Natural N;
  Natural C;
};

Start_Ramp Start_At(const Drive_Data& da, double rate) {
  const std::int64_t shortest = Fastest_Creep(da);
  const auto period = [&](std::int64_t n) {
    const double c = std::ceil(1.0 / std::sqrt(2.0 * Ramp_Place(n) * rate));
    return std::clamp<std::int64_t>(!(c < Natural_Last) ? Natural_Last : static_cast<std::int64_t>(c), da.Cmin,
                                    Natural_Last);
  };
  const auto fits = [&](std::int64_t n) {
    const std::int64_t c = period(n);
    return c - 2 * c / (4 * (n + 1) + 1) >= shortest;
  };
  // The highest position that fits: the higher the position, the shorter its first gap.
  std::int64_t n = 0;
  std::int64_t beyond = std::int64_t{Maximum_N} + 1;
  while (beyond - n > 1) {
    const std::int64_t middle = n + (beyond - n) / 2;
    (fits(middle) ? n : beyond) = middle;
  }
  return {static_cast<Natural>(n), static_cast<Natural>(period(n))};
}

// Case 4: a start. The drive in the creep region (standing, or creeping in either direction)
// and the profile faster at the part's end. The start is one of AVR446's ramps, which at
// rate a runs at speed v(N) = sqrt (2 a (N + 1/2)) at its ramp position N (at least
// sqrt (a), at N 0), begun at some speed vs along it: it passes the speed v after s - 1/2
// steps (a step falls due at once) where v**2 = vs**2 + 2 a (s - 1/2), in
// t = 2 (s - 1/2) / (vs + v) ticks. It takes the profile's own rate, as far as a ramp that
// passes v with the steps wanted allows, and so about the speed at which the profile itself
// left the creep region, no faster than a start may begin (Start_At), and no steeper than
// the catch-up share of the drive's acceleration. The time it has to spare is a pause before
// it, where the list has room for one; a start that does not have the time begins at once,
// as fast and as steeply as the steps wanted ask.
void Start(Device::Drive d, Drive_Data& da, Action& a, Planned& p, const Profile_Part& part, std::int64_t ticks) {
  const double t = static_cast<double>(p.T);
  const Step_Direction direction = Direction_Of(p.S);
  const double need = std::llabs(p.S) - 0.5;
  const double along = (direction == Step_Direction::Backward ? -1.0 : 1.0) * Spr(d) / 360.0 / Freq();
  const double limit = Catch_Up_Share * Acceleration_In_Steps(da);
  // So gentle that the ramp's highest position starts it faster than a start may begin.
  const double gentlest = 1.0 / (Maximum_N * std::pow(static_cast<double>(Fastest_Creep(da)), 2.0));
  const double v = std::max(0.0, part.Ve * along);
  const auto fastest = [&da](double rate) { return 1.0 / Start_At(da, rate).C; };
  const auto bounded = [&](double rate) { return std::clamp(rate, gentlest, limit); };
  // The start's ramp, and the pause before it where it may wait.
  const auto plan = [&](bool may_wait, std::int64_t& lead) {
    double rate =
        bounded(std::min((part.Ve - part.Vb) * along / static_cast<double>(ticks), v * v / (2.0 * need + 1.0)));
    double vs = std::sqrt(std::max(rate, v * v - 2.0 * rate * need));
    if (vs > fastest(rate)) {
      rate = bounded((v * v - std::pow(fastest(rate), 2.0)) / (2.0 * need));
      vs = std::min(fastest(rate), std::sqrt(std::max(rate, v * v - 2.0 * rate * need)));
    }
    const double takes = 2.0 * need / (vs + std::sqrt(vs * vs + 2.0 * rate * need));
    lead = 0;
    if (takes < t && may_wait) {
      lead = std::min(p.T - 1, static_cast<std::int64_t>(std::floor(t - takes)));
    } else {
      // At once: from the speed that reaches v with the steps wanted by the part's end, as far
      // as a start may begin so fast, and the ramp may be so steep. Where even a start from rest
      // that reaches v by the part's end makes more steps than wanted (the part is long beside
      // them, and there is no room for a pause), from rest at the rate that makes the steps
      // wanted: it ends the part slower than the profile, which the part after it makes good,
      // where the faster start would run a dozen steps ahead, too fast to take them back.
      vs = std::max(0.0, 2.0 * need / t - v);
      rate = bounded(vs > 0.0 ? (v - vs) / t : 2.0 * need / (t * t));
      for (int round = 0; round < 2 && vs > fastest(rate); ++round) {
        vs = fastest(rate);
        rate = bounded(2.0 * (need - vs * t) / (t * t));
      }
      if (rate == limit) {
        vs = std::clamp((need - rate * t * t / 2.0) / t, 0.0, fastest(rate));
      }
      vs = std::max(vs, std::sqrt(rate));
    }
    // The ramp position nearest to vs on the ramp at that rate, N + 1/2 = vs**2 / (2 a), and
    // the period there, which keeps the rate: C = 1 / sqrt (2 a (N + 1/2)).
    Start_Ramp ramp = Start_At(da, rate);
    const double n = std::round(vs * vs / (2.0 * rate) - 0.5);
    if (n < ramp.N) {
      ramp.N = static_cast<Natural>(std::max(0.0, n));
      const double c = std::ceil(1.0 / std::sqrt(2.0 * rate * Ramp_Place(ramp.N)));
      ramp.C = !(c < Natural_Last) ? Natural_Last : std::max(ramp.C, static_cast<Natural>(c));
    }
    return Action{ramp.N, ramp.C, Natural_Last, Acceleration_Kind::Accelerate, direction};
  };
  std::int64_t lead = 0;
  Action start = plan(p.Room >= 2, lead);
  if (start.C <= da.Cmin) {
    // The top speed lies within a step of the creep region: the drive takes it up at once.
    Cruise(d, da, a, p, part.Ve);
    return;
  }
  Simulated replay = Simulate(start, da.Cmax, da.Cmin, p.T - lead);
  if (lead > 0 && replay.Te < p.T - lead && p.Room < 3) {
    // No room for a pause, a ramp and the cruise at the fastest period it reaches.
    start = plan(false, lead);
    replay = Simulate(start, da.Cmax, da.Cmin, p.T);
  }
  da.D = direction;
  p.T = p.T - lead;
  if (lead > 0) {
    p.Lead = Pause_Of(lead);
  }
  Take(d, da, start, replay, a, p);
  p.T = p.T + lead;
}

// Case 1b: a short move. The drive in the creep region, and the profile there again at the
// part's end, but more steps wanted than a creep makes within the part: the profile moves a
// little way and comes back to a crawl within it. The drive starts as a start may beside a
// stand, ramps up at its acceleration (at the catch-up share where that does not fit) and down
// again until it runs out, so that it stands at the part's end where the profile is; the time
// it has to spare is a pause before it, or, without room for that pause, goes on into the
// next part (but from the slice's last part). False where it has no room, or no such move
// makes the steps within the part: the drive then creeps.
bool Short_Move(Drive_Data& da, Action& a, Planned& p) {
  if (p.Room < (p.Last ? 3 : 2)) {
    return false;
  }
  const std::int64_t steps = std::llabs(p.S);
  const Step_Direction direction = Direction_Of(p.S);
  for (const double share : {1.0, Catch_Up_Share}) {
    const Start_Ramp start = Start_At(da, share * Acceleration_In_Steps(da));
    if (steps < std::int64_t{start.N} + 2) {
      return false;
    }
    // Up by half the steps beyond the start's position, down from there until the ramp runs
    // out: a deceleration from position N runs out after N steps, or N + 1.
    const Natural up = Checked_Natural((steps - start.N) / 2);
    const Action rise{start.N, start.C, up, Acceleration_Kind::Accelerate, direction};
    const Simulated risen = Simulate(rise, da.Cmax, da.Cmin, p.T);
    if (risen.S < up || risen.At_Cmin || risen.C == Infinite) {
      continue;
    }
    const Action fall{start.N + up, risen.C, Checked_Natural(steps - up), Acceleration_Kind::Decelerate, direction};
    const Simulated fallen = Simulate(fall, da.Cmax, da.Cmin, p.T);
    const std::int64_t spare = p.T - risen.Te - fallen.Te;
    if (fallen.S < fall.S || fallen.C != Infinite || spare < 0 || (spare > 0 && p.Room < 3 && p.Last)) {
      continue;
    }
    da.D = direction;
    if (spare > 0 && p.Room >= 3) {
      p.Lead = Pause_Of(spare);
    } else {
      p.T = p.T - spare;  // the ticks left go on into the next part: the drive stands
    }
    a = rise;
    p.Then = fall;
    da.C = Infinite;
    da.V = 0.0;
    da.Late = 0.0;
    return true;
  }
  return false;
}

// Where a ramp at Faster (steps per tick**2, positive faster) that goes on from the drive's
// present period begins: the period its action starts from, and the steps kept at a whole
// period before it. E is the drive's exact period: after a ramp, the one its remainder says,
// a fraction of a tick below the whole-tick period C the controller runs; after a hold or a
// cruise, the one its extra ticks spread over its steps make.
// - Where a tick of C is less than Phase_Ratio of what the acceleration does over the time the
//   motor feels it, the ramp changes the period by many ticks a slot and begins at once from
//   the whole tick nearest to E (from C after a hold or a cruise), and the drive goes on from
//   the exact period beyond it by as much as E lay beyond that tick: the fraction of a tick
//   rounded away at every boundary adds up over the slots (a deceleration begun so from the
//   tick below in every slot would slow down by a fraction of a tick less per slot than it
//   asks).
// - After a ramp it goes on in phase: the controller changes C by a tick once E has passed the
//   tick beyond (C - 1 faster, C slower), and so does this ramp. The steps at C before that
//   change are kept in an action of their own, where the list has room for it, and the ramp
//   begins with the change: a faster one from C - 1, a slower one from C, whose recurrence
//   first raises it by a tick. (Every action starts its remainder at 0: a ramp begun at C
//   would change C a fraction of a tick later than the one it goes on with, a slower one at
//   once, at every boundary anew; two changes of a tick close together are felt where one is
//   not.) Without room it begins at the change nearer in phase.
// - After a hold or a cruise at a period P between whole ticks, a faster ramp begins at once
//   from the whole tick below P. A slower one begins with the change beyond the whole tick above
//   P where that change lies within a tick and Spread_Jump_Share of what the acceleration does
//   over the time the motor feels it, or keeps the tick above through the part where that
//   meets the rule better (Or_Keep: a gentle ramp so begun runs a whole tick slow for long);
//   else it keeps the tick above until E reaches it, and begins with the change beyond. (A
//   slower ramp's whole-tick periods lie up to a tick above its exact period: begun from the
//   tick above P, it would change its period a tick-time late.)
// - Without room, a ramp begins a fraction of a tick out of phase. After a ramp: at the change
//   nearer in phase, or at the other one (Or_From). After a hold or a cruise, a slower one: from
//   the tick below the tick above P, with the change beyond that tick where it lies within what
//   a hold may change at once (Or_From), or the drive keeps the tick above, or the even pace
//   the rule's speed makes, through the part (Or_Keep). Follow takes the one whose replay meets
//   the rule best: always the same one would part the drive from the profile by a fraction of a
//   tick's share of its speed at every slot, the same way slot after slot.
struct Ramp_Start {
  Natural From;
  double Kept;
  Natural Kept_Period;
  double Shift = 0.0;                             // how far the exact period lies beyond From (ticks)
  std::optional<Natural> Or_From = std::nullopt;  // the start in phase the other way, without room
  std::optional<Natural> Or_Keep = std::nullopt;  // or the period kept through the part
};

Ramp_Start Ramp_From(const Drive_Data& da, double exact, double faster, bool room) {
  const Natural c = da.C;
  const bool up = faster > 0.0;
  if (faster == 0.0 || (up && c <= da.Cmin && !da.Spread)) {
    return {c, 0.0, c};
  }
  // The steps until the exact period reaches To at this rate.
  const auto steps_to = [&](double to) {
    const double e2 = 1.0 / (exact * exact);
    return std::max(0.0, (up ? 1.0 / (to * to) - e2 : e2 - 1.0 / (to * to)) / (2.0 * std::abs(faster)));
  };
  if (Tick_Ratio(c, da.Cmax) < Phase_Ratio) {
    const Natural from = da.Spread ? c : std::max(da.Cmin, static_cast<Natural>(std::llround(exact)));
    return {from, 0.0, c, da.Spread ? 0.0 : exact - from};
  }
  if (da.Spread) {
    if (up) {
      return {std::max(da.Cmin, static_cast<Natural>(std::ceil(exact)) - 1), 0.0, c};
    }
    const double above = std::floor(exact) + 1.0;
    const double change = Felt_Ticks(da.Cmax) * Acceleration_In_Steps(da) * exact * exact;  // ticks a window
    if (above + 1.0 - exact <= 1.0 + Spread_Jump_Share * change) {
      return {static_cast<Natural>(above), 0.0, c, 0.0, std::nullopt, static_cast<Natural>(above)};
    }
    if (room) {
      const double whole = std::ceil(exact);
      return {static_cast<Natural>(whole), steps_to(whole), static_cast<Natural>(whole)};
    }
    const std::optional<Natural> at_once = above + 1.0 - exact <= 1.0 + Hold_Share * change
                                               ? std::optional<Natural>(static_cast<Natural>(above))
                                               : std::nullopt;
    return {static_cast<Natural>(above) - 1, 0.0, c, 0.0, at_once, static_cast<Natural>(above)};
  }
  const double to = up ? c - 1.0 : c;  // the exact period at which C changes
  const double kept = steps_to(to);
  if (room) {
    return {up ? c - 1 : c, kept, c};
  }
  // The steps a whole tick of change takes at this rate: the change falls due nearer now, or a
  // whole tick later.
  const double whole = std::abs(1.0 / (to * to) - 1.0 / ((to + 1.0) * (to + 1.0))) / (2.0 * std::abs(faster));
  const bool now = kept < whole / 2.0;
  return {up == now ? c - 1 : c, 0.0, c, 0.0, up == now ? c : c - 1};
}

// The period the drive runs at, from its whole-tick period C and how far its exact period lies
// below it (Late): a hold's or a cruise's spread period itself, a ramp's half a tick above its
// exact period (the controller's whole ticks lie up to a tick above the exact ramp).
double Running_Period(Natural c, double late, bool spread) { return c - late + (spread ? 0.0 : 0.5); }

// The drive runs (faster than the creep region) and the profile asks it to change its speed:
// one ramp through the part, at the acceleration that brings the drive onto the profile.
//
// The rule, in steps and ticks. The part's T ticks begin where the next step falls due; s
// steps are wanted by the part's end to stand where the profile does, which moves on at u
// from there. The drive runs at v0: kept so, it would lead by r0 = v0 T - s at the end. It
// aims to end the part at u plus a speed that makes good what it will then lead or lag within
// Return_Slots slots (R ticks): a constant rate a over the part leads by r1 = r0 + a T**2 / 2
// and ends at v1 = v0 + a T, and v1 - u = -r1 / R gives a = (u - v0 - r0 / R) /
// (T (1 + T / (2 R))). That rate is held to Catch_Up_Share of the drive's acceleration: the
// profile's ramps use the drive's acceleration, the rest is there to catch up. (A lag made
// good in one slot would leave the drive as much too fast at the slot's end, and the next
// slot could not slow it down within the acceleration: the drive would overshoot.)
//
// The drive's speed is taken half a tick slower than its exact period says where it ramps (the
// controller's whole-tick periods lie up to a tick above its exact ramp, half a tick on the
// mean), and at that period where a hold or a cruise spreads its extra ticks. A ramp
// that brings the drive below rest decelerates in its own direction and runs out: the drive
// stands where it ends, and starts again the other way from the creep region (case 4).
void Follow(Device::Drive d, Drive_Data& da, Action& a, Planned& p, const Profile_Part& part) {
  const double t = static_cast<double>(p.T);
  const double speed_unit = Spr(d) / 360.0 / Freq();  // steps per tick of one degree per second
  const double u = part.Ve * speed_unit;
  const int sign = da.D == Step_Direction::Backward ? -1 : 1;
  const double v0 = sign / Running_Period(da.C, da.Late, da.Spread);
  const double r0 = v0 * t - p.S;
  // A drive fast enough that a tick of its period, held over the return, would part it from
  // the profile by many steps returns within a slot. Where the profile slows down towards rest,
  // it returns by the time the profile would stand at its rate over the part (no sooner than
  // an eighth of a slot): what it may stand from the profile shrinks with the speed.
  const double slot = static_cast<double>(Ticks_Of(Delta_Time));
  double r = Return_Slots * slot / static_cast<double>(da.C) / da.C > Tick_Steps ? slot : Return_Slots * slot;
  const double slowing = (std::abs(part.Vb) - std::abs(part.Ve)) * speed_unit / t;
  if (slowing > 0.0 && part.Vb * part.Ve >= 0.0) {
    r = std::clamp(std::abs(u) / slowing, slot / 8.0, r);
  }
  // A drive that has parted from the profile by more than Far_Lag of what it may stand from it,
  // or would by the time the quarter beyond the acceleration has brought its speed back to the
  // profile's (a hold handing over near a peak leaves it a share of a tick off), catches up with
  // more beyond the profile's acceleration.
  const double gap = v0 - part.Vb * speed_unit;
  const double parting = gap * gap / (2.0 * (Catch_Up_Share - 1.0) * Acceleration_In_Steps(da));
  const bool far = std::abs(da.Sr) + parting > Far_Lag * Lag_Bound_Of(d, part.Vb);
  const double share = far ? Far_Catch_Up_Share : Catch_Up_Share;
  const double limit = share * Acceleration_In_Steps(da);
  // The speed beyond the profile's with which the drive makes good a lead (steps, signed): it
  // returns within R, and no faster than it can take that speed back, by the time it is back,
  // with what its acceleration has beyond the profile's.
  const double margin = (share - 1.0) * Acceleration_In_Steps(da);
  const auto offset = [&](double lead) {
    const double within = std::sqrt(2.0 * margin * std::abs(lead));
    return std::abs(lead) / r < within ? lead / r : std::copysign(within, lead);
  };
  const auto offset_slope = [&](double lead) {
    const double within = std::sqrt(2.0 * margin * std::abs(lead));
    return std::abs(lead) / r < within ? 1.0 / r : std::sqrt(margin / (2.0 * std::max(std::abs(lead), 1.0)));
  };
  // The rule at rate a: v1 - u + offset (r1), which rises with a; it is met where it is 0.
  const auto rule = [&](double a) { return v0 + a * t - u + offset(r0 + a * t * t / 2.0); };
  const auto solved = [&] {
    if (rule(-limit) >= 0.0) {
      return -limit;
    }
    double high = limit;
    if (rule(limit) > 0.0) {
      double low = -limit;
      for (int round = 0; round < 60; ++round) {
        const double middle = (low + high) / 2.0;
        (rule(middle) > 0.0 ? high : low) = middle;
      }
    }
    return high;
  };
  double rate = solved();
  // Where the drive would end the part beyond half of what it may stand from the profile there,
  // it returns sooner, down to an eighth of a slot.
  const double bound = Lag_Bound_Of(d, part.Ve) / 2.0;
  while (std::abs(r0 + rate * t * t / 2.0) > bound && r > slot / 8.0) {
    r = std::max(slot / 8.0, r / 2.0);
    rate = solved();
  }
  if (Tick_Ratio(da.C, da.Cmax) >= Segment_Ratio && t < Short_Part_Share * slot &&
      std::abs(part.Ve - part.Vb) * speed_unit <= Tick_Change(da.C)) {
    // A short part at a profile's corner: the drive goes on as it ran, at its spread period or
    // its whole tick, and the part after it takes up the profile.
    if (da.Spread) {
      Pace(da, da.C - da.Late, a, p);
    } else {
      Keep_The_Period(d, da, a, p);
    }
    return;
  }
  // Where the rule changes the speed by less than a tick of the period over the part, the
  // drive keeps a speed through the part instead, its steps at an even pace, which make it to
  // the fraction of a tick where a ramp would change its whole-tick period at some step within
  // the part. Where it may: at the part's start the speed changes at once by no more than one
  // tick of the period from the speed the drive runs at (v0: the mean of a ramp's whole ticks,
  // not its last whole tick), and the profile's speed changes by no more within the part. The speed:
  // the one that makes the steps wanted by the part's end, and from there Segment_Lead of the
  // way to the profile's end speed over a slot (the part after it takes up the rest, where a
  // drive kept at that speed would end beyond the profile by as much as a changing profile
  // moves beside a constant speed), as far as the rule above goes over shorter parts.
  const double v = p.S / t + std::min(r / (r + t), Segment_Lead * r / (Return_Slots * t)) * (u - p.S / t);
  const double period = sign / v;
  const double tick = Tick_Change(da.C);
  if (std::abs(rate) * t <= v0 * v0 && (Tick_Ratio(da.C, da.Cmax) < Segment_Ratio || part.Ve == part.Vb) &&
      period >= da.Cmin && period < Creep_Limit(da) && std::abs(v - v0) <= tick &&
      std::abs(part.Ve - part.Vb) * speed_unit <= tick) {
    Pace(da, period, a, p);
    // The next action goes on from the whole tick beside the mean period on the side the rule
    // changes the speed to: a ramp after it does not first turn back across the mean.
    da.C = Checked_Natural(a.C + (a.N > 0 && rate * sign < 0.0 ? 1 : 0));
    da.V = Speed_Of(da.C, da.D, d);
    da.Late = da.C - (a.C + static_cast<double>(a.N) / a.S);
    da.Spread = true;
    return;
  }
  // Where the drive's exact period lies (E: its whole-tick period C less Late) decides where a
  // ramp begins (Ramp_From).
  const double exact_now = da.C - da.Late;
  // The steps and ticks of a ramp with those kept before it.
  const auto steps_of = [](const Ramp_Try& r) { return static_cast<double>(r.Lead.S + r.Replay.S); };
  const auto ticks_of = [](const Ramp_Try& r) { return Duration_Of(r.Lead) + r.Replay.Te; };
  // Whether the rule can judge a ramp's replay: it runs on at the part's end, below the fastest
  // period. What it leads the profile by there (steps, signed), and by how much its speed there
  // misses the rule (steps per tick, signed).
  const auto judged = [&](const Ramp_Try& r) {
    return !r.Replay.At_Cmin && r.Replay.Next != Infinite && steps_of(r) != 0.0;
  };
  const auto lead_of = [&](const Ramp_Try& r) {
    return sign * (steps_of(r) - static_cast<double>(ticks_of(r) - p.T) / r.Replay.C) - p.S;
  };
  const auto miss_of = [&](const Ramp_Try& r) {
    const double mean = r.A.K == Acceleration_Kind::Keep_Speed ? 0.0 : 0.5;  // whole ticks above a ramp
    return (sign / (r.Replay.C - r.Replay.Below + mean) - u) + offset(lead_of(r));
  };
  const auto ramp_at = [&](double faster) {
    Ramp_Try result{};
    result.Faster = faster;
    const Ramp_Start start = Ramp_From(da, exact_now, faster, p.Room >= 2);
    result.Shift = start.Shift;
    const std::int64_t steps = std::min<std::int64_t>(std::llround(start.Kept), Steps_Within(p.T, start.Kept_Period));
    if (steps > 0) {
      result.Lead = {0, start.Kept_Period, Checked_Natural(steps), Acceleration_Kind::Keep_Speed, da.D};
    }
    const std::int64_t left = p.T - Duration_Of(result.Lead);
    if (left > 0) {
      const Ramp_Try ramp = Ramp_At(da, start.From, da.D, faster, left, share);
      result.A = ramp.A;
      result.Replay = ramp.Replay;
      // Of the starts out of phase, and the period kept through the part, the one whose
      // replay meets the rule best.
      const auto better = [&](const Action& a, const Simulated& replay) {
        Ramp_Try other = result;
        other.A = a;
        other.Replay = replay;
        if (judged(other) && (!judged(result) || std::abs(miss_of(other)) < std::abs(miss_of(result)))) {
          result = other;
        }
      };
      if (start.Or_From) {
        const Ramp_Try ramp = Ramp_At(da, *start.Or_From, da.D, faster, left, share);
        better(ramp.A, ramp.Replay);
      }
      if (start.Or_Keep) {
        const Natural kept = *start.Or_Keep;
        const std::int64_t steps = Steps_Within(left, kept);
        better({0, kept, Checked_Natural(steps), Acceleration_Kind::Keep_Speed, da.D},
               {steps * kept, kept, Checked_Natural(steps), false, kept, 0.0});
        if (period >= da.Cmin && period < Creep_Limit(da) && std::abs(v - sign / exact_now) <= Tick_Change(da.C)) {
          // And the even pace the rule's speed makes through the part, where it lies within a
          // tick of the drive's.
          const Action even = Even_Steps(period, left, da.D);
          const double mean = even.C + static_cast<double>(even.N) / even.S;
          const Natural whole = Checked_Natural(std::llround(mean));
          better(even, {Duration_Of(even), whole, even.S, false, whole, whole - mean});
        }
      }
    } else {
      result.A = {0, start.Kept_Period, 0, Acceleration_Kind::Keep_Speed, da.D};
      result.Replay = {0, start.Kept_Period, 0, false, start.Kept_Period, 0.0};
    }
    return result;
  };
  const double asked = rate * sign;  // the rule's rate, in the drive's direction
  Ramp_Try ramp = ramp_at(asked);
  // What the replay makes decides, not the model of the drive's speed: the rate is corrected
  // by what the rule still asks of the ramp as replayed, where it ends at the part's end (its
  // steps a staircase, the last one's gap reaching beyond the end) and how fast it runs on
  // there (its exact period, as its remainder says, and the half tick by which its whole-tick
  // periods lie above it on the mean), by Newton's rule with the rule's slope above, at most
  // Newton_Corrections times. A correction is kept only where its replay misses by less: the
  // ramp's whole positions and ticks may take a corrected rate further from the rule.
  double missed = 0.0;
  Ramp_Try best = ramp;
  for (int round = 0;; ++round) {
    if (!judged(ramp)) {
      break;
    }
    const double lead = lead_of(ramp);
    const double off = miss_of(ramp);
    if (round > 0 && std::abs(off) >= std::abs(missed)) {
      ramp = best;  // the correction made it worse
      break;
    }
    missed = off;
    best = ramp;
    if (round == Newton_Corrections) {
      break;  // the last correction, judged like the others
    }
    double corrected = std::clamp(rate - off / (t + offset_slope(lead) * t * t / 2.0), -limit, limit);
    if (corrected == rate) {
      break;
    }
    // A correction whose ramp the rule cannot judge (it runs out within the part, or reaches
    // the fastest period) went too far: near rest a few steps more or fewer turn a ramp that
    // runs on into one that runs out. It is taken back halfway, at most Newton_Halvings times.
    Ramp_Try next = ramp_at(corrected * sign);
    for (int halving = 0; !judged(next) && halving < Newton_Halvings; ++halving) {
      corrected = (rate + corrected) / 2.0;
      next = ramp_at(corrected * sign);
    }
    if (!judged(next)) {
      break;
    }
    rate = corrected;
    ramp = next;
  }
  // A deceleration to rest whose whole ramp position ran it out short of the steps wanted
  // (the position rounds the rate) runs out a step or two later at the next positions, as
  // long as it stays within the part.
  for (int more = 1; part.Ve == 0.0 && ramp.Replay.Next == Infinite && ramp.A.K == Acceleration_Kind::Decelerate &&
                     steps_of(ramp) < std::abs(p.S) && more <= 2;
       ++more) {
    Ramp_Try later = ramp;
    later.A.N = ramp.A.N + 1;
    later.A.S = ramp.A.S + 1;
    later.Replay = Simulate(later.A, da.Cmax, da.Cmin, p.T - Duration_Of(ramp.Lead));
    if (later.Replay.Next != Infinite || later.Replay.S != later.A.S) {
      break;
    }
    ramp = later;
  }
  // One that would run out beyond where the profile comes to rest (it ends the part in the creep
  // region, or would stand within a slot at its rate over the part) runs out there, as far as
  // the catch-up share allows: from rest the drive could make good what it ran beyond only at
  // the creep region's pace. But where the profile stands only after the part, not where that
  // ramp would end the part behind the profile by more than half of what it may stand from it
  // there: slower than the profile and slowing down more gently, it makes fewer steps within
  // the part, and the bound shrinks with the profile's speed.
  const bool creeps = Dt_Of(std::abs(part.Ve), d) >= Creep_Limit(da);
  const bool stands = slowing > 0.0 && part.Vb * part.Ve >= 0.0 && std::abs(u) < slowing * slot;
  const double beyond = creeps ? 0.0 : u * u / (2.0 * slowing);  // the profile's steps to rest
  const double wanted = std::abs(p.S) - static_cast<double>(ramp.Lead.S) + beyond;
  if (ramp.A.K == Acceleration_Kind::Decelerate && (creeps || stands) && wanted >= 1.0 && ramp.A.N > wanted + 1.0 &&
      (creeps ? ramp.Replay.Next == Infinite : ramp.Replay.Next != Infinite)) {
    Ramp_Try sooner = ramp;
    sooner.A.N = std::max(Steepest_Position(Acceleration_Kind::Decelerate, ramp.A.C, da.Cmax, share),
                          static_cast<Natural>(std::ceil(wanted)));
    sooner.A.S = sooner.A.N;
    if (sooner.A.N < ramp.A.N) {
      sooner.Replay = Simulate(sooner.A, da.Cmax, da.Cmin, p.T - Duration_Of(ramp.Lead));
      const double short_by = std::abs(p.S) - static_cast<double>(ramp.Lead.S + sooner.Replay.S);
      if (sooner.Replay.S > 0 &&
          (creeps ? sooner.Replay.Next == Infinite && sooner.Replay.S == sooner.A.S
                  : sooner.Replay.Next != Infinite && short_by <= Lag_Bound_Of(d, part.Ve) / 2.0)) {
        ramp = sooner;
      }
    }
  }
  if (ramp.Replay.Next == Infinite && steps_of(ramp) <= 1 && part.Ve * sign > 0.0 &&
      Dt_Of(std::abs(part.Ve), d) < Creep_Limit(da)) {
    // A drive just started that the profile keeps moving does not stop at its next step: the
    // ramp would run out at once and leave it at rest, to start again from the first-step
    // period behind the profile.
    ramp = Ramp_At(da, da.C, da.D, 0.0, p.T);
  }
  if (ramp.Replay.S == 0 && !ramp.Replay.At_Cmin && ramp.Lead.S > 0 && da.Spread) {
    // The change falls due after the part, and the drive runs at a spread period: it goes on at
    // an even pace along the ramp the rule asks, at its period in the middle of the part (the
    // next part goes on from that period, which it ran).
    const double middle = 1.0 / (exact_now * exact_now) + asked * t / exact_now;
    if (middle > 0.0) {
      const double period = std::max<double>(da.Cmin, 1.0 / std::sqrt(middle));
      Pace(da, period, a, p);
      da.C = Checked_Natural(std::llround(period));
      da.Late = da.C - period;
      da.V = Speed_Of(da.C, da.D, d);
      return;
    }
  }
  if (ramp.Replay.S == 0 && !ramp.Replay.At_Cmin && ramp.Lead.S > 0) {
    // The change falls due after the part: the drive keeps the period through it, and its exact
    // period goes on along the ramp.
    da.C = ramp.Lead.C;
    Keep_The_Period(d, da, a, p);
    const double v2 = 1.0 / (exact_now * exact_now) + 2.0 * ramp.Faster * static_cast<double>(a.S);
    da.Late = v2 > 0.0 ? da.C - 1.0 / std::sqrt(v2) : 0.0;
    da.Spread = false;
    return;
  }
  const std::int64_t kept_ticks = Duration_Of(ramp.Lead);
  if (ramp.Lead.S > 0) {
    p.Lead = ramp.Lead;
  }
  p.T = p.T - kept_ticks;
  Take(d, da, ramp.A, ramp.Replay, a, p, ramp.Shift);
  p.T = p.T + kept_ticks;
  p.S = Checked_32(p.S + Signed_Steps(ramp.Lead.S, da.D));
}

// A drive fast enough that one tick of its period changes its speed by more than Hold_Ratio
// of what its acceleration does over the time the motor feels it (fine steps at speed on a
// slow clock) holds its speed rather than ramping on whole ticks: its steps at an even pace
// (the extra ticks spread over them make it to a fraction of a tick), a speed it changes at
// once at most every Hold_Interval (a change within it and the next would be felt together),
// by at most a tick and Hold_Share of what its acceleration does over the time the motor feels
// it, and not at all where that would part it from its old speed by less than Least_Hold_Change
// steps by the time it may change again. It aims for where the profile will be when it may
// change its speed again (at its next piece, or after the part for the last one): s steps by the
// part's end, then the profile's end speed and its rate of change over the part, from there to
// the time it holds; a lag it makes good no faster than it can take the speed beyond the
// profile's back by the time it is back. Once slow enough to ramp (Holds_At), it keeps its
// speed until it has held it a Hand_Over_Interval, and a ramp follows from the part after that
// (Append); a hold that goes on from a ramp first changes its speed after that time too. Where
// its changes come seldom (Changes_Seldom), it follows the profile to the part's end all the
// same: kept for the rest of a slot while the profile goes on changing, its speed would part
// from the profile's by more than the ramp after it could make good.
void Hold(Device::Drive d, Drive_Data& da, Action& a, Planned& p, const Profile_Part& part, std::int64_t ticks) {
  const double t = static_cast<double>(p.T);
  double interval = da.Changed_To ? Hold_Interval(da, *da.Changed_To) : Hand_Over_Interval(da, da.C);
  const int sign = da.D == Step_Direction::Backward ? -1 : 1;
  const double speed_unit = Spr(d) / 360.0 / Freq();
  const double u = part.Ve * speed_unit * sign;
  const double rate = (part.Ve - part.Vb) * speed_unit * sign / static_cast<double>(ticks);
  double held = da.Changed_To.value_or(da.Spread ? da.C - da.Late : da.C);
  bool changed_speed = da.Changed_To.has_value();
  // The part in pieces, each at one speed: a piece begins where the speed may change (where
  // the drive has held it long enough), and the last one ends the part. The steps already
  // made count against those wanted.
  // At most two pieces: the list holds two actions a slot, and a slot that took more would
  // leave the slots after it one each, which changes the speed too seldom.
  std::array<Action, 2> pieces{};
  const int most = std::min(2, p.Room);
  int count = 0;
  std::int64_t done = 0;  // ticks of the pieces so far
  std::int64_t made = 0;  // their steps
  while (done < p.T) {
    const std::int64_t at = da.T + done;
    // A part with room for one piece only would hold its speed to its end: it changes at its
    // start once the hand-over's time has passed (no two changes are then felt together).
    const double wait = most == 1 ? std::min(interval, Hand_Over_Interval(da, held)) : interval;
    if (static_cast<double>(at - da.Changed_At) >= wait && (Changes_Seldom(da) || Holds_At(da, held))) {
      // Where the profile will be when the speed may change again (at the next piece, or after
      // the part for the last one), from here on: the steps it moves on by then, and what the
      // drive lags behind it now (leads, negative).
      // Changed now, the speed may change again after a Hold_Interval, also where the drive has
      // waited out only a hand-over for this change.
      const double left = t - static_cast<double>(done);
      const double again = Hold_Interval(da, held);
      const double horizon = count + 1 < most ? again : std::max(left, again);
      const double beyond = horizon - left;
      const double to_the_end = u * left - rate * left * left / 2.0;
      const double moves = to_the_end + u * beyond + rate * beyond * beyond / 2.0;
      const double behind = p.S * sign - made - to_the_end;
      const double v = 1.0 / held;
      const double jump = Tick_Change(held) + Hold_Share * Felt_Ticks(da.Cmax) * Acceleration_In_Steps(da);
      // The lag is made good by then where the speed beyond the profile's that this asks is no
      // greater than the drive can take back by the time it is back, at what its changes do
      // beyond the drive's acceleration (which the profile's own changes may take); else at
      // that speed. (A lag made good at once leaves the drive too fast, and a profile that then
      // slows down runs away from it.)
      const double spare = std::max(0.0, jump / Hold_Interval(da, held) - Acceleration_In_Steps(da));
      const double within = std::sqrt(2.0 * spare * std::abs(behind));
      const double wanted = moves / horizon + std::clamp(behind / horizon, -within, within);
      // No faster than the fastest period, and no slower than the creep region, from where the
      // drive stops and turns.
      const double changed = std::clamp(std::clamp(wanted, v - jump, v + jump), 1.0 / Creep_Limit(da), 1.0 / da.Cmin);
      if (std::abs(changed - v) * horizon >= Least_Hold_Change) {
        changed_speed = true;
        da.Changed_At = at;
        held = 1.0 / changed;
        interval = Hold_Interval(da, std::max(held, 1.0 / v));
      }
    }
    // Up to the next moment the speed may change, or the part's end.
    const double next = static_cast<double>(da.Changed_At) + interval - static_cast<double>(da.T);
    const std::int64_t end = count + 1 < most && next > static_cast<double>(done) && next < t
                                 ? static_cast<std::int64_t>(std::ceil(next))
                                 : p.T;
    const Action piece = Even_Steps(held, end - done, da.D);
    pieces[static_cast<std::size_t>(count++)] = piece;
    done += Duration_Of(piece);
    made += piece.S;
  }
  a = pieces[0];
  if (count > 1) {
    p.Then = pieces[1];
  }
  p.S = Signed_Steps(Checked_Natural(made), da.D);
  p.T = done;
  // A hold that has not changed the speed it took over from a ramp still waits out the
  // hand-over from the ramp's end, not a whole Hold_Interval, for its first change (a part
  // with room for one action takes none within it).
  da.Changed_To = changed_speed ? std::optional<double>(held) : std::nullopt;
  da.C = Checked_Natural(std::llround(held));
  da.V = Speed_Of(da.C, da.D, d);
  da.Late = da.C - held;
  da.Spread = true;
}

// Plans one part of a slot of one axis (a whole slot, where the profile does not change its
// acceleration within it): s steps wanted within t ticks (plus the carried ones: a gap of the
// last part that reaches into this one takes its ticks), the profile's positions and speeds
// at the part's ends in Part. The rule, by the drive's period C at the part's start and the
// period of the profile's end speed:
// - no step falls due before the part ends: nothing;
// - both in the creep region (periods from C0 / 2): a creep of the steps wanted, no faster
//   than the region (from rest, than C0 / 2), or a pause when none are wanted (case 1, 1a);
//   so too the drive in the creep region with steps wanted against the profile's end speed
//   (left behind across a turn): it makes them good there, and starts the profile's way after;
// - the drive in the creep region, the profile faster: a start from the creep region's
//   shortest period, the time it has to spare a pause before it (case 4, Start);
// - the drive faster: a cruise where the period it would run stays within a tick, or one
//   step at the acceleration, of the drive's and of the profile's end (case 2, 3); else a
//   ramp that follows the profile within the catch-up share of the acceleration (Follow).
// Yields the action, and perhaps a pause before it or a second action that goes on from a
// ramp; the drive's model (period, speed, direction, steps, ticks, carried ticks) goes on
// from the end of the part.
Planned Append(Device::Drive d, Drive_Data& da, Action& a, std::int32_t s, Natural t, const Profile_Part& part,
               int room, bool ends_the_slice) {
  const Motor::Value ve = part.Ve;
  const Natural c_begin = da.C;
  const Natural c_end = Dt_Of(ve, d);
  Planned p{s, std::int64_t{t} + da.Tr, std::nullopt, std::nullopt, room, false, ends_the_slice};
  if (Trace.Is_Enabled()) {
    Trace.Write("########################");
    Trace.Write("## C begin =>" + Integer_Image::Image_Of(c_begin));
    Trace.Write("## C end   =>" + Integer_Image::Image_Of(c_end));
    Trace.Write("## V end   =>" + Real_Image::Image_Of(ve));
    Trace.Write("## steps   =>" + Integer_Image::Image_Of(s));
    Trace.Write("## clocks  =>" + Integer_Image::Image_Of(p.T));
    Trace.Write("##======================");
  }
  if (p.T <= 0) {
    // The step after the last gap falls due after the part's end.
    Trace.Write("## no step due");
    da.Tr = Checked_32(p.T);
    p = {0, 0, std::nullopt, std::nullopt, room, true, ends_the_slice};
    return p;
  }
  const std::int64_t budget = p.T;
  const char* the_case;
  bool holds = false;
  const bool slow = c_begin >= Creep_Limit(da);
  const double late = da.Late;
  da.Late = 0.0;  // but where the drive follows with a ramp
  const bool spread = da.Spread;
  da.Spread = false;
  if (slow && c_end >= Creep_Limit(da)) {
    the_case = "## append case 1";
    if (std::llabs(p.S) <= Steps_Within(p.T, Creep_Period(da)) || !Short_Move(da, a, p)) {
      Creep(d, da, a, p);
    }
  } else if (slow && (s == 0 || (s > 0) != (ve > 0.0))) {
    // Nothing wanted, or steps the drive lags behind a profile that has turned: these it makes
    // good within the creep region, from which it then starts the profile's way.
    the_case = "## append case 1a";
    Creep(d, da, a, p);
  } else if (slow) {
    the_case = "## append case 4";
    if (Trace.Is_Enabled()) {
      Trace.Write("## simulate startup - D.C =>" + Integer_Image::Image_Of(da.C));
    }
    Start(d, da, a, p, part, t);
  } else if (Holds_At(da, da.Changed_To.value_or(spread ? da.C - late : da.C)) ||
             (da.Changed_To && static_cast<double>(da.T - da.Changed_At) < Hand_Over_Interval(da, *da.Changed_To))) {
    the_case = "## append hold";
    holds = true;
    da.Late = late;
    da.Spread = spread;
    Hold(d, da, a, p, part, t);
  } else {
    // A cruise goes on at the speed the profile holds: the period of the steps wanted through
    // the part (its extra ticks spread over them) differs from the one the drive runs at (as
    // Follow takes it: after a ramp, half a tick above its exact period) by no more than a tick
    // or than one step at the drive's acceleration changes it, and it does not take a moving
    // drive into the creep region. (A residue of steps made good at once would change the speed
    // by more than the drive may at once: where a part holds few steps, one step more or fewer
    // is a change that the drive's acceleration makes over a whole slot.)
    const std::int64_t ck = s == 0 ? 0 : std::llabs(p.T / s);
    const double step_change = ck == 0 ? 0.0 : Period_Change_Per_Step(Checked_Natural(ck), da.Cmax);
    const double pace = s == 0 ? 0.0 : static_cast<double>(p.T) / static_cast<double>(std::llabs(s));
    const double change = std::abs(pace - Running_Period(c_begin, late, spread));
    if (ve == da.V && s != 0 && Direction_Of(s) == da.D && (change <= 1.0 || change <= step_change) &&
        ck < Creep_Limit(da)) {
      the_case = "## append case 2";
      Cruise(d, da, a, p, ve);
    } else {
      the_case = "## append follow";
      if (Trace.Is_Enabled()) {
        Trace.Write("## simulate continuation: D.V =>" + Real_Image::Image_Of(da.V) + "; Ve =>" +
                    Real_Image::Image_Of(ve));
      }
      da.Late = late;
      da.Spread = spread;
      Follow(d, da, a, p, part);
    }
  }
  da.Tr = Checked_32(budget - p.T);
  if (!holds) {
    // Every other case runs the drive at a whole-tick period, and may change it through the part.
    da.Changed_To.reset();
    da.Changed_At = da.T + p.T;
  }
  if (Trace.Is_Enabled()) {
    Trace.Write(the_case);
    if (s != 0) {
      Trace.Write("## Ck:" + Integer_Image::Image_Of(std::llabs(budget / s)));
    }
    if (p.Lead) {
      Trace.Write("## pause before =>" + Integer_Image::Image_Of(p.Lead->N));
    }
    Trace.Write("## A.N =>" + Integer_Image::Image_Of(a.N));
    Trace.Write("## A.C =>" + Integer_Image::Image_Of(a.C));
    Trace.Write("## A.S =>" + Integer_Image::Image_Of(a.S));
    Trace.Write("## A.K => " + Image_Of(a.K));
    Trace.Write("## A.D => " + Image_Of(a.D));
    if (p.Then) {
      Trace.Write("## then A.N =>" + Integer_Image::Image_Of(p.Then->N) + "; A.C =>" +
                  Integer_Image::Image_Of(p.Then->C) + "; A.S =>" + Integer_Image::Image_Of(p.Then->S));
    }
    Trace.Write("## Tr  =>" + Integer_Image::Image_Of(da.Tr));
    Trace.Write("########################");
  }
  da.S = Checked_32(std::int64_t{da.S} + p.S);
  da.T = da.T + p.T;
  return p;
}

// The actions a part of a slot is planned with, in their order: a ramp from rest has a pause
// before it, or a ramp the creep or pause after it that spends what it left.
struct Part_Actions {
  std::array<Action, 3> Items{};
  int Count = 0;
  std::int32_t Residue = 0;  // steps scheduled minus steps wanted
};

// Plans a part of a slot of axis D that ends at T: the profile evaluated there, the actions
// planned within Ticks ticks (plus those carried in), no more of them than Room.
Part_Actions Planned_Part(Device::Drive d, Drive_Data& da, Motor::Delta_Profile& profile, Profile_Part& part,
                          Time::Ut t, Natural ticks, int room, bool ends_the_slice) {
  if (Trace.Is_Enabled()) {
    Trace.Write("=========================");
    Trace.Write("  Update Parameters");
    Trace.Write("-------------------------");
    Trace.Write("  Sb  => " + Real_Image::Image_Of(profile.Sb));
    Trace.Write("  Vb  =>" + Real_Image::Image_Of(profile.Vb));
    Trace.Write("  Tb  =>" + Integer_Image::Image_Of(da.Tb.count()));
    Trace.Write("  T   =>" + Integer_Image::Image_Of(t.count()));
  }
  Motor::Get_Result at = Motor::Get(t, da.Tb, profile);
  if (ends_the_slice) {
    // The next slice starts from the end position the mount drive gave this one, which the
    // sum of its phases may miss by a rounding: on a half step, by a step.
    at.S = profile.Se;
    at.V = profile.Ve;
  }
  da.Se = at.S;
  da.Tb = at.T_Begin;
  part.Se = at.S;
  part.Ve = at.V;
  const std::int32_t ds = Distance(da.S, N_Of(at.S, d), d);
  if (Trace.Is_Enabled()) {
    Trace.Write("  Se  => " + Real_Image::Image_Of(at.S));
    Trace.Write("  Ve  =>" + Real_Image::Image_Of(at.V));
    Trace.Write("-------------------------");
    Trace.Write("  Da.S  =>" + Integer_Image::Image_Of(da.S));
    Trace.Write("  Da.T  =>" + Integer_Image::Image_Of(da.T));
    Trace.Write("  Da.V  =>" + Real_Image::Image_Of(da.V));
    Trace.Write("  Da.Tr =>" + Integer_Image::Image_Of(da.Tr));
    Trace.Write("  Dt    =>" + Integer_Image::Image_Of(ticks));
    Trace.Write("-------------------------");
  }
  Action a{};
  Planned planned;
  planned = Append(d, da, a, ds, ticks, part, room, ends_the_slice);
  Part_Actions result;
  if (planned.None) {
    result.Residue = Checked_32(-std::int64_t{ds});
    return result;
  }
  for (const std::optional<Action>& item : {planned.Lead, std::optional<Action>{a}, planned.Then}) {
    if (item) {
      result.Items[static_cast<std::size_t>(result.Count++)] = *item;
    }
  }
  result.Residue = Checked_32(std::int64_t{planned.S} - ds);
  part.Sb = part.Se;  // the next part starts where this one ends
  part.Vb = part.Ve;
  return result;
}

// What a controller refuses in an action, as the simulated one does: a keep-speed action
// that neither steps nor waits ("no increment in time"), steps without a direction, and a
// deceleration with more steps than its ramp has positions (the controller's ramp position
// would run out before its steps do). Null when it takes the action.
const char* Refusal_Of(const Action& a) {
  switch (a.K) {
    case Acceleration_Kind::Keep_Speed:
      if (a.S == 0 && a.N == 0) return "no increment in time";
      if (a.S > 0 && a.D == Step_Direction::Undefined) return "Undefined direction";
      break;
    case Acceleration_Kind::Decelerate:
      if (std::int64_t{a.S} > std::int64_t{a.N} + 1) return "deceleration without ramp position";
      [[fallthrough]];
    case Acceleration_Kind::Accelerate:
      if (a.S > 0 && a.D == Step_Direction::Undefined) return "Undefined direction";
      break;
  }
  return nullptr;
}

// Whether keep-speed action B, after A, goes on at A's pace: both pauses, or steps the same
// way at the same whole-tick period whose extra ticks make the same spread period to within a
// tick over the shorter of them (a hold at one speed through two parts of a slot). Run as one,
// the controller spreads their extra ticks over both: no step moves by more than a tick.
bool Goes_On_At_The_Pace(const Action& a, const Action& b) {
  if (a.K != Acceleration_Kind::Keep_Speed || b.K != Acceleration_Kind::Keep_Speed || (a.S == 0) != (b.S == 0)) {
    return false;
  }
  if (a.S == 0) {
    return true;
  }
  const double spread_a = static_cast<double>(a.N) / a.S;
  const double spread_b = static_cast<double>(b.N) / b.S;
  return a.C == b.C && a.D == b.D && std::abs(spread_a - spread_b) * std::min(a.S, b.S) <= 1.0;
}

// The actions of a part go into the list as a controller takes them: a keep-speed action
// without steps is a pause (no period, no direction), or, without ticks either, not sent; one
// that goes on at the pace of the action before it lengthens that one (a ramp run out and the
// pause before the start after it; a hold at one speed through two parts), which leaves the
// list's room to the parts after it. Any other action a controller would refuse is a fault of
// the planning: nothing of the slice is sent. Only actions of one slot are joined (from
// First, the list's count where the slot began): every slot keeps an action of its own. Yields
// the actions the list has grown by.
int Append_All(const Part_Actions& part, Action_List& list, int first) {
  const int before = list.Count();
  for (int index = 0; index < part.Count; ++index) {
    Action a = part.Items[static_cast<std::size_t>(index)];
    if (a.K == Acceleration_Kind::Keep_Speed && a.S == 0) {
      if (a.N == 0) continue;
      a.C = 0;
      a.D = Step_Direction::Undefined;
    }
    if (list.Count() > first) {
      Action& last = list[list.Count() - 1];
      if (Goes_On_At_The_Pace(last, a)) {
        last.N = Checked_Natural(std::int64_t{last.N} + a.N);
        last.S = Checked_Natural(std::int64_t{last.S} + a.S);
        continue;
      }
    }
    if (const char* refusal = Refusal_Of(a)) {
      Trace.Error("action refused by the controller: " + std::string(refusal));
      Internal_Error(refusal);
    }
    list.Append(a);
  }
  return list.Count() - before;
}

// The moments within (From, To) at which the profile changes its acceleration or passes
// through rest, in their order. Its phases are measured from T_Begin (Motor::Get has consumed
// those that ended by then); a ramp may have passed through rest before From.
struct Changes {
  std::array<Time::Ut, 5> At{};
  int Count = 0;
};

Changes Changes_Within(const Motor::Delta_Profile& p, Time::Ut t_begin, Time::Ut from, Time::Ut to) {
  // Where a ramp from speed From to speed To at acceleration A, begun at Begin, passes rest.
  const auto rest_within = [](double from, double to, double a, Time::Ut begin, Time::Ut end) -> Time::Ut {
    if (!(from * to < 0.0) || a == 0.0) {
      return end;
    }
    const Time::Ut at = begin + Time::Ut{std::llround(std::abs(from / a) * 1e9)};
    return at < end ? at : end;
  };
  std::array<Time::Ut, 5> all{};
  int count = 0;
  if (p.Dtm.count() != 0) {
    all[count++] = rest_within(p.Vb, p.V, p.A, Time::Ut{}, p.Dtm);
    all[count++] = p.Dtm;
  }
  if (p.Dtd > p.Dtm && p.Dtf > p.Dtd) {
    // The end of the cruise is a corner only where a ramp follows it; else the profile keeps
    // its speed on.
    all[count++] = p.Dtd;
  }
  if (p.Dtf > p.Dtd) {
    all[count++] = rest_within(p.V, p.Ve, p.A, p.Dtd, p.Dtf);
    all[count++] = p.Dtf;
  }
  Changes result;
  for (int n = 0; n < count; ++n) {
    const Time::Ut at = t_begin + all[static_cast<std::size_t>(n)];
    if (at > from && at < to && (result.Count == 0 || at > result.At[static_cast<std::size_t>(result.Count - 1)])) {
      result.At[static_cast<std::size_t>(result.Count++)] = at;
    }
  }
  return result;
}

// The profile's fastest speed within (From, To), its phases counted from T_Begin (degrees/s):
// at either end, or at a change between them.
Motor::Value Fastest_Within(const Motor::Delta_Profile& p, Time::Ut t_begin, Time::Ut from, Time::Ut to) {
  const auto speed_at = [&](Time::Ut at) {
    Motor::Delta_Profile rest = p;
    return std::abs(Motor::Get(at, t_begin, rest).V);
  };
  Motor::Value fastest = std::max(speed_at(from), speed_at(to));
  const Changes changes = Changes_Within(p, t_begin, from, to);
  for (int n = 0; n < changes.Count; ++n) {
    fastest = std::max(fastest, speed_at(changes.At[static_cast<std::size_t>(n)]));
  }
  return fastest;
}

// A slot in which the profile changes its acceleration or passes through rest is planned in
// parts, one between each two changes, where there is room for them in the list: a single
// ramp through the slot would have to leave the speed the profile has at the slot's end to
// make its steps (beyond a peak the profile turns back from), and the next slot would have
// to turn it back faster than the drive's acceleration. Each part lasts at least 1/64 of
// the slot and two step periods of the drive (at the fastest of its own, a start's and the
// profile's). A part plans at most two actions (one where the list has no more room), the
// part that ends the slot keeps room for two where the slot has them (left one, a ramp that
// ends the slot where the profile slows down cannot both follow it and fill the slot, and the
// part keeps its speed through it; but a slot left two whose profile ends a ramp and keeps its
// speed after it is cut at that corner, one action each, but where the drive holds); a drive
// that holds is cut only into parts of two actions each (left one, a hold that has just taken
// over from a ramp keeps its speed through the part); and every slot keeps room for one
// action in each slot after it (two for the last, and for each where the drive holds now or
// will hold at the profile's fastest speed there).

void Plan_Slice(const Motor::Update_Profile& profile, Action_List& m1, Action_List& m2) {
  Device::Per_Drive<Action_List> lists;
  Device::Per_Drive<int> beyond{};  // the slots at whose end the axis stood beyond its bound
  Device::Per_Drive<Motor::Delta_Profile> profiles = profile;
  Time::Ut t = t_end;
  const std::int64_t dt = C_Of(Delta_Time);  // the ticks of a slot, near enough to compare
  Device::Per_Drive<Profile_Part> parts_of;
  for (const auto d : Device::Drives) {
    the_data[d].Tb = t;
    the_data[d].S = Checked_32(std::int64_t{N_Of(profiles[d].Sb, d)} + the_data[d].Sr);
    parts_of[d] = {profiles[d].Sb, profiles[d].Vb, profiles[d].Sb, profiles[d].Vb};
  }
  for (int action = 0; action < Actions_Per_Update; ++action) {
    const Time::Ut slot_begin = t;
    t = t + Delta_Time;
    // Every slot after this one keeps room for one action, and the last for two: a ramp goes on
    // in phase with the one before it, or a hold, only with the steps it keeps before its first
    // change in an action of its own (Ramp_From); begun a tick out of phase where the profile's
    // corners and a hold's changes have spent the list, it parts from a profile slowing down
    // faster than the margin beyond the acceleration makes good. A drive that holds keeps two
    // for every slot after this one, and one that will hold keeps two for each slot in which
    // it will (a tick of the period at the profile's fastest speed there, or the whole tick
    // below it, which the drive may run, is felt more than its acceleration), as far as the
    // list leaves this one two: its changes come where its actions end, and left one a slot it
    // keeps its speed through the slot while the profile goes on changing, or hands over to a
    // ramp begun out of phase. (A ramp up to a peak that spent two a slot, and the peak its
    // parts, left the slots after the peak one each: a hold there ran hundreds of steps ahead of
    // the profile slowing down.)
    const int after = Actions_Per_Update - 1 - action;
    for (const auto d : Device::Drives) {
      Drive_Data& da = the_data[d];
      // A part lasts two periods of the drive: of one that starts from rest those of a start,
      // and those of the profile's fastest speed where the drive is to reach it.
      const Motor::Delta_Profile& p = profiles[d];
      const double fastest = std::max({std::abs(p.Vb), std::abs(p.V), std::abs(p.Ve)});
      const Natural period = std::min({da.C, da.Cmax, Dt_Of(fastest, d)});
      const Time::Ut shortest = std::max(Shortest_Part, Periods_Per_Part * period * Delta_Time / dt);
      const int left = Action_List::Capacity - lists[d].Count();
      const int one_each = after + std::min(after, 1);
      // A drive holds here where Append would take the hold at the slot's start: it has changed
      // its speed at once, or one tick of its period is felt more than its acceleration.
      const bool holds = da.Changed_To || (da.C < Creep_Limit(da) && Holds_At(da, da.Spread ? da.C - da.Late : da.C));
      // What the slots after this one ask: two each where the drive holds now, two for each in
      // which it will, one for the others, and two for the last.
      int asked = 0;
      for (int k = 0; k < after; ++k) {
        const Time::Ut from = t + k * Delta_Time;
        const Motor::Value fastest = Fastest_Within(p, da.Tb, from, from + Delta_Time);
        const double c = fastest > 0.0 ? std::floor(Freq() * 360.0 / (Spr(d) * fastest)) : Infinite;
        asked += holds || (c < Creep_Limit(da) && Holds_At(da, c)) || k + 1 == after ? 2 : 1;
      }
      const int kept_for_the_rest = std::max(one_each, std::min(asked, left - 2));
      int room = left - kept_for_the_rest;
      // The parts end at the changes that leave each part its shortest length, as many as
      // there is room for (a part plans one action at least, two where the drive holds, the
      // last one two), and at the slot's end.
      const Changes changes = Changes_Within(profiles[d], da.Tb, slot_begin + shortest, t - shortest);
      std::array<Time::Ut, 6> ends{};
      int parts = 0;
      const int per_part = holds ? 2 : 1;
      for (int n = 0; n < changes.Count && per_part * (parts + 1) + 2 <= room; ++n) {
        const Time::Ut at = changes.At[static_cast<std::size_t>(n)];
        if (at - (parts == 0 ? slot_begin : ends[static_cast<std::size_t>(parts - 1)]) >= shortest) {
          ends[static_cast<std::size_t>(parts++)] = at;
        }
      }
      // Left two actions, a slot in which the profile's ramp ends and its speed then holds to the
      // slot's end is cut there all the same: one ramp follows the profile's to its corner, one
      // action keeps the speed after it. (As one part, a ramp through the corner cannot both
      // make the part's steps and end at the speed the profile keeps: it ends far off either.)
      // Not where the drive holds: a hold changes its speed where its actions end, and one
      // action to the corner would hold its speed there.
      const Motor::Delta_Profile& profile_of = profiles[d];
      const bool corner_cut = !holds && parts == 0 && room == 2 && changes.Count > 0 && [&] {
        const Time::Ut last = changes.At[static_cast<std::size_t>(changes.Count - 1)] - da.Tb;
        return last == profile_of.Dtf || (last == profile_of.Dtm && da.Tb + profile_of.Dtd >= t);
      }();
      if (corner_cut) {
        ends[static_cast<std::size_t>(parts++)] = changes.At[static_cast<std::size_t>(changes.Count - 1)];
      }
      ends[static_cast<std::size_t>(parts++)] = t;
      std::int64_t begun = Ticks_Of(slot_begin);
      const int first = lists[d].Count();
      for (int n = 0; n < parts; ++n) {
        const Time::Ut end = ends[static_cast<std::size_t>(n)];
        const std::int64_t ended = Ticks_Of(end);
        const Natural ticks = Checked_Natural(ended - begun);
        begun = ended;
        const bool ends_the_slice = action + 1 == Actions_Per_Update && n + 1 == parts;
        const int later = parts - n - 1;
        const int kept_for_the_parts = later == 0 ? 0 : corner_cut ? 1 : later * per_part + 2 - per_part;
        const Part_Actions part =
            Planned_Part(d, da, profiles[d], parts_of[d], end, ticks, room - kept_for_the_parts, ends_the_slice);
        room -= Append_All(part, lists[d], first);
        da.Sr = part.Residue;
      }
      const std::int32_t size = std::abs(da.Sr);
      if (size > Lag_Bound_Of(d, parts_of[d].Ve)) {
        ++beyond[d];
        Trace.Error("too big Da.Sr:" + Integer_Image::Image_Of(da.Sr));
      } else if (size > 1) {
        Trace.Warning("D.Sr:" + Integer_Image::Image_Of(da.Sr));
      }
      if (Trace.Is_Enabled()) {
        Trace.Write("==> Sr:" + Integer_Image::Image_Of(da.Sr));
      }
    }
  }
  for (const auto d : Device::Drives) {
    if (beyond[d] == Actions_Per_Update) {
      Trace.Error("drive behind its motion: " + Device::Image_Of(d) + " Sr:" + Integer_Image::Image_Of(the_data[d].Sr));
      QV_RAISE(Motor::Drive_Behind);
    }
  }
  m1 = lists[Device::D1];
  m2 = lists[Device::D2];
  t_end = t;
}

}  // namespace

const Drive_Data& Data_Of(Device::Drive d) { return the_data[d]; }

void Reset() {
  for (const auto d : Device::Drives) {
    if (Cm(d) < 1) {
      throw Constraint_Error("Motor.Io: minimum period below 0");
    }
    the_data[d] = Drive_Data{};
    the_data[d].Cmin = Cm(d) - 1;
    the_data[d].Cmax = C0(d);
  }
  t_end = Time::Ut{};
}

void Plan(const Motor::Update_Profile& profile, Action_List& m1, Action_List& m2) {
  try {
    Plan_Slice(profile, m1, m2);
  } catch (const Constraint_Error&) {
    // A half-planned slice would drive an axis wrongly: nothing of it is sent, and the mount
    // stops with the reason.
    Trace.Termination(std::current_exception());
    Trace.Error("slice not sent");
    QV_RAISE(Motor::Not_Planned);
  }
}

}  // namespace Motor::Io::Planner
