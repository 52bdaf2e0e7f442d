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
  // A second action in the same slot: the creep or pause that spends the ticks a ramp
  // cannot use.
  std::optional<Action> Then;
};

void Append_Slow_Continue(Drive_Data& da, Action& a, Planned& p, Natural c_end, Motor::Value ve) {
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

void Append_Continue(Drive_Data& da, Action& a, Planned& p, Natural c_end, Motor::Value ve) {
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
  } else {
    a.C = Checked_Natural(p.T / a.S);
    a.N = Checked_Natural(p.T - std::int64_t{a.C} * a.S);
  }
  da.V = ve;
  da.C = ve == 0.0 ? Infinite : c_end;
}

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
};

Simulated Simulate(const Action& a, Natural c0, Natural cmin, std::int64_t t) {
  try {
    std::int64_t c = a.C;
    std::int64_t n = a.N;
    std::int64_t rest = 0;
    Simulated result{0, a.C, 0, false};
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
      result = {result.Te + gap, ran_out ? Infinite : Checked_Natural(c), static_cast<Natural>(step), false};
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
  return result.C == Infinite ? left > 0 : left >= result.C;
}

// The ramp position derived from the speeds makes a ramp whose periods, held to whole
// ticks, run a little longer than the speeds they stand for, and a ramp that starts from
// the whole-tick period a cruise ended with cannot make up the fraction of a tick it lost:
// its steps would not all fit into the action, and the steps left out would pile up over a
// slew. So when they do not fit, the ramp position nearest to the planned one with which
// they all fit is chosen by bisection (the replay is monotonic in it): a lower one, steeper,
// for an acceleration, as long as it stays above the fastest period, a higher one, gentler,
// for a deceleration. A deceleration that cannot fit them even at its gentlest becomes a
// gentle acceleration: the drive has steps to make up before it slows down. When nothing
// fits them all, the ramp that makes the most steps is taken.
//
// The other way round, a ramp whose steps all fit with time to spare is made to last its
// slot: the gentlest acceleration, or the steepest deceleration, with which they still all
// fit. An acceleration with time to spare even at its gentlest (the drive's present period
// is already too fast for the steps) becomes a deceleration; the steepest deceleration runs
// out at its last step, and the drive stands for the rest of the slot. A ramp from rest
// starts at the longest period with which its steps still all fit.
struct Ramp_Fit {
  Natural N;
  Simulated Result;
};

std::optional<Ramp_Fit> Fit(Action& a, Natural c0, Natural cmin, std::int64_t t, std::int64_t low, std::int64_t high,
                            Ramp_Fit& most) {
  const bool accelerate = a.K == Acceleration_Kind::Accelerate;
  std::optional<Ramp_Fit> found;
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    a.N = static_cast<Natural>(middle);
    const Simulated trial = Simulate(a, c0, cmin, t);
    if (trial.S == a.S) {
      found = Ramp_Fit{a.N, trial};
    }
    if (trial.S > most.Result.S) {
      most = {a.N, trial};
    }
    // Toward the planned position after a fit; gentler when too steep; steeper when out of time.
    const bool gentler = trial.S == a.S || trial.At_Cmin;
    (accelerate == gentler ? low : high) = middle;
  }
  return found;
}

// Whether all the steps of A fit into T ticks; Trial is its replay.
bool All_Fit(const Action& a, Natural c0, Natural cmin, std::int64_t t, Simulated& trial) {
  trial = Simulate(a, c0, cmin, t);
  return trial.S == a.S && !trial.At_Cmin;
}

// The value of a field of A (its ramp position or its period) nearest to Beyond with which
// all its steps still fit, from Fitting on (the ramp Best); with Beyond they do not.
Simulated Bisected(Action& a, Natural& field, Natural c0, Natural cmin, std::int64_t t, std::int64_t fitting,
                   std::int64_t beyond, Simulated best) {
  Simulated trial{};
  while (std::llabs(beyond - fitting) > 1) {
    field = static_cast<Natural>(fitting + (beyond - fitting) / 2);
    if (All_Fit(a, c0, cmin, t, trial)) {
      fitting = field;
      best = trial;
    } else {
      beyond = field;
    }
  }
  field = static_cast<Natural>(fitting);
  return best;
}

Simulated Lengthened(Action& a, Natural c0, Natural cmin, std::int64_t t, const Simulated& planned) {
  Simulated trial{};
  std::int64_t fitting = a.N;
  Simulated fit = planned;
  if (a.K == Acceleration_Kind::Accelerate) {
    a.N = Maximum_N;
    if (!All_Fit(a, c0, cmin, t, trial)) {
      return Bisected(a, a.N, c0, cmin, t, fitting, Maximum_N, planned);
    }
    const Simulated gentlest = trial;
    if (!Leaves_Time(gentlest, t)) {
      return gentlest;
    }
    a.K = Acceleration_Kind::Decelerate;
    if (!All_Fit(a, c0, cmin, t, trial)) {
      a.K = Acceleration_Kind::Accelerate;
      return gentlest;
    }
    fitting = Maximum_N;
    fit = trial;
  }
  // A deceleration: its ramp position may not run out before its steps do.
  const Natural steepest = a.S;
  a.N = steepest;
  if (All_Fit(a, c0, cmin, t, trial)) {
    return trial;
  }
  return Bisected(a, a.N, c0, cmin, t, fitting, steepest, fit);
}

