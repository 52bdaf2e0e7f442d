// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor_io.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "foundation/exceptions.h"
#include "foundation/integer_image.h"
#include "foundation/log.h"
#include "foundation/real_image.h"
#include "mount/motor.h"
#include "mount/motor_io_protocol.h"
#include "pointing/parameter.h"

namespace Motor::Io {

namespace {

Log::Traces Trace{"Stepper"};

constexpr Time::Ut Delta_Time{62'500'000};  // one action: 1/16 s in nanoseconds
constexpr std::int64_t Natural_Last = std::numeric_limits<std::int32_t>::max();

Natural the_frequency = 0;
Device::Steps_Per_Revolution the_nspr{};
Device::Per_Drive<Natural> the_c0{};
Device::Per_Drive<Natural> the_cm{};
Device::Per_Drive<Drive_Data> the_data{};
Time::Ut t_end{};

[[noreturn]] void Internal_Error(const char* what) { throw Constraint_Error(std::string("Motor.Io: ") + what); }

std::int32_t Checked_32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > Natural_Last) {
    throw Constraint_Error("Motor.Io: step or tick count beyond 32 bits");
  }
  return static_cast<std::int32_t>(value);
}

Natural Checked_Natural(std::int64_t value) {
  if (value < 0 || value > Natural_Last) {
    throw Constraint_Error("Motor.Io: value outside 0 .. 2**31 - 1");
  }
  return static_cast<Natural>(value);
}

Natural Natural_Of(double x) {
  const std::int32_t result = Rounded(x);
  if (result < 0) {
    throw Constraint_Error("Motor.Io: negative period");
  }
  return result;
}

double Spr(Device::Drive d) { return static_cast<double>(Nspr_Of(d)); }

Step_Direction Direction_Of(std::int64_t s) {
  if (s > 0) {
    return Step_Direction::Forward;
  }
  if (s < 0) {
    return Step_Direction::Backward;
  }
  return Step_Direction::Undefined;
}

void Initialize_Data() {
  for (const auto d : Device::Drives) {
    if (the_cm[d] < 1) {
      throw Constraint_Error("Motor.Io: minimum period below 0");
    }
    the_data[d] = Drive_Data{};
    the_data[d].Cmin = the_cm[d] - 1;
    the_data[d].Cmax = the_c0[d];
  }
}

// What planning one slot (1/16 s) of one axis yields besides its action.
struct Planned {
  std::int32_t S;  // steps scheduled
  std::int64_t T;  // ticks used
  // A pause before the action: the time a ramp from rest has to spare.
  std::optional<Action> Lead;
  // A second action after it: the creep or pause that spends the ticks a ramp cannot use.
  std::optional<Action> Then;
  // Only one action has room in the list: what a ramp cannot use is carried instead.
  bool One_Action = false;
};

Action Pause_Of(std::int64_t ticks) {
  return {Checked_Natural(ticks), 0, 0, Acceleration_Kind::Keep_Speed, Step_Direction::Undefined};
}

std::int32_t Signed_Steps(Natural steps, Step_Direction d) { return d == Step_Direction::Backward ? -steps : steps; }

// ---- the drive's acceleration ----------------------------------------------------------

// AVR446's correction of the first step from rest: c0 = 0.676 f sqrt (2 alpha / a).
constexpr double First_Step_Factor = 0.676;

// A period that changes by no more than this share of itself keeps the speed: a slot whose
// period changes so little may be a cruise (case 3; Append says what else it takes).
constexpr std::int64_t Kept_Speed_Share = 64;

// A ramp fitted to a slot asks, by its ramp position, no more than this share of the drive's
// acceleration: the profile's own ramps ask the acceleration, and the quarter beyond it
// catches the drive up with the profile where whole ticks and whole steps have parted them
// (see Follow).
constexpr double Catch_Up_Share = 1.25;

// The ticks of a slot, 1/16 s (what C_Of gives for it, without its wide arithmetic).
std::int64_t Slot_Ticks() { return (std::int64_t{Freq()} + Actions_Per_Second / 2) / Actions_Per_Second; }

// The shortest period of the creep region: a drive this slow or slower may start, stop and
// turn at once (case 1).
Natural Creep_Limit(const Drive_Data& da) { return da.Cmax / 2; }

// The ramp position at which the drive's acceleration a has brought it to period C. AVR446's
// n = v**2 / (2 alpha a), with v = alpha f / C and the first-step period
// C0 = 0.676 f sqrt (2 alpha / a), is (C0 / 0.676)**2 / (4 C**2).
double Ramp_Position_At(Natural c, Natural c0) {
  const double ratio = c0 / (2.0 * First_Step_Factor * c);
  return ratio * ratio;
}

// The lowest ramp position with which an action of kind K from period C asks no more than
// Limit times the drive's acceleration a: an acceleration from position N asks
// alpha f**2 / (2 (N + 1/2) C**2), a deceleration alpha f**2 / (2 (N + 3/2) C**2) (the
// controller first raises its position by one), so N >= n / Limit - 1/2, respectively
// n / Limit - 3/2.
Natural Steepest_Position(Acceleration_Kind k, Natural c, Natural c0, double limit = 1.0) {
  const double n = Ramp_Position_At(c, c0) / limit - (k == Acceleration_Kind::Accelerate ? 0.5 : 1.5);
  if (!(n > 0.0)) {
    return 0;
  }
  return n >= Maximum_N ? Maximum_N : static_cast<Natural>(std::ceil(n));
}

// How far one step at the drive's acceleration changes period C: the recurrence's
// 2 C / (4 n + 1) at the ramp position n of C.
double Period_Change_Per_Step(Natural c, Natural c0) { return 2.0 * c / (4.0 * Ramp_Position_At(c, c0) + 1.0); }

// The shortest period of a creep: the creep region reaches one step at the drive's
// acceleration beyond the speed of its shortest period, the recurrence's
// C / (1 + 2 / (4 n - 1)) at the ramp position n of that period (the same for every drive:
// n = (1 / 0.676)**2 / 4 at half the first-step period).
Natural Fastest_Creep(const Drive_Data& da) {
  const double n = Ramp_Position_At(Creep_Limit(da), da.Cmax);
  return static_cast<Natural>(std::ceil(Creep_Limit(da) / (1.0 + 2.0 / (4.0 * n - 1.0))));
}

