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

// The ramp a slot's speeds ask for catches the drive up with the profile's speed where the
// two have parted (periods held to whole ticks, a ramp fitted to its steps): it may ask more
// than the drive's acceleration for that, but no more than a quarter more, and what changes
// the period by two more ticks over the slot (where a few dozen ticks make a step, a tick is
// a few percent of the speed). What it cannot catch up in one slot, the next ones do.
constexpr double Catch_Up_Share = 1.25;
constexpr double Catch_Up_Ticks = 2.0;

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

// The ramp position of an action of kind K that changes the speed of a drive running at V
// to Ve within T ticks: N_Of's n = v**2 / (2 alpha a) at a = (Ve - V) / T, as the controller
// counts positions: for the period at V an acceleration from n - 1/2, a deceleration from
// n - 3/2 (see Steepest_Position). N_Of's own n, rounded, asks half a position (a
// deceleration one and a half) less than the change wanted: the drive falls behind the
// speeds it is given, most where the ramp positions are few.
Natural Position_Asked(Natural t, Motor::Value v, Motor::Value ve, Device::Drive d, Acceleration_Kind k) {
  const double n =
      t * v * v / Freq() * Spr(d) / (std::abs(ve - v) * 720.0) - (k == Acceleration_Kind::Accelerate ? 0.5 : 1.5);
  if (!std::isfinite(n) || n > Maximum_N) {
    return Maximum_N;
  }
  return n < 0.0 ? 0 : static_cast<Natural>(std::lround(n));
}

// What a fitted ramp may ask beyond the drive's acceleration a, as a share of it, to make up
// the tick its whole-tick periods fall behind the exact ramp by over a slot of T ticks: one
// tick of period is a change of speed of v / C, over the slot v / (C T) ticks, against
// a = v**2 / (2 alpha n): 2 n / T.
double Rounding_Share(Natural c, Natural c0, std::int64_t t) { return 2.0 * Ramp_Position_At(c, c0) / t; }

// How far one step at the drive's acceleration changes period C: the recurrence's
// 2 C / (4 n + 1) at the ramp position n of C.
double Period_Change_Per_Step(Natural c, Natural c0) { return 2.0 * c / (4.0 * Ramp_Position_At(c, c0) + 1.0); }

// ---- creeps and cruises ----------------------------------------------------------------