Simulated Started_Slower(Action& a, Natural c0, Natural cmin, std::int64_t t, const Simulated& planned) {
  Simulated trial{};
  const Natural fitting = a.C;
  a.C = Checked_Natural(t);
  if (All_Fit(a, c0, cmin, t, trial)) {
    return trial;
  }
  return Bisected(a, a.C, c0, cmin, t, fitting, t, planned);
}

Simulated Fitted(Action& a, Natural c0, Natural cmin, std::int64_t t, bool from_rest) {
  const Simulated planned = Simulate(a, c0, cmin, t);
  if (planned.At_Cmin) {
    return planned;
  }
  if (planned.S == a.S) {
    if (!Leaves_Time(planned, t)) {
      return planned;
    }
    return from_rest ? Started_Slower(a, c0, cmin, t, planned) : Lengthened(a, c0, cmin, t, planned);
  }
  const Natural wanted = a.N;
  const Acceleration_Kind kind = a.K;
  Ramp_Fit most{wanted, planned};
  std::optional<Ramp_Fit> found;
  if (kind == Acceleration_Kind::Accelerate) {
    found = Fit(a, c0, cmin, t, -1, wanted, most);
  } else {
    found = Fit(a, c0, cmin, t, wanted, std::int64_t{Maximum_N} + 1, most);
    if (!found) {
      a.K = Acceleration_Kind::Accelerate;
      a.N = wanted;
      Ramp_Fit most_accelerating{wanted, Simulate(a, c0, cmin, t)};
      found = Fit(a, c0, cmin, t, -1, std::int64_t{Maximum_N} + 1, most_accelerating);
      if (!found && most_accelerating.Result.S > most.Result.S) {
        most = most_accelerating;
      } else if (!found) {
        a.K = kind;
      }
    }
  }
  const Ramp_Fit& chosen = found ? *found : most;
  a.N = chosen.N;
  return chosen.Result;
}

// The ticks a ramp leaves unused beyond one step period are spent in its own slot, never
// carried on. A drive that stands pauses. One that moves creeps on with the steps the ramp
// left out, spread over the ticks but never faster than the ramp ended; only the ticks
// short of one period of that creep are carried into the next action. A ramp that made all
// its steps with time to spare (the next ramp position would not fit them: near the ends
// of a ramp one position moves it by more than a period, and at a few ticks a step one
// tick does) gives its last steps to a creep at its pace through the rest of the slot, each
// a little slower: by no more than a sixty-fourth of a period where there are steps enough.
void Spend_The_Rest(Device::Drive d, Drive_Data& da, Action& a, Planned& p, std::int32_t left_out, std::int64_t left) {
  Action then{0, 0, 0, Acceleration_Kind::Keep_Speed, Step_Direction::Undefined};
  if (da.C == Infinite) {
    then.N = Checked_Natural(left);
    da.V = 0.0;
    p.T = p.T + left;
    p.Then = then;
    return;
  }
  const std::int32_t sign = da.D == Step_Direction::Backward ? -1 : 1;
  then.D = da.D;
  if (left_out > 0) {
    const std::int64_t c = std::max<std::int64_t>(left / left_out, da.C);
    const std::int64_t steps = std::min<std::int64_t>(left_out, left / c);
    then.C = Checked_Natural(c);
    then.S = Checked_Natural(steps);
    then.N = Checked_Natural(steps == left_out ? left - c * steps : 0);
    const std::int64_t used = c * steps + then.N;
    da.Tr = Checked_32(left - used);
    p.S = p.S + sign * then.S;
    p.T = p.T + used;
  } else if (a.S > 1) {
    const std::int64_t needed = (64 * left + da.C - 1) / da.C;
    const Natural taken = static_cast<Natural>(std::clamp<std::int64_t>(needed, 1, a.S - 1));
    const std::int64_t t = p.T + left;
    a.S = a.S - taken;
    const Simulated kept = Simulate(a, da.Cmax, da.Cmin, t);
    const std::int64_t span = t - kept.Te;
    then.S = taken;
    then.C = Checked_Natural(span / taken);
    then.N = Checked_Natural(span - std::int64_t{then.C} * taken);
    p.T = t;
  } else {
    da.Tr = Checked_32(left);
    return;
  }
  da.C = then.C;
  da.V = sign * V_Of(da.C, d);
  p.Then = then;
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
  const bool from_rest = da.C >= da.Cmax;
  if (from_rest) {
    a.C = C0_Of(t, ve, d);
    a.N = 0;
    if (Trace.Is_Enabled()) {
      Trace.Write("## simulate startup - D.C =>" + Integer_Image::Image_Of(da.C));
    }
  } else {
    da.V = forward ? V_Of(da.C, d) : -V_Of(da.C, d);
    a.N = N_Of(t, da.V, ve, d);
    a.C = da.C;
    if (Trace.Is_Enabled()) {
      Trace.Write("## simulate continuation: D.V =>" + Real_Image::Image_Of(da.V) + "; Ve =>" +
                  Real_Image::Image_Of(ve));
    }
  }
  if (a.K == Acceleration_Kind::Decelerate && a.N < a.S) {
    a.N = a.S;  // the controller's ramp position must not run out before the steps do
  }
  const Natural wanted = a.S;
  const Simulated result = Fitted(a, da.Cmax, da.Cmin, t, from_rest);
  if (result.S == 0) {
    // Not even one step of the ramp fits: the drive creeps through the action instead.
    Append_Slow_Continue(da, a, p, Dt_Of(ve, d), ve);
    return;
  }
  a.S = result.S;
  p.S = forward ? a.S : -a.S;
  da.C = result.C;
  da.Tr = 0;
  p.T = result.Te;
  const double v = da.C == Infinite ? 0.0 : V_Of(da.C, d);
  da.V = forward ? v : -v;
  if (Leaves_Time(result, t)) {
    Spend_The_Rest(d, da, a, p, Checked_32(std::int64_t{wanted} - result.S), t - result.Te);
  } else {
    da.Tr = Checked_32(t - result.Te);
  }
}