// ---- creeps and cruises ----------------------------------------------------------------

void Append_Slow_Continue(Device::Drive d, Drive_Data& da, Action& a, Planned& p) {
  // No faster than the creep region, where the drive starts and stops at once, and from rest
  // no faster than half a start's first period: the steps left out (a residue the drive
  // makes good after a ramp) reappear in the next slot.
  const std::int64_t most = p.T / (da.C == Infinite ? Creep_Limit(da) : Fastest_Creep(da));
  if (std::llabs(p.S) > most) {
    p.S = p.S < 0 ? Checked_32(-most) : Checked_32(most);
  }
  da.D = Direction_Of(p.S);
  a.S = Checked_Natural(std::llabs(p.S));
  a.K = Acceleration_Kind::Keep_Speed;
  if (p.S == 0) {
    // A pause: the drive stands, so the next move starts from rest, not from the period
    // the drive had before it (a motor started that fast may stall).
    a.D = Step_Direction::Undefined;
    a.N = Checked_Natural(p.T);
    a.C = 0;
    da.V = 0.0;
    da.C = Infinite;
    return;
  }
  a.C = Checked_Natural(p.T / a.S);
  a.N = Checked_Natural(p.T - std::int64_t{a.C} * a.S);
  a.D = da.D;
  // The drive goes on at the creep's own speed: a ramp after it starts from there (or from
  // rest, when the creep is slower than a start), from the creep region at most, where the
  // drive may also turn at once.
  da.C = std::max(a.C, Creep_Limit(da));
  da.V = da.D == Step_Direction::Backward ? -V_Of(da.C, d) : V_Of(da.C, d);
}

void Append_Continue(Device::Drive d, Drive_Data& da, Action& a, Planned& p, Motor::Value ve) {
  if (p.S == 0) {
    Internal_Error("cruise action without steps");
  }
  da.D = Direction_Of(p.S);
  a.S = Checked_Natural(std::llabs(p.S));
  a.K = Acceleration_Kind::Keep_Speed;
  a.D = da.D;
  if (p.T / a.S < da.Cmin) {
    // The drive would exceed its maximum speed: run at the fastest period and carry the
    // ticks; the steps left out reappear in the next action's distance.
    a.C = da.Cmin;
    a.S = da.Cmin == 0 ? 0 : Checked_Natural(p.T / da.Cmin);
    a.N = 0;
    p.S = da.D == Step_Direction::Backward ? -a.S : a.S;
    const std::int64_t tn = std::int64_t{a.S} * da.Cmin;
    da.Tr = Checked_32(p.T - tn);
    p.T = tn;
    Trace.Warning("continue correction Tr:" + Integer_Image::Image_Of(da.Tr));
    // The drive runs at its fastest period, not at the faster one of the profile: the next
    // slot goes on from there.
    da.C = da.Cmin;
    da.V = da.D == Step_Direction::Backward ? -V_Of(da.C, d) : V_Of(da.C, d);
    return;
  }
  a.C = Checked_Natural(p.T / a.S);
  a.N = Checked_Natural(p.T - std::int64_t{a.C} * a.S);
  da.V = ve;
  // The drive goes on from the period it ran, whatever the profile's end speed: the mean of its
  // gaps, to the nearest tick.
  da.C = Checked_Natural(a.C + (2 * std::int64_t{a.N} >= a.S ? 1 : 0));
}

// ---- ramps -----------------------------------------------------------------------------

// A ramp action as the controller will run it: the controller's own recurrence replayed
// step by step, each step followed by its gap (C0 after a deceleration that runs out).
// The action keeps the steps whose gaps fit into its ticks and that do not drive the axis
// faster than its fastest period; the steps left out reappear in the next action's
// distance, so the host's time line and the controller's never part.
struct Simulated {
  std::int64_t Te;  // ticks the kept steps take
  Natural C;        // the period they reach
  Natural S;        // the steps kept
  bool At_Cmin;     // the next step would have run faster than the fastest period
  // The period an action after them goes on from (Infinite when the ramp ran out): the
  // ramp's exact period there, its last division's remainder counted, to the nearest tick.
  // Every action starts its remainder at 0: from the tick below the exact period (or above
  // it) the next action's ramp would run a fraction of a tick behind (or ahead of) the one
  // it goes on with, and at every boundary anew; a deceleration started so from the tick
  // below in every slot would slow down by a tick less per slot than it asks.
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
    for (std::int64_t step = 1; step <= a.S; ++step) {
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
      const std::int64_t gap = ran_out ? c0 : c;  // a ramp that has run out waits a start period
      if (result.Te + gap > t) {
        break;
      }
      // Both recurrences leave the period Rest / Divisor of a tick above the exact one.
      const std::int64_t next = c - (2 * rest > divisor ? 1 : 0);
      result = {result.Te + gap,
                ran_out ? Infinite : Checked_Natural(c),
                static_cast<Natural>(step),
                false,
                ran_out ? Infinite : Checked_Natural(std::max<std::int64_t>(next, 1)),
                static_cast<double>(rest) / static_cast<double>(divisor)};
    }
    return result;
  } catch (const Constraint_Error&) {
    Trace.Error("not simulated");
    throw;
  }
}

// Whether a ramp leaves more of its ticks unused than the period it ends with: the
// controller would then start the next action that much early, and the slices of an
// axis would no longer last their half second. For a ramp that ran out (the drive
// stands), any unused tick.
bool Leaves_Time(const Simulated& result, std::int64_t t) {
  const std::int64_t left = t - result.Te;
  return result.Next == Infinite ? left > 0 : left >= result.Next;
}

// What the ramp of a slot is fitted to: the drive's first-step period at its acceleration
// (C0, also the wait of a ramp that runs out), its fastest period, and the slot's ticks.
struct Slot {
  Natural C0;
  Natural Cmin;
  std::int64_t T;
};

Simulated Replay_Of(const Action& ramp, const Slot& slot) { return Simulate(ramp, slot.C0, slot.Cmin, slot.T); }

// Whether all the steps of a ramp fit into the slot; Replay is its replay.
bool All_Fit(const Action& ramp, const Slot& slot, Simulated& replay) {
  replay = Replay_Of(ramp, slot);
  return replay.S == ramp.S && !replay.At_Cmin;
}