void Append_Slow_Continue(Drive_Data& da, Action& a, Planned& p, Natural c_end, Motor::Value ve) {
  const std::int64_t slot = Slot_Ticks();
  const std::int64_t most = p.T * (slot + Creep_Limit(da)) / (slot * Creep_Limit(da));
  if (std::llabs(p.S) > most) {
    // No faster than the creep region, where the drive starts and stops at once (to within
    // the one step more that a whole slot's steps may need): the steps left out (a residue
    // the drive makes good after a ramp) reappear in the next slot.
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
  da.V = ve;
  da.C = ve == 0.0 ? Infinite : c_end;
}

void Append_Continue(Device::Drive d, Drive_Data& da, Action& a, Planned& p, Natural c_end, Motor::Value ve) {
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
  da.C = ve == 0.0 ? Infinite : c_end;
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
  // ramp's exact period there, its last division's remainder counted, to the whole tick
  // below. Every action starts its remainder at 0, and its whole-tick periods then lie up to
  // a tick above the exact ramp from its first period: from the tick below the exact one
  // they lie as often below the drive's true ramp as above it; from the tick above, all
  // above it, and the drive would fall behind the steps it is given.
  Natural Next;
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
      if (a.K == Acceleration_Kind::Accelerate) {
        n = n + 1;
        const std::int64_t dividend = rest + 2 * c;
        const std::int64_t divisor = 4 * n + 1;
        const std::int64_t q = dividend / divisor;
        c = c - q;
        rest = dividend - q * divisor;
        if (c < cmin) {
          result.At_Cmin = true;
          break;
        }
      } else {
        const std::int64_t divisor = 4 * n - 1;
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
      // Both recurrences leave the period a remainder's share of a tick above the exact one.
      const std::int64_t next = c - (rest > 0 ? 1 : 0);
      result = {result.Te + gap, ran_out ? Infinite : Checked_Natural(c), static_cast<Natural>(step), false,
                ran_out ? Infinite : Checked_Natural(std::max<std::int64_t>(next, 1))};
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

// Whether all the steps of a ramp fit into the slot and fill it to within one period.
bool Fills(const Action& ramp, const Slot& slot, Simulated& replay) {
  return All_Fit(ramp, slot, replay) && !Leaves_Time(replay, slot.T);
}

// Changed_Ramp leaves time to spare at ramp position Leaving (replay Leaving_Replay) and no
// longer does at Not_Leaving (its steps fill the slot there, or no longer fit). It takes the
// position nearest to Leaving with which it no longer leaves time, if its steps fit there;
// else Leaving (one position further moves the ramp by more than a period).
Simulated First_Filling(Action& changed_ramp, const Slot& slot, std::int64_t leaving, std::int64_t not_leaving,
                        Simulated leaving_replay) {
  Simulated trial{};
  while (std::llabs(not_leaving - leaving) > 1) {
    changed_ramp.N = static_cast<Natural>(leaving + (not_leaving - leaving) / 2);
    if (All_Fit(changed_ramp, slot, trial) && Leaves_Time(trial, slot.T)) {
      leaving = changed_ramp.N;
      leaving_replay = trial;
    } else {
      not_leaving = changed_ramp.N;
    }
  }
  changed_ramp.N = static_cast<Natural>(not_leaving);
  if (Fills(changed_ramp, slot, trial)) {
    return trial;
  }
  changed_ramp.N = static_cast<Natural>(leaving);
  return leaving_replay;
}

// All the steps of Changed_Ramp fit with time to spare: it is slowed down, as little as
// fills the slot. An acceleration becomes gentler, up to keeping the speed; when even that
// leaves time to spare, the drive is too fast for the steps and the ramp becomes a
// deceleration, at most as steep as the drive's acceleration allows (and the tick its
// whole-tick periods lose; one whose ramp position is its number of steps runs out at its
// last step). The ramp may still leave time to spare.
Simulated Slowed_To_Fill(Action& changed_ramp, const Slot& slot, const Simulated& planned) {
  Simulated trial{};
  Simulated leaving = planned;
  std::int64_t from = changed_ramp.N;
  if (changed_ramp.K == Acceleration_Kind::Accelerate) {
    changed_ramp.N = Maximum_N;
    if (!All_Fit(changed_ramp, slot, trial) || !Leaves_Time(trial, slot.T)) {
      return First_Filling(changed_ramp, slot, from, Maximum_N, planned);
    }
    leaving = trial;
    changed_ramp.K = Acceleration_Kind::Decelerate;
    if (!All_Fit(changed_ramp, slot, trial)) {
      changed_ramp.K = Acceleration_Kind::Accelerate;
      return leaving;
    }
    if (!Leaves_Time(trial, slot.T)) {
      return trial;
    }
    from = Maximum_N;
    leaving = trial;
  }
  const Natural steepest =
      std::max(changed_ramp.S, Steepest_Position(Acceleration_Kind::Decelerate, changed_ramp.C, slot.C0,
                                                 1.0 + Rounding_Share(changed_ramp.C, slot.C0, slot.T)));
  if (from <= steepest) {
    return leaving;
  }
  changed_ramp.N = steepest;
  if (All_Fit(changed_ramp, slot, trial) && Leaves_Time(trial, slot.T)) {
    return trial;
  }
  return First_Filling(changed_ramp, slot, from, steepest, leaving);
}

// A ramp position of a ramp and its replay.
struct Ramp_Fit {
  Natural N;
  Simulated Result;
};

// Searches the ramp positions of Changed_Ramp strictly between Low and High for the one
// nearest to its planned position with which all its steps fit: toward the planned position
// after a fit, gentler after running into the fastest period, steeper (an acceleration) or
// gentler (a deceleration) after running out of time. Most keeps the position that made the
// most steps.
std::optional<Ramp_Fit> Fitting_Position(Action& changed_ramp, const Slot& slot, std::int64_t low, std::int64_t high,
                                         Ramp_Fit& most) {
  const bool accelerate = changed_ramp.K == Acceleration_Kind::Accelerate;
  std::optional<Ramp_Fit> found;
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    changed_ramp.N = static_cast<Natural>(middle);
    const Simulated trial = Replay_Of(changed_ramp, slot);
    if (trial.S == changed_ramp.S) {
      found = Ramp_Fit{changed_ramp.N, trial};
    }
    if (trial.S > most.Result.S) {
      most = {changed_ramp.N, trial};
    }
    const bool higher = trial.S == changed_ramp.S || trial.At_Cmin;
    (accelerate == higher ? low : high) = middle;
  }
  return found;
}

// Not all the steps of Changed_Ramp fit into the slot. The ramp position derived from the
// speeds makes periods that, held to whole ticks, run a little longer than the speeds they
// stand for, and a ramp that starts from the whole-tick period a cruise ended with cannot
// make up the fraction of a tick it lost: the steps left out would pile up over a slew. So
// the ramp position nearest to the planned one with which they all fit is taken: a lower
// one, steeper, for an acceleration, but never steeper than the drive's acceleration (and
// the tick its whole-tick periods lose); a higher one, gentler, for a deceleration. A deceleration that cannot fit them
// even at its gentlest becomes an acceleration: the drive has steps to make up before it slows down. When nothing fits
// them all, the ramp that makes the most steps is taken; the steps left out reappear in the next slot.
Simulated Hastened_To_Fit(Action& changed_ramp, const Slot& slot, const Simulated& planned) {
  const Natural wanted = changed_ramp.N;
  const Acceleration_Kind kind = changed_ramp.K;
  Ramp_Fit most{wanted, planned};
  std::optional<Ramp_Fit> found;
  const auto steepest_acceleration = [&] {
    return std::int64_t{Steepest_Position(Acceleration_Kind::Accelerate, changed_ramp.C, slot.C0,
                                          1.0 + Rounding_Share(changed_ramp.C, slot.C0, slot.T))};
  };
  if (kind == Acceleration_Kind::Accelerate) {
    found =
        Fitting_Position(changed_ramp, slot, std::min<std::int64_t>(wanted, steepest_acceleration()) - 1, wanted, most);
  } else {
    found = Fitting_Position(changed_ramp, slot, wanted, std::int64_t{Maximum_N} + 1, most);
    if (!found) {
      changed_ramp.K = Acceleration_Kind::Accelerate;
      changed_ramp.N = static_cast<Natural>(std::max<std::int64_t>(wanted, steepest_acceleration()));
      Ramp_Fit most_accelerating{changed_ramp.N, Replay_Of(changed_ramp, slot)};
      found = Fitting_Position(changed_ramp, slot, steepest_acceleration() - 1, std::int64_t{Maximum_N} + 1,
                               most_accelerating);
      if (!found && most_accelerating.Result.S > most.Result.S) {
        most = most_accelerating;
      } else if (!found) {
        changed_ramp.K = kind;
      }
    }
  }
  const Ramp_Fit& chosen = found ? *found : most;
  changed_ramp.N = chosen.N;
  return chosen.Result;
}

// The ramp of a slot that goes on from the drive's period C. Changed_Ramp comes with the kind
// and the ramp position that the speeds ask for: more than the drive's acceleration where the
// drive has fallen behind the speeds or run ahead of them, within the catch-up limit. Its
// steps are then fitted to the slot, never beyond the drive's acceleration: a step more or
// fewer than wanted where that fills the slot (the next slot makes up for it), else a slower
// or a faster ramp.
Simulated Fitted(Action& changed_ramp, Natural c, const Slot& slot) {
  changed_ramp.C = c;
  const double catch_up = Catch_Up_Share + Catch_Up_Ticks * Rounding_Share(c, slot.C0, slot.T);
  changed_ramp.N = std::max(changed_ramp.N, Steepest_Position(changed_ramp.K, c, slot.C0, catch_up));
  const Simulated planned = Replay_Of(changed_ramp, slot);
  if (planned.At_Cmin) {
    return planned;
  }
  if (planned.S == changed_ramp.S) {
    if (!Leaves_Time(planned, slot.T)) {
      return planned;
    }
    // A step more than wanted rather than a slower ramp, when that fills the slot: the
    // next slot wants one step fewer, at the speed the ramp reaches.
    Action one_more = changed_ramp;
    one_more.S = one_more.S + 1;
    Simulated trial{};
    if ((one_more.K == Acceleration_Kind::Accelerate || one_more.S < one_more.N) && All_Fit(one_more, slot, trial) &&
        !Leaves_Time(trial, slot.T)) {
      changed_ramp = one_more;
      return trial;
    }
    return Slowed_To_Fill(changed_ramp, slot, planned);
  }
  if (planned.S + 1 == changed_ramp.S) {
    return planned;  // a step fewer rather than a faster ramp: the next slot makes it
  }
  return Hastened_To_Fit(changed_ramp, slot, planned);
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

// ---- what a ramp leaves of its slot ----------------------------------------------------

// A creep of the steps left out by a ramp that reached the fastest period, through Span
// ticks from period C: the number of steps nearest to Wanted whose mean period changes C by
// no more than one step at the drive's acceleration does, never faster than the fastest
// period. When no whole number of steps keeps that close to C, as many at C as the span
// takes, the ticks short of one more carried.
struct Creep {
  Action A;
  std::int64_t Used;
};

Creep Creep_On(const Drive_Data& da, Natural c, std::int64_t span, std::int64_t wanted) {
  const double change = Period_Change_Per_Step(c, da.Cmax);
  const double fastest = std::max<double>(c - change, da.Cmin);
  const auto fewest = static_cast<std::int64_t>(std::ceil(static_cast<double>(span) / (c + change)));
  const auto most = static_cast<std::int64_t>(std::floor(static_cast<double>(span) / fastest));
  Action creep{0, 0, 0, Acceleration_Kind::Keep_Speed, da.D};
  if (fewest >= 1 && fewest <= most) {
    const std::int64_t steps = std::clamp(wanted, fewest, most);
    creep.S = Checked_Natural(steps);
    creep.C = Checked_Natural(span / steps);
    creep.N = Checked_Natural(span - std::int64_t{creep.C} * steps);
    return {creep, span};
  }
  creep.S = Checked_Natural(span / c);
  creep.C = c;
  return {creep, std::int64_t{c} * creep.S};
}

// Whether the ramp's last Taken steps can creep through the rest of the slot, each no
// slower than one step at the drive's acceleration slows the ramp's period where they begin;
// Kept is the replay of the rest of the ramp.
bool Creeps_Within_Acceleration(Action ramp, Natural taken, const Slot& slot, Simulated& kept) {
  ramp.S = ramp.S - taken;
  kept = Replay_Of(ramp, slot);
  const double span = static_cast<double>(slot.T - kept.Te);
  return span / taken <= kept.C + Period_Change_Per_Step(kept.C, slot.C0);
}

// The ticks a ramp leaves unused beyond one step period are spent in its own slot, never
// carried on:
// - a drive that stands (its ramp ran out), or that runs no faster than the creep region's
//   speeds and may stop at once, pauses;
// - one that reached its fastest period creeps on with the steps the ramp left out;
// - otherwise the ramp's last steps creep through the rest of the slot, as few as let each
//   go no slower than one step at the drive's acceleration does (the ramp itself cannot end
//   closer to the slot's end: near the ends of a ramp one ramp position moves it by more
//   than a period, and at a few ticks a step one tick does);
// - and when even that would be slower than the drive may slow down, the drive is too fast
//   for its steps: the ramp makes more steps than wanted, as many as the slot takes or until
//   it runs out (the pause after it then spends the rest). They are carried as the residue.
void Spend_The_Rest(Device::Drive d, Drive_Data& da, Action& changed_ramp, Planned& p, std::int32_t left_out,
                    std::int64_t left, const Slot& slot) {
  if (p.One_Action) {
    da.Tr = Checked_32(left);
    Trace.Warning("no room for a second action: ticks carried:" + Integer_Image::Image_Of(left));
    return;
  }
  if (da.C == Infinite || (left_out == 0 && da.C >= Creep_Limit(da))) {
    da.C = Infinite;
    da.V = 0.0;
    p.T = p.T + left;
    p.Then = Pause_Of(left);
    return;
  }
  const std::int32_t sign = da.D == Step_Direction::Backward ? -1 : 1;
  if (left_out > 0) {
    const Creep creep = Creep_On(da, da.C, left, left_out);
    p.S = p.S + sign * creep.A.S;
    p.T = p.T + creep.Used;
    da.Tr = Checked_32(left - creep.Used);
    da.C = creep.A.C;
    da.V = sign * V_Of(da.C, d);
    p.Then = creep.A;
    return;
  }
  Simulated kept{};
  if (changed_ramp.S > 1 && Creeps_Within_Acceleration(changed_ramp, changed_ramp.S - 1, slot, kept)) {
    // The fewest steps that may creep: the test is monotonic in their number.
    std::int64_t fitting = changed_ramp.S - 1;
    std::int64_t beyond = 0;
    while (fitting - beyond > 1) {
      const auto middle = static_cast<Natural>(beyond + (fitting - beyond) / 2);
      Simulated trial{};
      (Creeps_Within_Acceleration(changed_ramp, middle, slot, trial) ? fitting : beyond) = middle;
    }
    const auto taken = static_cast<Natural>(fitting);
    Creeps_Within_Acceleration(changed_ramp, taken, slot, kept);
    changed_ramp.S = changed_ramp.S - taken;
    const std::int64_t span = slot.T - kept.Te;
    Action creep{0, 0, taken, Acceleration_Kind::Keep_Speed, da.D};
    creep.C = Checked_Natural(span / taken);
    creep.N = Checked_Natural(span - std::int64_t{creep.C} * taken);
    p.T = slot.T;
    da.C = creep.C;
    da.V = sign * V_Of(da.C, d);
    p.Then = creep;
    return;
  }
  const Natural wanted = changed_ramp.S;
  if (changed_ramp.K == Acceleration_Kind::Decelerate) {
    changed_ramp.S = std::max(changed_ramp.S, changed_ramp.N);
  } else {
    changed_ramp.S = Natural_Last;
  }
  Simulated more = Replay_Of(changed_ramp, slot);
  const Natural steepest = Steepest_Position(Acceleration_Kind::Decelerate, changed_ramp.C, slot.C0);
  if (more.Next == Infinite && changed_ramp.N < steepest) {
    // It would stop the drive faster than its acceleration brings it to rest: it slows
    // down at that acceleration, and the next slot goes on from where it is.
    changed_ramp.N = steepest;
    changed_ramp.S = steepest;
    more = Replay_Of(changed_ramp, slot);
  }
  changed_ramp.S = std::max(more.S, wanted);
  Take(d, da, changed_ramp, more, p);
  if (Leaves_Time(more, slot.T) && (da.C == Infinite || da.C >= Creep_Limit(da))) {
    da.C = Infinite;
    da.V = 0.0;
    p.T = slot.T;
    p.Then = Pause_Of(slot.T - more.Te);
  } else {
    da.Tr = Checked_32(slot.T - more.Te);
  }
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
    Append_Slow_Continue(da, ramp, p, Dt_Of(ve, d), ve);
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

void Append_Simulation(Device::Drive d, Drive_Data& da, Action& a, Planned& p, Motor::Value ve) {
  da.D = Direction_Of(p.S);
  a.S = Checked_Natural(std::llabs(p.S));
  a.D = da.D;
  const bool forward = da.D == Step_Direction::Forward;
  if (ve > da.V) {
    a.K = forward ? Acceleration_Kind::Accelerate : Acceleration_Kind::Decelerate;
  } else {
    a.K = forward ? Acceleration_Kind::Decelerate : Acceleration_Kind::Accelerate;
  }
  const Natural t = Checked_Natural(p.T);
  if (da.C >= da.Cmax) {
    if (Trace.Is_Enabled()) {
      Trace.Write("## simulate startup - D.C =>" + Integer_Image::Image_Of(da.C));
    }
    Start_From_Rest(d, da, a, p, ve);
    return;
  }
  da.V = forward ? V_Of(da.C, d) : -V_Of(da.C, d);
  a.N = Position_Asked(t, da.V, ve, d, a.K);
  if (Trace.Is_Enabled()) {
    Trace.Write("## simulate continuation: D.V =>" + Real_Image::Image_Of(da.V) + "; Ve =>" + Real_Image::Image_Of(ve));
  }
  if (a.K == Acceleration_Kind::Decelerate && a.N <= a.S + 1) {
    // The controller's ramp position must not run out before the steps do; one that runs
    // out with them, or a step later, stops the drive: from no faster than the drive's
    // acceleration brings it to rest.
    a.N = std::max(a.S, std::max(a.N, Steepest_Position(Acceleration_Kind::Decelerate, da.C, da.Cmax)));
  }
  const Natural wanted = a.S;
  const Slot slot{da.Cmax, da.Cmin, t};
  const Simulated result = Fitted(a, da.C, slot);
  if (result.S == 0) {
    // Not even one step of the ramp fits: the drive cruises through the action instead, no
    // faster than its fastest period.
    if (result.At_Cmin) {
      Append_Continue(d, da, a, p, Dt_Of(ve, d), ve);
    } else {
      Append_Slow_Continue(da, a, p, Dt_Of(ve, d), ve);
    }
    return;
  }
  a.S = result.S;
  Take(d, da, a, result, p);
  if (Leaves_Time(result, t)) {
    Spend_The_Rest(d, da, a, p, Checked_32(std::int64_t{wanted} - result.S), t - result.Te, slot);
  } else {
    da.Tr = Checked_32(t - result.Te);
  }
}

// The drive runs faster than it may stop or turn at once (below the creep region's periods),
// and the slot wants it to stand or to go the other way: it decelerates in its own direction
// as steeply as its acceleration allows, until it stands (a pause spends the rest of the
// slot) or the slot ends, and the next slot goes on from there. The steps this takes beyond
// those wanted are carried as the residue and made good after the turn.
void Brake(Device::Drive d, Drive_Data& da, Action& ramp, Planned& p) {
  const Slot slot{da.Cmax, da.Cmin, p.T};
  ramp.D = da.D;
  ramp.K = Acceleration_Kind::Decelerate;
  ramp.C = da.C;
  ramp.N = std::max<Natural>(1, Steepest_Position(Acceleration_Kind::Decelerate, ramp.C, slot.C0));
  ramp.S = ramp.N;  // it runs out at its last step
  const Simulated result = Replay_Of(ramp, slot);
  if (result.S == 0) {
    Internal_Error("no step of a deceleration fits its slot");
  }
  ramp.S = result.S;
  Take(d, da, ramp, result, p);
  if (Leaves_Time(result, slot.T)) {
    Spend_The_Rest(d, da, ramp, p, 0, slot.T - result.Te, slot);
  } else {
    da.Tr = Checked_32(slot.T - result.Te);
  }
}

// Plans one slot of one axis: s steps wanted within t ticks (plus the carried ticks),
// ending at speed ve: its action, and perhaps a pause before it or a second action that
// spends what a ramp left.
Planned Append(Device::Drive d, Drive_Data& da, Action& a, std::int32_t s, Natural t, Motor::Value ve,
               bool one_action) {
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
  if (c_begin < Creep_Limit(da) && Direction_Of(s) != da.D) {
    the_case = "## append brake";
    Brake(d, da, a, p);
  } else if (c_begin >= Creep_Limit(da) && c_end >= Creep_Limit(da)) {
    the_case = "## append case 1";
    Append_Slow_Continue(da, a, p, c_end, ve);
  } else if (s == 0) {
    the_case = "## append case 1a";
    Append_Slow_Continue(da, a, p, c_end, ve);
  } else {
    const std::int64_t ck = std::llabs(p.T / s);
    const std::int64_t cd = ck / Kept_Speed_Share;
    // A cruise keeps the speed: the period it runs differs from the one the drive has, and
    // from the one the slot ends with, by no more than a tick or than one step more or fewer
    // in a whole slot makes, and it does not take a moving drive into the creep region.
    // (A residue of steps made good at once, or a ramp run as a cruise, would change the
    // speed by more than the drive may at once.)
    const std::int64_t slot = Slot_Ticks();
    const auto within_a_step = [&](std::int64_t change) { return change <= 1 || change * slot <= ck * ck; };
    const std::int64_t change = std::llabs(std::int64_t{c_begin} - c_end);
    const bool keeps_speed =
        within_a_step(std::llabs(ck - c_begin)) && (c_begin >= Creep_Limit(da) || ck < Creep_Limit(da));
    if (ve == da.V && keeps_speed) {
      the_case = "## append case 2";
      Append_Continue(d, da, a, p, c_end, ve);
    } else if (keeps_speed && (std::llabs(s) == 1 || (change <= cd && within_a_step(change)))) {
      the_case = "## append case 3";
      Append_Continue(d, da, a, p, c_end, ve);
    } else {
      the_case = "## append case 4";
      Append_Simulation(d, da, a, p, ve);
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
Part_Actions Planned_Part(Device::Drive d, Drive_Data& da, Motor::Delta_Profile& profile, Time::Ut t, Natural ticks,
                          int room) {
  if (Trace.Is_Enabled()) {
    Trace.Write("=========================");
    Trace.Write("  Update Parameters");
    Trace.Write("-------------------------");
    Trace.Write("  Sb  => " + Real_Image::Image_Of(profile.Sb));
    Trace.Write("  Vb  =>" + Real_Image::Image_Of(profile.Vb));
    Trace.Write("  Tb  =>" + Integer_Image::Image_Of(da.Tb.count()));
    Trace.Write("  T   =>" + Integer_Image::Image_Of(t.count()));
  }
  const Motor::Get_Result at = Motor::Get(t, da.Tb, profile);
  da.Se = at.S;
  da.Tb = at.T_Begin;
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
    planned = Append(d, da, a, ds, ticks, at.V, room < 2);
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
  return result;
}

void Append_All(const Part_Actions& part, Action_List& list) {
  for (int index = 0; index < part.Count; ++index) {
    list.Append(part.Items[static_cast<std::size_t>(index)]);
  }
}

// The moment after T_Begin at which the profile next changes its acceleration or passes
// through rest, if it does.
std::optional<Time::Ut> Next_Change_Of(const Motor::Delta_Profile& p, Time::Ut t_begin) {
  // Where a ramp from speed From to speed To at acceleration A within Span passes rest.
  const auto rest_within = [](double from, double to, double a, Time::Ut span) -> std::optional<Time::Ut> {
    if (!(from * to < 0.0) || a == 0.0) {
      return std::nullopt;
    }
    const Time::Ut at{std::llround(std::abs(from / a) * 1e9)};
    return at < span ? std::optional<Time::Ut>{at} : std::nullopt;
  };
  if (p.Dtm.count() != 0) {
    return t_begin + rest_within(p.Vb, p.V, p.A, p.Dtm).value_or(p.Dtm);
  }
  if (p.Dtd.count() != 0) {
    return t_begin + p.Dtd;
  }
  if (p.Dtf.count() != 0) {
    return t_begin + rest_within(p.V, p.Ve, p.A, p.Dtf).value_or(p.Dtf);
  }
  return std::nullopt;
}

// A slot in which the profile changes its acceleration or its direction is planned in two
// parts, one on each side of the change, where there is room for them in the list: a single
// ramp through the slot would have to leave the speed the profile has at the slot's end to
// make its steps (beyond a peak the profile turns back from), and the next slot would
// have to turn it back faster than the drive's acceleration. Each part lasts at least a
// sixteenth of the slot and four step periods of the drive. A slot plans at most two actions
// (one where the list has no more room), each part of a slot too: every slot keeps room for
// one action in each slot after it, and a slot with room for two is planned in two parts.
constexpr Time::Ut Shortest_Part = Delta_Time / 16;
constexpr std::int64_t Periods_Per_Part = 4;

}  // namespace

void Plan(const Motor::Update_Profile& profile, Action_List& m1, Action_List& m2) {
  Device::Per_Drive<Action_List> lists;
  Device::Per_Drive<Motor::Delta_Profile> profiles = profile;
  Time::Ut t = t_end;
  const Natural dt = C_Of(Delta_Time);
  for (const auto d : Device::Drives) {
    the_data[d].Tb = t;
    the_data[d].S = Checked_32(std::int64_t{N_Of(profiles[d].Sb, d)} + the_data[d].Sr);
  }
  for (int action = 0; action < Actions_Per_Update; ++action) {
    const Time::Ut slot_begin = t;
    t = t + Delta_Time;
    // Every slot after this one keeps room for one action.
    const int kept_for_the_rest = Actions_Per_Update - 1 - action;
    for (const auto d : Device::Drives) {
      Drive_Data& da = the_data[d];
      const std::optional<Time::Ut> change = Next_Change_Of(profiles[d], da.Tb);
      const Time::Ut shortest = std::max(
          Shortest_Part, da.C == Infinite ? Time::Ut{} : Periods_Per_Part * da.C * Delta_Time / std::int64_t{dt});
      const int room = Action_List::Capacity - lists[d].Count() - kept_for_the_rest;
      if (change && room >= 2 && *change - slot_begin >= shortest && t - *change >= shortest) {
        const Natural first_ticks = C_Of(*change - slot_begin);
        const Part_Actions first = Planned_Part(d, da, profiles[d], *change, first_ticks, room - 1);
        const Part_Actions second = Planned_Part(d, da, profiles[d], t, dt - first_ticks, room - first.Count);
        Append_All(first, lists[d]);
        Append_All(second, lists[d]);
        da.Sr = second.Residue;
      } else {
        const Part_Actions whole = Planned_Part(d, da, profiles[d], t, dt, room);
        Append_All(whole, lists[d]);
        da.Sr = whole.Residue;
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