// Plans one slot of one axis: s steps wanted within t ticks (plus the carried ticks),
// ending at speed ve: its action, and perhaps a second one that spends what a ramp left.
Planned Append(Device::Drive d, Drive_Data& da, Action& a, std::int32_t s, Natural t, Motor::Value ve) {
  const Natural c_begin = da.C;
  const Natural c_end = Dt_Of(ve, d);
  Planned p{s, std::int64_t{t} + da.Tr, std::nullopt};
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
  if (c_begin >= da.Cmax / 2 && c_end >= da.Cmax / 2) {
    the_case = "## append case 1";
    Append_Slow_Continue(da, a, p, c_end, ve);
  } else if (s == 0) {
    the_case = "## append case 1a";
    Append_Slow_Continue(da, a, p, c_end, ve);
  } else {
    const std::int64_t ck = std::llabs(p.T / s);
    const std::int64_t cd = ck / 64;
    if (ve == da.V) {
      the_case = "## append case 2";
      Append_Continue(da, a, p, c_end, ve);
    } else if (std::llabs(s) == 1 || std::llabs(std::int64_t{c_begin} - c_end) <= cd) {
      the_case = "## append case 3";
      Append_Continue(da, a, p, c_end, ve);
    } else {
      the_case = "## append case 4";
      Append_Simulation(d, da, a, p, ve);
    }
  }
  if (Trace.Is_Enabled()) {
    Trace.Write(the_case);
    if (s != 0) {
      Trace.Write("## Ck:" + Integer_Image::Image_Of(std::llabs(p.T / s)));
      Trace.Write("## Cd:" + Integer_Image::Image_Of(std::llabs(p.T / s) / 64));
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
  return Natural_Of(Freq() * 0.676 * std::sqrt(720.0 / (Spr(d) * std::abs(a))));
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
  return Natural_Of(f * 0.676 * std::sqrt(720.0 * (t / f) / (Spr(d) * std::abs(ve))));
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
    t = t + Delta_Time;
    for (const auto d : Device::Drives) {
      Drive_Data& da = the_data[d];
      if (Trace.Is_Enabled()) {
        Trace.Write("=========================");
        Trace.Write("  Update Parameters");
        Trace.Write("-------------------------");
        Trace.Write("  Sb  => " + Real_Image::Image_Of(profiles[d].Sb));
        Trace.Write("  Vb  =>" + Real_Image::Image_Of(profiles[d].Vb));
        Trace.Write("  Tb  =>" + Integer_Image::Image_Of(da.Tb.count()));
        Trace.Write("  T   =>" + Integer_Image::Image_Of(t.count()));
      }
      const Motor::Get_Result at = Motor::Get(t, da.Tb, profiles[d]);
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
        Trace.Write("  Dt    =>" + Integer_Image::Image_Of(dt));
        Trace.Write("-------------------------");
      }
      Action a{};
      Planned planned;
      try {
        planned = Append(d, da, a, ds, dt, at.V);
      } catch (const Constraint_Error&) {
        // A half-planned action would drive the axis wrongly: nothing of this slice is
        // sent; the controller stops the axis when it runs out of actions.
        Trace.Termination(std::current_exception());
        Trace.Error("slice not sent");
        throw;
      }
      lists[d].Append(a);
      if (planned.Then) {
        lists[d].Append(*planned.Then);
      }
      da.Sr = Checked_32(std::int64_t{planned.S} - ds);
      const std::int32_t residue = std::abs(da.Sr);
      if (residue > 7) {
        Trace.Error("too big Da.Sr:" + Integer_Image::Image_Of(da.Sr));
      } else if (residue > 1) {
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