// Sets a field of Changed_Ramp (its ramp position or its first period) to the value between
// Fitting, with which all its steps fit (replay Best), and Beyond, with which they do not,
// that lies nearest to Beyond; returns its replay. The replay is monotonic in either field.
Simulated Nearest_To_Beyond(Action& changed_ramp, Natural Action::*field, const Slot& slot, std::int64_t fitting,
                            std::int64_t beyond, Simulated best) {
  Simulated trial{};
  while (std::llabs(beyond - fitting) > 1) {
    changed_ramp.*field = static_cast<Natural>(fitting + (beyond - fitting) / 2);
    if (All_Fit(changed_ramp, slot, trial)) {
      fitting = changed_ramp.*field;
      best = trial;
    } else {
      beyond = changed_ramp.*field;
    }
  }
  changed_ramp.*field = static_cast<Natural>(fitting);
  return best;
}

// The drive after the replay of its ramp: the steps and ticks of the slot so far, its period
// and speed.
void Take(Device::Drive d, Drive_Data& da, const Action& ramp, const Simulated& replay, Planned& p) {
  p.S = Signed_Steps(replay.S, ramp.D);
  p.T = replay.Te;
  da.C = replay.Next;
  const double v = da.C == Infinite ? 0.0 : V_Of(da.C, d);
  da.V = ramp.D == Step_Direction::Backward ? -v : v;
  da.Tr = 0;
}

// A ramp from rest. It starts at the period that reaches the speed Ve over its steps
// (a = Ve**2 / (2 alpha S)), never faster than the drive's acceleration allows (C0), and
// faster than that only when its steps do not all fit (down to C0, the steps that still do
// not fit left out). The time it has to spare is a pause before it: the drive stands until
// the ramp that ends with the slot begins, and reaches Ve with it. (A slower start through
// the whole slot would fall behind, and the next slot would have to catch up more steeply.)
void Start_From_Rest(Device::Drive d, Drive_Data& da, Action& ramp, Planned& p, Motor::Value ve) {
  const std::int64_t t = p.T;
  const Slot slot{da.Cmax, da.Cmin, t};
  ramp.K = Acceleration_Kind::Accelerate;
  ramp.N = 0;
  const double alpha = 360.0 / Spr(d);
  const double a = ve * ve / (2.0 * alpha * ramp.S);
  const double reaching = Freq() * First_Step_Factor * std::sqrt(2.0 * alpha / a);
  ramp.C = std::max(da.Cmax, std::isfinite(reaching) && reaching < static_cast<double>(t)
                                 ? static_cast<Natural>(std::lround(reaching))
                                 : Checked_Natural(t));
  Simulated replay{};
  if (!All_Fit(ramp, slot, replay)) {
    const Natural gentlest = ramp.C;
    ramp.C = da.Cmax;
    if (All_Fit(ramp, slot, replay) && gentlest > da.Cmax) {
      replay = Nearest_To_Beyond(ramp, &Action::C, slot, da.Cmax, gentlest, replay);
    }
  }
  if (replay.S == 0) {
    // Not even one step fits: the drive creeps through the slot instead.
    Append_Slow_Continue(d, da, ramp, p);
    return;
  }
  ramp.S = replay.S;
  Take(d, da, ramp, replay, p);
  if (Leaves_Time(replay, t) && !p.One_Action) {
    p.Lead = Pause_Of(t - replay.Te);
    p.T = t;
  } else {
    da.Tr = Checked_32(t - replay.Te);
  }
}

// ---- following the profile ---------------------------------------------------------

// What the profile does over a part of a slot: where it is and how fast at the part's start
// and at its end (degrees, degrees/s).
struct Profile_Part {
  Motor::Value Sb;
  Motor::Value Vb;
  Motor::Value Se;
  Motor::Value Ve;
};

// The time in which a drive that has parted from the profile comes back to it: what it lags
// (or leads) becomes a speed that makes it good over two slots.
constexpr double Return_Slots = 2.0;

// The drive's acceleration in steps per tick**2: C0 = 0.676 f sqrt (2 alpha / a) (alpha one
// step, f one tick).
double Acceleration_In_Steps(const Drive_Data& da) {
  const double ratio = First_Step_Factor / da.Cmax;
  return 2.0 * ratio * ratio;
}

// Spends the rest of a part whose ramp left more ticks than its last period: a drive that
// stands pauses; one at its fastest period cruises on at it; with no room for a second action
// the ticks are carried.
void Spend_The_Rest(Device::Drive d, Drive_Data& da, Planned& p, std::int64_t left) {
  if (left <= 0) {
    return;
  }
  if (p.One_Action) {
    da.Tr = Checked_32(left);
    Trace.Warning("no room for a second action: ticks carried:" + Integer_Image::Image_Of(left));
    return;
  }
  if (da.C == Infinite) {
    p.T = p.T + left;
    p.Then = Pause_Of(left);
    return;
  }
  // At the fastest period; the ticks short of one more step are carried.
  const std::int64_t steps = left / da.Cmin;
  da.C = da.Cmin;
  da.V = da.D == Step_Direction::Backward ? -V_Of(da.C, d) : V_Of(da.C, d);
  da.Tr = Checked_32(left - steps * da.Cmin);
  if (steps == 0) {
    return;
  }
  const Action cruise{0, da.Cmin, Checked_Natural(steps), Acceleration_Kind::Keep_Speed, da.D};
  p.S = Checked_32(p.S + Signed_Steps(cruise.S, da.D));
  p.T = p.T + steps * da.Cmin;
  p.Then = cruise;
}

// A part whose ramp could not make a step (the drive already runs at its fastest period), or
// with room for one action only, which cannot spend what a ramp would leave: the drive keeps
// its period through the part, the ticks short of one more step carried, and the next part
// takes up the profile again.
void Keep_The_Period(Device::Drive d, Drive_Data& da, Action& a, Planned& p) {
  const std::int64_t steps = std::max<std::int64_t>(1, p.T / da.C);
  a = {0, da.C, Checked_Natural(steps), Acceleration_Kind::Keep_Speed, da.D};
  p.S = Signed_Steps(a.S, da.D);
  const std::int64_t used = std::min(p.T, steps * da.C);
  da.Tr = Checked_32(p.T - used);
  p.T = used;
  da.V = da.D == Step_Direction::Backward ? -V_Of(da.C, d) : V_Of(da.C, d);
}

// A ramp of the drive from its period in its direction whose speed changes at Rate (steps per
// tick**2, positive faster), no steeper than Catch_Up_Share of its acceleration, and its
// replay in the slot.
struct Ramp_Try {
  Action A;
  Simulated Replay;
};

Ramp_Try Ramp_At(const Drive_Data& da, double rate, const Slot& slot) {
  Ramp_Try result{};
  Action& a = result.A;
  a.D = da.D;
  a.C = da.C;
  a.K = rate > 0.0 ? Acceleration_Kind::Accelerate : Acceleration_Kind::Decelerate;
  // n = v**2 / (2 alpha a) at the drive's period, counted as the controller counts positions.
  const double v = 1.0 / da.C;
  const double n = v * v / (2.0 * std::abs(rate)) - (a.K == Acceleration_Kind::Accelerate ? 0.5 : 1.5);
  const Natural steepest = Steepest_Position(a.K, da.C, da.Cmax, Catch_Up_Share);
  a.N = !(n < Maximum_N) ? Maximum_N : std::max(steepest, static_cast<Natural>(std::max(0.0, std::round(n))));
  if (a.K == Acceleration_Kind::Decelerate) {
    a.N = std::max<Natural>(a.N, 1);
    a.S = a.N;  // it runs out at its last step: the drive then stands
  } else {
    a.S = Natural_Last;
  }
  result.Replay = Replay_Of(a, slot);
  return result;
}

// The drive runs (faster than a start from rest) and the profile asks it to change its speed:
// one ramp through the part, at the acceleration that brings the drive onto the profile.
//
// The rule, in steps and ticks. Over the part the profile moves from where it is to where it
// will be, and from its speed to its end speed; the drive starts at its own speed, Ahead steps
// beyond the profile (the steps wanted fall short of those the profile moves by as many). It
// aims to end the part at the profile's end speed plus a speed that makes good what it will
// then lead or lag within Return_Slots slots: with r its lead at the start, w its speed beyond
// the profile's at the start and w1 at the end, over T ticks, r + (w + w1) T / 2 is its lead at
// the end, and w1 = -(that lead) / Return, so w1 = -(r + w T / 2) / (Return + T / 2). The
// acceleration that takes it there, constant over the part, is held to Catch_Up_Share of the
// drive's own: the profile's ramps use the drive's acceleration, the rest is there to catch up.
// (A lag made good in one slot would leave the drive as much too fast at the slot's end, and
// the next slot could not slow it down within the acceleration: the drive would overshoot.)
//
// The drive's speed is taken half a tick slower than its period says: the controller's
// whole-tick periods lie up to a tick above its exact ramp, half a tick on the mean. The
// ramp's replay keeps the steps whose gaps fit into the part; what it then leaves is fewer
// ticks than its next gap, carried into the next part, unless it ran out (the drive stands:
// a pause) or reached the fastest period (a cruise at it). A drive in the creep region may
// turn at once; a faster one decelerates in its own direction, stands where its ramp runs
// out, and starts again the other way in a later slot.
void Follow(Device::Drive d, Drive_Data& da, Action& a, Planned& p, const Profile_Part& part) {
  const double t = static_cast<double>(p.T);
  const double per_degree = Spr(d) / 360.0;
  const double speed_unit = per_degree / Freq();  // steps per tick of one degree per second
  const double vb = part.Vb * speed_unit;
  const double ve = part.Ve * speed_unit;
  const double ahead = (part.Se - part.Sb) * per_degree - p.S;
  int sign = da.D == Step_Direction::Backward ? -1 : 1;
  // At a few dozen ticks a step, half a tick is a step in every hundred or so.
  double v0 = sign / (da.C + 0.5);
  const double w0 = v0 - vb;
  const double w1 = -(ahead + w0 * t / 2.0) / (Return_Slots * Slot_Ticks() + t / 2.0);
  const double limit = Catch_Up_Share * Acceleration_In_Steps(da);
  const double v_end = v0 + std::clamp((ve + w1 - v0) / t, -limit, limit) * t;
  if (v_end * sign < 0.0 && da.C >= Creep_Limit(da)) {
    // Slow enough to turn at once: it goes on the other way from the same speed.
    sign = -sign;
    v0 = -v0;
  }
  da.D = sign < 0 ? Step_Direction::Backward : Step_Direction::Forward;
  const double from = std::abs(v0);
  const double to = v_end * sign;  // along the drive's direction: below 0 it must stand first
  const Slot slot{da.Cmax, da.Cmin, p.T};
  const Ramp_Try best = Ramp_At(da, std::clamp((to - from) / t, -limit, limit), slot);
  a = best.A;
  Simulated replay = best.Replay;
  if (replay.Next != Infinite && !replay.At_Cmin && replay.Below > 0.0 && replay.C > 1) {
    // The next action goes on from a whole tick: the one of the two beside the exact period
    // whose speed is nearer the one the drive aims at. Where a slot changes the period by a
    // tick or two, the nearest tick alone would lose up to half of it at every boundary.
    const auto off = [&](Natural c) { return std::abs(1.0 / (c + 0.5) - to); };
    replay.Next = off(replay.C - 1) < off(replay.C) ? replay.C - 1 : replay.C;
  }
  const std::int64_t left = p.T - replay.Te;
  const bool second = replay.Next == Infinite ? left > 0 : replay.At_Cmin && left >= da.Cmin;
  if (replay.S == 0 || (second && p.One_Action)) {
    Keep_The_Period(d, da, a, p);
    return;
  }
  a.S = replay.S;
  Take(d, da, a, replay, p);
  if (replay.Next == Infinite || replay.At_Cmin) {
    Spend_The_Rest(d, da, p, left);
  } else if (left >= da.C && !p.One_Action) {
    // A deceleration whose next gap is longer than what it leaves, and longer than its last
    // one: one more step, whose gap is what it leaves, lies between the two.
    p.Then = Action{0, Checked_Natural(left), 1, Acceleration_Kind::Keep_Speed, da.D};
    p.S = p.S + Signed_Steps(1, da.D);
    p.T = p.T + left;
    da.C = p.Then->C;
    da.V = da.D == Step_Direction::Backward ? -V_Of(da.C, d) : V_Of(da.C, d);
  } else {
    da.Tr = Checked_32(left);
  }
}

// Plans one part of a slot of one axis (a whole slot, where the profile does not change its
// acceleration within it): s steps wanted within t ticks (plus the carried ticks), the
// profile's positions and speeds at the part's ends in Part. The rule, by the drive's period
// C at the part's start and the period of the profile's end speed:
// - both in the creep region (periods from C0 / 2): a creep of the steps wanted, no faster
//   than the region (from rest, than C0 / 2), or a pause when none are wanted (case 1, 1a);
// - the drive in the creep region, the profile faster: a start as from rest, from C0 or
//   gentler, the time it has to spare a pause before it (case 4, Start_From_Rest);
// - the drive faster: a cruise where the period it would run stays within a tick, or one
//   step at the acceleration, of the drive's and of the profile's end (case 2, 3); else a
//   ramp that follows the profile within the catch-up share of the acceleration (Follow).
// Yields the action, and perhaps a pause before it or a second action that spends what a
// ramp left; the drive's model (period, speed, direction, steps, ticks, carried ticks) goes
// on from the end of the part.
Planned Append(Device::Drive d, Drive_Data& da, Action& a, std::int32_t s, Natural t, const Profile_Part& part,
               bool one_action) {
  const Motor::Value ve = part.Ve;
  const Natural c_begin = da.C;
  const Natural c_end = Dt_Of(ve, d);
  Planned p{s, std::int64_t{t} + da.Tr, std::nullopt, std::nullopt, one_action};
  if (p.T < 0) {
    throw Constraint_Error("Motor.Io: negative ticks carried");
  }
  da.Tr = 0;
  if (Trace.Is_Enabled()) {
    Trace.Write("########################");
    Trace.Write("## C begin =>" + Integer_Image::Image_Of(c_begin));
    Trace.Write("## C end   =>" + Integer_Image::Image_Of(c_end));
    Trace.Write("## V end   =>" + Real_Image::Image_Of(ve));
    Trace.Write("## steps   =>" + Integer_Image::Image_Of(s));
    Trace.Write("## clocks  =>" + Integer_Image::Image_Of(p.T));
    Trace.Write("##======================");
  }
  const char* the_case;
  const bool slow = c_begin >= Creep_Limit(da);
  if (slow && c_end >= Creep_Limit(da)) {
    the_case = "## append case 1";
    Append_Slow_Continue(d, da, a, p);
  } else if (slow && s == 0) {
    the_case = "## append case 1a";
    Append_Slow_Continue(d, da, a, p);
  } else if (slow) {
    the_case = "## append case 4";
    da.D = Direction_Of(s);
    a.S = Checked_Natural(std::llabs(s));
    a.D = da.D;
    if (Trace.Is_Enabled()) {
      Trace.Write("## simulate startup - D.C =>" + Integer_Image::Image_Of(da.C));
    }
    Start_From_Rest(d, da, a, p, ve);
  } else {
    const std::int64_t ck = s == 0 ? 0 : std::llabs(p.T / s);
    const std::int64_t cd = ck / Kept_Speed_Share;
    // A cruise keeps the speed: the period it runs differs from the one the drive has, and
    // from the one the slot ends with, by no more than a tick or than one step at the drive's
    // acceleration changes it, and it does not take a moving drive into the creep region.
    // (A residue of steps made good at once, or a ramp run as a cruise, would change the
    // speed by more than the drive may at once: where a slot holds few steps, one step more
    // or fewer is a change that the drive's acceleration makes over a whole slot.)
    const double step_change = ck == 0 ? 0.0 : Period_Change_Per_Step(Checked_Natural(ck), da.Cmax);
    const auto within_a_step = [&](std::int64_t change) { return change <= 1 || change <= step_change; };
    const std::int64_t change = std::llabs(std::int64_t{c_begin} - c_end);
    const bool keeps_speed =
        s != 0 && Direction_Of(s) == da.D && within_a_step(std::llabs(ck - c_begin)) && (slow || ck < Creep_Limit(da));
    if (ve == da.V && keeps_speed) {
      the_case = "## append case 2";
      Append_Continue(d, da, a, p, ve);
    } else if (keeps_speed && (std::llabs(s) == 1 || (change <= cd && within_a_step(change)))) {
      the_case = "## append case 3";
      Append_Continue(d, da, a, p, ve);
    } else {
      the_case = "## append follow";
      if (Trace.Is_Enabled()) {
        Trace.Write("## simulate continuation: D.V =>" + Real_Image::Image_Of(da.V) + "; Ve =>" +
                    Real_Image::Image_Of(ve));
      }
      Follow(d, da, a, p, part);
    }
  }
  if (Trace.Is_Enabled()) {
    Trace.Write(the_case);
    if (s != 0) {
      Trace.Write("## Ck:" + Integer_Image::Image_Of(std::llabs(p.T / s)));
      Trace.Write("## Cd:" + Integer_Image::Image_Of(std::llabs(p.T / s) / Kept_Speed_Share));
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

}  // namespace

std::string Image_Of(Step_Direction item) {
  switch (item) {
    case Step_Direction::Backward:
      return "BACKWARD";
    case Step_Direction::Forward:
      return "FORWARD";
    case Step_Direction::Undefined:
      return "UNDEFINED";
  }
  return "?";
}

std::string Image_Of(Acceleration_Kind item) {
  switch (item) {
    case Acceleration_Kind::Accelerate:
      return "ACCELERATE";
    case Acceleration_Kind::Decelerate:
      return "DECELERATE";
    case Acceleration_Kind::Keep_Speed:
      return "KEEP_SPEED";
  }
  return "?";
}

void Set_Controller_Thread(const char* name, const char* trace_category) {
  pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
  // Priority 30 of the real-time range: below the system's interrupt threads, above
  // every ordinary thread.
  sched_param parameter{};
  parameter.sched_priority = 30;
  const int result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
  if (result != 0) {
    Log::Traces trace{trace_category};
    trace.Write(std::string(name) + ": real-time priority refused (" + std::strerror(result) + ")");
  }
}

void Action_List::Append(const Action& item) {
  if (count_ >= Capacity) {
    throw Constraint_Error("Motor.Io: more than 16 actions in one list");
  }
  if (item.K == Acceleration_Kind::Keep_Speed && item.S == 0 && item.N == 0) {
    Trace.Error("action list for => S = N = 0");
  }
  items_[static_cast<std::size_t>(count_++)] = item;
}

const Action& Action_List::operator[](int index) const {
  if (index < 0 || index >= count_) {
    throw Constraint_Error("Motor.Io: action index");
  }
  return items_[static_cast<std::size_t>(index)];
}

Action& Action_List::operator[](int index) {
  if (index < 0 || index >= count_) {
    throw Constraint_Error("Motor.Io: action index");
  }
  return items_[static_cast<std::size_t>(index)];
}

bool operator==(const Action_List& left, const Action_List& right) {
  return left.count_ == right.count_ && std::equal(left.begin(), left.end(), right.begin());
}

std::int32_t Rounded(double x) {
  if (!std::isfinite(x)) {
    throw Constraint_Error("Motor.Io: not a finite number");
  }
  const double r = std::round(x);
  if (r < -2147483648.0 || r > 2147483647.0) {
    throw Constraint_Error("Motor.Io: value beyond 32 bits");
  }
  return static_cast<std::int32_t>(r);
}

Natural Freq() {
  if (the_frequency <= 0) {
    Internal_Error("controller frequency not defined");
  }
  return the_frequency;
}

Device::Step_Number Nspr_Of(Device::Drive the_drive) { return the_nspr[the_drive]; }

Natural C0_Of(Motor::Value a, Device::Drive d) {
  return Natural_Of(Freq() * First_Step_Factor * std::sqrt(720.0 / (Spr(d) * std::abs(a))));
}

Natural Dt_Of(Motor::Value v, Device::Drive d) {
  try {
    // A speed too slow for a 32-bit period stands still. An axis that tracks at almost no
    // speed meets this many times a second, so the range is checked here rather than left
    // to Rounded's exception.
    const double r = std::round(Freq() * 360.0 / (Spr(d) * v));
    if (!std::isfinite(r) || r <= -2147483648.0 || r > 2147483647.0) {
      return Infinite;
    }
    return std::abs(static_cast<std::int32_t>(r));
  } catch (const Constraint_Error&) {
    return Infinite;
  }
}

std::int32_t N_Of(Motor::Value s, Device::Drive d) {
  try {
    return Rounded(Spr(d) * s / 360.0);
  } catch (const Constraint_Error&) {
    Trace.Error("S =>" + Real_Image::Image_Of(s));
    throw;
  }
}

Motor::Value S_Of(std::int32_t n, Device::Drive d) { return n * 360.0 / Spr(d); }

Motor::Value V_Of(Natural c, Device::Drive d) {
  if (c == Infinite) {
    return 0.0;
  }
  return Freq() * 360.0 / (Spr(d) * c);
}

Natural C_Of(Time::Ut t) {
  // f x t exactly: the product of ticks per second and nanoseconds, rounded to whole ticks.
  const __int128 product = static_cast<__int128>(Freq()) * t.count();
  const __int128 billion = 1'000'000'000;
  __int128 q = product / billion;
  const __int128 r = product % billion;
  if (2 * (r < 0 ? -r : r) >= billion) {
    q += product < 0 ? -1 : 1;
  }
  if (q < 0 || q > Natural_Last) {
    throw Constraint_Error("Motor.Io: ticks beyond 32 bits");
  }
  return static_cast<Natural>(q);
}

Natural C0_Of(Natural t, Motor::Value ve, Device::Drive d) {
  const double f = Freq();
  return Natural_Of(f * First_Step_Factor * std::sqrt(720.0 * (t / f) / (Spr(d) * std::abs(ve))));
}

Natural N_Of(Natural dt, Motor::Value v, Motor::Value ve, Device::Drive d) {
  const double n = std::round(dt * v * v / Freq() * Spr(d) / (std::abs(ve - v) * 720.0));
  if (!std::isfinite(n) || n < 0.0 || n > Maximum_N) {
    return Maximum_N;
  }
  return static_cast<Natural>(n);
}

std::int32_t Distance(std::int32_t from, std::int32_t to, Device::Drive d) {
  const std::int64_t spr = Nspr_Of(d);
  const std::int64_t half = spr / 2;
  std::int64_t result = std::int64_t{to} - from;
  if (result > half) {
    result -= (result - half + spr - 1) / spr * spr;
  } else if (result < -half) {
    result += (-half - result + spr - 1) / spr * spr;
  }
  return Checked_32(result);
}

Natural C0(Device::Drive d) { return the_c0[d]; }
Natural Cm(Device::Drive d) { return the_cm[d]; }

void Define(Natural frequency, const Device::Steps_Per_Revolution& steps, const Motor::Parameters& parameters_1,
            const Motor::Parameters& parameters_2, Motor::Values& the_epsilon) {
  if (frequency <= 0) {
    throw Constraint_Error("Motor.Io: controller frequency must be positive");
  }
  for (const auto d : Device::Drives) {
    if (!Device::Is_Step_Number(steps[d])) {
      throw Constraint_Error("Motor.Io: steps per revolution out of range");
    }
  }
  the_frequency = frequency;
  the_nspr = steps;
  the_epsilon[Device::D1] = 360.0 / steps[Device::D1];
  the_epsilon[Device::D2] = 360.0 / steps[Device::D2];
  the_c0[Device::D1] = C0_Of(parameters_1.Am, Device::D1);
  the_c0[Device::D2] = C0_Of(parameters_2.Am, Device::D2);
  the_cm[Device::D1] = Dt_Of(parameters_1.Vm, Device::D1);
  the_cm[Device::D2] = Dt_Of(parameters_2.Vm, Device::D2);
  Initialize_Data();
  t_end = Time::Ut{};
  Trace.Write("define");
  if (Trace.Is_Enabled()) {
    Trace.Write("  frequency  =>" + Integer_Image::Image_Of(the_frequency));
    Trace.Write("  steps1/rev =>" + Integer_Image::Image_Of(the_nspr[Device::D1]));
    Trace.Write("  steps2/rev =>" + Integer_Image::Image_Of(the_nspr[Device::D2]));
    Trace.Write("  C1 minimum =>" + Integer_Image::Image_Of(the_data[Device::D1].Cmin));
    Trace.Write("  C1 maximum =>" + Integer_Image::Image_Of(the_data[Device::D1].Cmax));
    Trace.Write("  C2 minimum =>" + Integer_Image::Image_Of(the_data[Device::D2].Cmin));
    Trace.Write("  C2 maximum =>" + Integer_Image::Image_Of(the_data[Device::D2].Cmax));
  }
}

void Define(const Motor::Parameters& parameters_1, const Motor::Parameters& parameters_2, Motor::Values& the_epsilon) {
  Define(Parameter::Clocks_Per_Second(), Parameter::Steps_Per_Revolution(), parameters_1, parameters_2, the_epsilon);
}

Action_List Action_List_For(std::int32_t s, Natural c_0, Natural c_m) {
  // Ramp length 9 c0^2 / (16 cm^2), in 64 bits; 0 when it cannot be computed.
  std::int64_t n = 0;
  if (c_m > 0) {
    const std::int64_t cm2 = std::int64_t{c_m} * c_m;
    std::int64_t c02 = 0;
    std::int64_t nine_c02 = 0;
    if (cm2 < (std::int64_t{1} << 59) && !__builtin_mul_overflow(std::int64_t{c_0}, std::int64_t{c_0}, &c02) &&
        !__builtin_mul_overflow(c02, std::int64_t{9}, &nine_c02)) {
      n = nine_c02 / (16 * cm2);
      if (n > Natural_Last) {
        n = 0;
      }
    }
  }
  Action_List result;
  if (s == 0) {
    return result;
  }
  if (s == std::numeric_limits<std::int32_t>::min()) {
    throw Constraint_Error("Motor.Io: step count out of range");
  }
  const Step_Direction direction = s > 0 ? Step_Direction::Forward : Step_Direction::Backward;
  const Natural steps = std::abs(s);
  if (n <= 0) {
    result.Append({0, c_m, steps, Acceleration_Kind::Keep_Speed, direction});
    return result;
  }
  Natural m = static_cast<Natural>(n);
  if (steps < 2 * n) {
    m = steps / 2;
  }
  const Natural r = steps - 2 * m;
  result.Append({0, c_0, m, Acceleration_Kind::Accelerate, direction});
  if (r > 0) {
    result.Append({0, 0, r, Acceleration_Kind::Keep_Speed, direction});
  }
  result.Append({m, 0, m, Acceleration_Kind::Decelerate, direction});
  return result;
}

const Drive_Data& Data_Of(Device::Drive d) { return the_data[d]; }

void Connect() { Protocol::Do_Connect(); }

void Open() {
  Trace.Write("open");
  Protocol::Do_Open_Communication();
}

void Startup_Initialization() {
  Trace.Write("startup initialization");
  Protocol::Initialize(the_c0[Device::D1], the_c0[Device::D2]);
}

Motor::Hardware_Version Device_Version() { return Protocol::Connected_Device_Version(); }

void Set_Autoguiding(Device::Autoguiding_Rate the_rate) { Protocol::Do_Set_Autoguiding_Rate(the_rate); }

Device::State Actual_State() { return Protocol::Actual_Device_State(); }

Device::Time_Synch_State Actual_Synch_State() { return Protocol::Actual_Device_Synch_State(); }

void Set_Positions(const Motor::Values& the_positions) {
  Protocol::Define_Positions(
      {N_Of(the_positions[Device::D1], Device::D1), N_Of(the_positions[Device::D2], Device::D2)});
}

void Update_Positions(const Motor::Values& offsets) {
  Protocol::Update_Positions({N_Of(offsets[Device::D1], Device::D1), N_Of(offsets[Device::D2], Device::D2)});
}

bool Position_Is_Known() { return Protocol::Position_Known(); }

bool Last_Loss_Is_Garbled() { return Protocol::Last_Loss_Is_Garbled(); }

Motor::Information Actual_Data() {
  const Step_Information data = Protocol::Stepper_Data();
  Motor::Information result;
  result.Positions[Device::D1] = S_Of(data.Positions.M1, Device::D1);
  result.Positions[Device::D2] = S_Of(data.Positions.M2, Device::D2);
  result.Offsets[Device::D1] = S_Of(data.Offsets.M1, Device::D1);
  result.Offsets[Device::D2] = S_Of(data.Offsets.M2, Device::D2);
  return result;
}

Motor::Celsius Actual_Board_Temperature() { return Protocol::Hardware_Board_Temperature(); }

Time::Ut Synchronize_Time() {
  Trace.Write("synchronize time");
  const Time::Ut start = Protocol::Do_Synchronize_Time();
  Initialize_Data();
  t_end = Time::Ut{};
  return start;
}

void Update(const Motor::Update_Profile& profile) {
  Action_List m1;
  Action_List m2;
  Plan(profile, m1, m2);
  Protocol::Transfer(m1, m2);
}

namespace {

// The actions a part of a slot is planned with, in their order: a ramp from rest has a pause
// before it, or a ramp the creep or pause after it that spends what it left.
struct Part_Actions {
  std::array<Action, 2> Items{};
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
  try {
    planned = Append(d, da, a, ds, ticks, part, room < 2);
  } catch (const Constraint_Error&) {
    // A half-planned action would drive the axis wrongly: nothing of this slice is
    // sent; the controller stops the axis when it runs out of actions.
    Trace.Termination(std::current_exception());
    Trace.Error("slice not sent");
    throw;
  }
  Part_Actions result;
  if (planned.Lead && planned.Then) {
    Internal_Error("a pause before a ramp and an action after it");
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

// The actions of a part go into the list as a controller takes them: a keep-speed action
// without steps is a pause (no period, no direction), or, without ticks either, not sent.
// Any other action a controller would refuse is a fault of the planning: nothing of the
// slice is sent.
void Append_All(const Part_Actions& part, Action_List& list) {
  for (int index = 0; index < part.Count; ++index) {
    Action a = part.Items[static_cast<std::size_t>(index)];
    if (a.K == Acceleration_Kind::Keep_Speed && a.S == 0) {
      if (a.N == 0) continue;
      a.C = 0;
      a.D = Step_Direction::Undefined;
    }
    if (const char* refusal = Refusal_Of(a)) {
      Trace.Error("action refused by the controller: " + std::string(refusal));
      Internal_Error(refusal);
    }
    list.Append(a);
  }
}

// The ticks of the layer's time line (which starts with the synchronisation) up to T: the
// slots and their parts last the ticks between their ends, so that every slice lasts the
// half second to the tick however the clock divides, and the controller's time line never
// drifts from the program's. (Each slot as C_Of of 1/16 s would lose or gain up to half a
// tick per slot on a clock not divisible by 16: a controller that reports every half second
// would run out of actions after a day of tracking, or pile them up.)
std::int64_t Ticks_At(Time::Ut t) {
  const __int128 product = static_cast<__int128>(Freq()) * t.count();
  const __int128 billion = 1'000'000'000;
  __int128 q = product / billion;
  if (2 * (product % billion) >= billion) {
    q += 1;
  }
  return static_cast<std::int64_t>(q);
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
  if (p.Dtd > p.Dtm) {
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

// A slot in which the profile changes its acceleration or passes through rest is planned in
// parts, one between each two changes, where there is room for them in the list: a single
// ramp through the slot would have to leave the speed the profile has at the slot's end to
// make its steps (beyond a peak the profile turns back from), and the next slot would have
// to turn it back faster than the drive's acceleration. Each part lasts at least 1/64 of
// the slot and two step periods of the drive (at the fastest of its own, a start's and the
// profile's). A part plans at most two actions (one where the list has no more room), and
// every slot keeps room for one action in each slot after it.
constexpr Time::Ut Shortest_Part = Delta_Time / 64;
constexpr std::int64_t Periods_Per_Part = 2;

}  // namespace

void Plan(const Motor::Update_Profile& profile, Action_List& m1, Action_List& m2) {
  Device::Per_Drive<Action_List> lists;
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
    // Every slot after this one keeps room for one action.
    const int kept_for_the_rest = Actions_Per_Update - 1 - action;
    for (const auto d : Device::Drives) {
      Drive_Data& da = the_data[d];
      // A part lasts four periods of the drive: of one that starts from rest those of a start,
      // and those of the profile's fastest speed where the drive is to reach it.
      const Motor::Delta_Profile& p = profiles[d];
      const double fastest = std::max({std::abs(p.Vb), std::abs(p.V), std::abs(p.Ve)});
      const Natural period = std::min({da.C, da.Cmax, Dt_Of(fastest, d)});
      const Time::Ut shortest = std::max(Shortest_Part, Periods_Per_Part * period * Delta_Time / dt);
      int room = Action_List::Capacity - lists[d].Count() - kept_for_the_rest;
      // The parts end at the changes that leave each part its shortest length, as many as
      // there is room for (a part plans one action at least), and at the slot's end.
      const Changes changes = Changes_Within(profiles[d], da.Tb, slot_begin + shortest, t - shortest);
      std::array<Time::Ut, 6> ends{};
      int parts = 0;
      for (int n = 0; n < changes.Count && parts + 1 < room; ++n) {
        const Time::Ut at = changes.At[static_cast<std::size_t>(n)];
        if (at - (parts == 0 ? slot_begin : ends[static_cast<std::size_t>(parts - 1)]) >= shortest) {
          ends[static_cast<std::size_t>(parts++)] = at;
        }
      }
      ends[static_cast<std::size_t>(parts++)] = t;
      std::int64_t begun = Ticks_At(slot_begin);
      for (int n = 0; n < parts; ++n) {
        const Time::Ut end = ends[static_cast<std::size_t>(n)];
        const std::int64_t ended = Ticks_At(end);
        const Natural ticks = Checked_Natural(ended - begun);
        begun = ended;
        const bool ends_the_slice = action + 1 == Actions_Per_Update && n + 1 == parts;
        const Part_Actions part =
            Planned_Part(d, da, profiles[d], parts_of[d], end, ticks, room - (parts - 1 - n), ends_the_slice);
        Append_All(part, lists[d]);
        room -= part.Count;
        da.Sr = part.Residue;
      }
      const std::int32_t size = std::abs(da.Sr);
      if (size > 7) {
        Trace.Error("too big Da.Sr:" + Integer_Image::Image_Of(da.Sr));
      } else if (size > 1) {
        Trace.Warning("D.Sr:" + Integer_Image::Image_Of(da.Sr));
      }
      if (Trace.Is_Enabled()) {
        Trace.Write("==> Sr:" + Integer_Image::Image_Of(da.Sr));
      }
    }
  }
  m1 = lists[Device::D1];
  m2 = lists[Device::D2];
  t_end = t;
}

void Move(const Motor::Values& the_distance) {
  const Action_List m1 =
      Action_List_For(N_Of(the_distance[Device::D1], Device::D1), the_c0[Device::D1], the_cm[Device::D1]);
  const Action_List m2 =
      Action_List_For(N_Of(the_distance[Device::D2], Device::D2), the_c0[Device::D2], the_cm[Device::D2]);
  Trace.Write("move");
  Protocol::Transfer(m1, m2);
}

void Direct(Device::Drive the_drive, Motor::Value with_speed) {
  const Natural period = Dt_Of(with_speed, the_drive);
  const Action_List list = Action_List_For(with_speed > 0.0 ? 2147483647 : -2147483647, the_c0[the_drive], period);
  Trace.Write("direct " + Device::Image_Of(the_drive) + " with speed" + Real_Image::Image_Of(with_speed));
  if (the_drive == Device::D1) {
    Protocol::Transfer(list, No_Actions);
  } else {
    Protocol::Transfer(No_Actions, list);
  }
}

Step_Count Offset_Per_Action(std::int32_t n) {
  const std::int64_t steps = n;
  if (steps > 0) {
    return static_cast<Step_Count>(std::max<std::int64_t>((steps + 8) / 16, 1));
  }
  if (steps < 0) {
    return static_cast<Step_Count>(std::min<std::int64_t>((steps - 8) / 16, -1));
  }
  return 0;
}

void Adjust(Device::Drive the_drive, Motor::Value with_speed) {
  Trace.Write("adjust " + Device::Image_Of(the_drive) + " with speed" + Real_Image::Image_Of(with_speed));
  Protocol::Do_Adjust(the_drive, Offset_Per_Action(N_Of(with_speed, the_drive)));
}

void Halt() {
  Trace.Write("halt");
  Protocol::Do_Stop();
}

void Close() {
  Trace.Write("close");
  Protocol::Do_Close_Communication();
}

}  // namespace Motor::Io
