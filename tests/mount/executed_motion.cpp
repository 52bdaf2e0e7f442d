// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/mount/executed_motion.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "foundation/exceptions.h"
#include "mount/motor.h"
#include "mount/motor_io_protocol_simulation.h"
#include "mount/motor_seams.h"

namespace Executed {

namespace {

using Device::D1;
using Device::D2;
using Motor::Io::Action;
using Motor::Io::Action_List;
namespace Simulation = Motor::Io::Protocol::Simulation;

constexpr Time::Ut Half_Second{500'000'000};
constexpr Natural Long_Pause = 1'000'000'000;

Action Pause_Of(Natural ticks) {
  return {ticks, 0, 0, Motor::Io::Acceleration_Kind::Keep_Speed, Motor::Io::Step_Direction::Undefined};
}

Simulation::Controller Started_Model() {
  Simulation::Controller model{Motor::Io::Freq()};
  model.Set_Initial_Count(Motor::Io::C0(D1), Motor::Io::C0(D2));
  model.Set_Positions({0, 0});
  model.Synchronize();
  return model;
}

Time::Ut Nanoseconds_Of(double seconds) { return Time::Ut{std::llround(seconds * 1e9)}; }

// The profile of a leg that starts at T (the start of a slice) from S at speed Vb.
Motor::Profile Profile_Of(const Leg& leg, double vb, double am, Time::Ut t, double s) {
  const double up = std::abs(leg.V - vb) / am;
  const double down = std::abs(leg.V - leg.Ve) / am;
  Motor::Profile m;
  m.Sb = s;
  m.Vb = vb;
  m.V = leg.V;
  m.Ve = leg.Ve;
  m.Tb = t;
  m.Tm = m.Tb + Nanoseconds_Of(up);
  m.Td = m.Tm + Nanoseconds_Of(leg.Cruise);
  m.Tf = m.Td + Nanoseconds_Of(down);
  // The hold lasts to the end of a slice, so that the next leg starts at a slice's start
  // from the speed this one holds.
  const Time::Ut held = m.Tf + Nanoseconds_Of(leg.Hold) - m.Tb;
  m.Te = m.Tb + (held + Half_Second - Time::Ut{1}) / Half_Second.count() * Half_Second.count();
  // One acceleration for both ramps: the first ramps from Vb by A, the second to Ve by -A.
  const double toward = up > 0.0 ? leg.V - vb : leg.Ve - leg.V;
  m.A = (up > 0.0 ? 1.0 : -1.0) * (toward < 0.0 ? -am : am);
  const auto seconds = [](Time::Ut from, Time::Ut to) { return std::chrono::duration<double>(to - from).count(); };
  m.Se = s + seconds(m.Tb, m.Tm) * (vb + leg.V) / 2.0 + seconds(m.Tm, m.Td) * leg.V +
         seconds(m.Td, m.Tf) * (leg.V + leg.Ve) / 2.0 + seconds(m.Tf, m.Te) * leg.Ve;
  return m;
}

// Steps per tick of a speed in degrees/s, and back.
double Steps_Per_Tick(double speed, const Drive_Kind& kind, Device::Drive d) {
  return speed * kind[d].Steps / 360.0 / kind.Frequency;
}
double Degrees_Per_Second(double steps_per_tick, const Drive_Kind& kind, Device::Drive d) {
  return steps_per_tick * kind.Frequency * 360.0 / kind[d].Steps;
}

// The end of the run of steps in one direction that begins at Begin.
std::size_t Run_End(const std::vector<Step>& steps, std::size_t begin) {
  std::size_t end = begin + 1;
  while (end < steps.size() && steps[end].Direction == steps[begin].Direction) {
    ++end;
  }
  return end;
}

const char* Name_Of(Device::Drive d) { return d == D1 ? "D1" : "D2"; }

}  // namespace

void Define(const Drive_Kind& kind) {
  Device::Steps_Per_Revolution steps;
  steps[D1] = kind[D1].Steps;
  steps[D2] = kind[D2].Steps;
  Motor::Values epsilon;
  Motor::Io::Define(kind.Frequency, steps, {kind[D1].Vm, kind[D1].Am, D1}, {kind[D2].Vm, kind[D2].Am, D2}, epsilon);
}

double Draws::Log(double low, double high) { return low * std::pow(high / low, Unit()); }

int Draws::Whole(int low, int high) { return std::min(high, low + static_cast<int>(Unit() * (high - low + 1))); }

Drive_Kind Drive_Of(Draws& draws) {
  Drive_Kind kind;
  kind.Frequency = static_cast<Natural>(std::lround(draws.Log(1e6, 20e6)));
  for (const auto d : Device::Drives) {
    kind.Axes[d].Steps = static_cast<std::int32_t>(std::lround(draws.Log(20'000, 10'000'000)));
    kind.Axes[d].Vm = draws.Log(0.5, 10.0);
    kind.Axes[d].Am = draws.Log(0.2, 10.0);
  }
  return kind;
}

std::vector<Leg> Legs_Of(Draws& draws, const Axis_Kind& axis) {
  constexpr double Sidereal_Rate = 360.0 / 86164.0905;   // degrees/s
  constexpr double Longest_Chain = 90.0;                 // seconds
  const double most = Chain_Steps * 360.0 / axis.Steps;  // degrees
  std::vector<Leg> legs;
  double speed = 0.0;  // the speed the last leg ends with
  double seconds = 0.0;
  double moved = 0.0;  // degrees
  const int count = draws.Whole(1, 5);
  for (int index = 0; index < count && seconds < Longest_Chain; ++index) {
    const int roll = draws.Whole(0, 9);
    const double sign = draws.Coin() ? -1.0 : 1.0;
    Leg leg{};
    if (roll < 2) {
      const double rate = roll == 0 ? sign * Sidereal_Rate : sign * draws.Log(0.0001, 0.5 * axis.Vm);
      leg = {rate, rate, 0.0, draws.Log(0.5, 3.0)};
    } else {
      const double v = roll < 4 && speed != 0.0 ? -std::copysign(draws.Log(0.0005, axis.Vm), speed)
                                                : sign * draws.Log(0.0005, axis.Vm);
      const int end = draws.Whole(0, 9);
      const double ve = end < 6   ? 0.0
                        : end < 8 ? std::copysign(Sidereal_Rate, v)
                                  : std::copysign(draws.Log(0.0001, std::abs(v)), v);
      const double cruise = draws.Coin() ? 0.0 : draws.Log(0.001, 3.0);
      // A profile ramps from its start speed beyond the cruise speed and back, or straight.
      leg = {(v - speed) * (v - ve) < 0.0 ? speed : v, ve, cruise, 2.0 * draws.Unit()};
      if (draws.Coin()) {
        leg.A = axis.Am * draws.Log(0.05, 1.0);
        // No gentler than the chain's time left allows: at a twentieth of the acceleration a
        // ramp to the top speed and back would take up to 2,000 s, millions of steps.
        const double ramps = std::abs(leg.V - speed) + std::abs(leg.V - leg.Ve);
        const double left = Longest_Chain - seconds - leg.Cruise - leg.Hold - 0.5;
        if (ramps > leg.A * left) {
          leg.A = left > 0.0 && ramps < axis.Am * left ? ramps / left : 0.0;
        }
      }
    }
    // No further than the chain's steps allow, with the stop after it: slower where it would go
    // further (its start speed kept where it cruises at it), and not at all where even that would.
    const auto fits = [&](const Leg& l) {
      return moved + Travel_Of(l, speed, axis.Am) + Travel_Of({0.0, 0.0, 0.0, 0.0}, l.Ve, axis.Am) <= most;
    };
    const Leg drawn = leg;
    for (double k = 0.7; !fits(leg) && k > 0.001; k *= 0.7) {
      leg.Ve = drawn.Ve * k;
      leg.V = drawn.V == speed ? speed : drawn.V * k;
      if ((leg.V - speed) * (leg.V - leg.Ve) < 0.0) {
        leg.V = speed;  // a ramp beyond both speeds, or straight
      }
    }
    if (!fits(leg)) {
      break;
    }
    moved += Travel_Of(leg, speed, axis.Am);
    const double am = leg.A > 0.0 ? leg.A : axis.Am;
    seconds += (std::abs(leg.V - speed) + std::abs(leg.V - leg.Ve)) / am + leg.Cruise + leg.Hold + 0.5;
    legs.push_back(leg);
    speed = leg.Ve;
  }
  legs.push_back({0.0, 0.0, 0.0, 1.0});
  return legs;
}

double Travel_Of(const Leg& leg, double from, double am) {
  const double a = leg.A > 0.0 ? leg.A : am;
  const double v = std::abs(leg.V);
  const double ve = std::abs(leg.Ve);
  return std::abs(leg.V - from) / a * (v + std::abs(from)) / 2.0 + v * leg.Cruise +
         std::abs(leg.V - leg.Ve) / a * (v + ve) / 2.0 + ve * (leg.Hold + 0.5);
}

Leg Leg_Of(const Move& move, double am) {
  const double sign = move.Distance < 0.0 ? -1.0 : 1.0;
  const double v = std::min(move.Speed, std::sqrt(std::abs(move.Distance) * am));
  return {sign * v, 0.0, (std::abs(move.Distance) - v * v / am) / v, move.Rest};
}

std::vector<Motor::Update_Profile> Slices_Of(const Chains& legs, const Drive_Kind& kind,
                                             Device::Per_Drive<double>* ends) {
  std::vector<Motor::Update_Profile> result;
  // Each axis: the leg it is in, its profile, where it stands and how fast at the leg's start.
  struct Axis {
    std::size_t next = 0;
    std::optional<Motor::Profile> m;
    double s = 0.0;
    double vb = 0.0;
  };
  Device::Per_Drive<Axis> axes;
  for (const auto d : Device::Drives) {
    axes[d].s = Start_Position[d];
  }
  Time::Ut t{};
  for (;;) {
    bool moving = false;
    for (const auto d : Device::Drives) {
      Axis& axis = axes[d];
      if (axis.m && t >= axis.m->Te) {
        // The next leg starts where this one stands at the slice boundary.
        axis.s = axis.m->Sb;
        axis.vb = axis.m->Vb;
        axis.m.reset();
      }
      while (!axis.m && axis.next < legs[d].size()) {
        const Leg& leg = legs[d][axis.next++];
        axis.m = Profile_Of(leg, axis.vb, leg.A > 0.0 ? leg.A : kind[d].Am, t, axis.s);
        if (axis.m->Te <= t) {
          // A leg that neither ramps nor cruises nor holds takes no time.
          axis.m.reset();
        }
      }
      moving = moving || axis.m.has_value();
    }
    if (!moving) {
      break;
    }
    Motor::Update_Profile profile;
    for (const auto d : Device::Drives) {
      Axis& axis = axes[d];
      if (axis.m) {
        Motor::Set_Slice(t, t + Half_Second);
        Motor::Profile slice;
        Motor::Split(*axis.m, slice);
        profile[d] = Motor::Delta_Of(slice);
      } else {
        profile[d] = {axis.s, 0.0, 0.0, 0.0, axis.s, 0.0, {}, {}, {}};
      }
    }
    result.push_back(profile);
    t += Half_Second;
  }
  if (ends != nullptr) {
    for (const auto d : Device::Drives) {
      (*ends)[d] = axes[d].s;
    }
  }
  return result;
}

std::vector<Motor::Update_Profile> Slices_Of(const std::vector<Leg>& legs, double am, double* end) {
  Chains chains;
  chains[D2] = legs;
  Drive_Kind kind;
  kind.Axes[D1].Am = am;
  kind.Axes[D2].Am = am;
  Device::Per_Drive<double> ends;
  std::vector<Motor::Update_Profile> result = Slices_Of(chains, kind, &ends);
  if (end != nullptr) {
    *end = ends[D2];
  }
  return result;
}

Execution Executed(const std::vector<Motor::Update_Profile>& slices) {
  Execution result;
  Simulation::Controller model = Started_Model();
  // The actions of each axis, counted: the ring's index goes round every 256, so the count
  // follows it at every clock step (a drive that stands through many slices passes more than
  // 256 pauses between two steps) as well as at each step.
  Device::Per_Drive<std::int64_t> action{};
  const auto count = [&](Device::Drive d) {
    const std::uint8_t index = model.Axis(d).Get_Index;
    action[d] += static_cast<std::uint8_t>(index - static_cast<std::uint8_t>(action[d]));
  };
  model.Observe_Steps([&](Device::Drive d, std::int64_t at, Motor::Io::Step_Direction direction) {
    count(d);
    result.Axes[d].Steps.push_back({at, direction == Motor::Io::Step_Direction::Forward ? 1 : -1, action[d]});
  });
  const std::int64_t half = model.Half_Second();
  const auto run_to = [&](std::int64_t tick, std::size_t slice) {
    try {
      while (model.The_Time() <= tick) {
        model.Advance();
        for (const auto d : Device::Drives) {
          count(d);
        }
      }
    } catch (const Constraint_Error& error) {
      // The controller cannot execute what it was given (its registers, its ramp position).
      if (!result.Refused) {
        result.Refused = slice;
        result.Refusal = error.what();
      }
      return false;
    }
    if (model.Has_Error() && !result.Dry && !result.Refused) {
      if (model.Last_Error() == std::string("no actions received")) {
        result.Dry = slice;
      } else {
        result.Refused = slice;
        result.Refusal = model.Last_Error();
      }
    }
    return true;
  };
  Device::Per_Drive<std::int32_t> carried_in{};
  Device::Per_Drive<std::int64_t> queued{};
  for (std::size_t slice = 0; slice < slices.size(); ++slice) {
    Device::Per_Drive<Action_List> lists;
    Motor::Io::Planner::Plan(slices[slice], lists[D1], lists[D2]);
    for (const auto d : Device::Drives) {
      const Motor::Io::Planner::Drive_Data& da = Motor::Io::Planner::Data_Of(d);
      result.Axes[d].Slices.push_back({lists[d], carried_in[d], da.Tr, da.C, da.Sr, queued[d]});
      carried_in[d] = da.Tr;
      queued[d] += lists[d].Count();
    }
    // Queued at the tick half a second before the slice begins, as the mount drive sends
    // it; the model runs on to the next tick.
    for (const auto d : Device::Drives) {
      for (const Action& a : lists[d]) {
        model.Update(d, a);
      }
    }
    if (!run_to(static_cast<std::int64_t>(slice + 1) * half, slice)) {
      return result;
    }
  }
  model.Update(D1, Pause_Of(Long_Pause));
  model.Update(D2, Pause_Of(Long_Pause));
  if (!run_to(model.The_Time() + 2 * half, slices.size())) {
    return result;
  }
  // The slots end on the layer's time line, which begins where the controller's first slice
  // does, half a second after the synchronisation, at the tick nearest to each 1/16 s; a step
  // made at a slot's end is the next slot's.
  const std::int64_t frequency = Motor::Io::Freq();
  for (const auto d : Device::Drives) {
    Axis_Run& axis = result.Axes[d];
    axis.Position = model.Step_Data().Positions.M1;
    if (d == D2) {
      axis.Position = model.Step_Data().Positions.M2;
    }
    const std::int32_t origin = Motor::Io::N_Of(slices.front()[d].Sb, d);
    std::size_t made = 0;
    std::int32_t executed = 0;
    Time::Ut t{};
    for (std::size_t slice = 0; slice < slices.size(); ++slice) {
      Motor::Delta_Profile profile = slices[slice][d];
      Time::Ut t_begin = t;
      for (int n = 1; n <= Motor::Io::Actions_Per_Update; ++n) {
        t += Time::Ut{62'500'000};
        const Motor::Get_Result at = Motor::Get(t, t_begin, profile);
        t_begin = at.T_Begin;
        const auto slots = static_cast<std::int64_t>(slice * Motor::Io::Actions_Per_Update + n);
        const std::int64_t end =
            half + (frequency * slots + Motor::Io::Actions_Per_Second / 2) / Motor::Io::Actions_Per_Second;
        while (made < axis.Steps.size() && axis.Steps[made].At < end) {
          executed += axis.Steps[made++].Direction;
        }
        axis.Lags.push_back(
            {slice, n, Motor::Io::N_Of(at.S, d) - origin, executed, at.V * Motor::Io::Nspr_Of(d) / 360.0});
      }
    }
  }
  return result;
}

std::int64_t Ticks_Of(const Action_List& list, Device::Drive d) {
  Simulation::Controller model = Started_Model();
  for (const Action& a : list) {
    model.Update(d, a);
  }
  model.Update(D1, Pause_Of(Long_Pause));
  model.Update(D2, Pause_Of(Long_Pause));
  const auto begun = static_cast<std::uint8_t>(list.Count() + 1);
  try {
    while (model.Axis(d).Get_Index != begun && model.The_Time() < 60 * std::int64_t{Motor::Io::Freq()}) {
      model.Advance();
    }
  } catch (const Constraint_Error&) {
    return -1;
  }
  if (model.Has_Error()) {
    return -1;
  }
  return model.Axis(d).Next_Step - Long_Pause - model.Half_Second();
}

double Creep_Speed_Of(const Drive_Kind& kind, Device::Drive d) {
  return Degrees_Per_Second(2.0 / Motor::Io::C0(d), kind, d);
}

double Stop_Speed_Bound_Of(const Drive_Kind& kind, Device::Drive d) {
  // AVR446: a drive at the creep speed v has come n = v**2 / (2 alpha a) steps from rest; one
  // step before, its period was shorter by the recurrence's 2 c / (4 n - 1).
  const double creep = Creep_Speed_Of(kind, d);
  const double n = creep * creep / (2.0 * (360.0 / kind[d].Steps) * kind[d].Am);
  return creep * (1.0 + 2.0 / (4.0 * n - 1.0));
}

std::int64_t First_Gap_Of(const Action& a, Device::Drive d) {
  const std::int64_t c = a.C;
  const std::int64_t n = std::int64_t{a.N} + 1;
  switch (a.K) {
    case Motor::Io::Acceleration_Kind::Accelerate:
      return c - 2 * c / (4 * n + 1);
    case Motor::Io::Acceleration_Kind::Decelerate:
      if (a.S == 1 && n <= 2) {
        return Motor::Io::C0(d);  // the ramp runs out at once: a start period
      }
      return c + (2 * c + 4 * n - 2) / (4 * n - 1);
    case Motor::Io::Acceleration_Kind::Keep_Speed:
      break;
  }
  return c;
}

Acceleration Worst_Acceleration_Of(const std::vector<Step>& steps, const Drive_Kind& kind, Device::Drive d,
                                   Measure measure) {
  const double window = std::max<double>(kind.Frequency / 100.0, Motor::Io::C0(d));
  const double creep = 2.0 / Motor::Io::C0(d);
  const double am = Steps_Per_Tick(kind[d].Am, kind, d) / kind.Frequency;  // steps per tick**2
  Acceleration worst;
  for (std::size_t begin = 0; begin < steps.size();) {
    const std::size_t end = Run_End(steps, begin);
    std::size_t j = begin;
    std::size_t k = begin;
    for (std::size_t i = begin; i < end; ++i) {
      j = std::max(j, i + 1);
      while (j < end && steps[j].At - steps[i].At < window) {
        ++j;
      }
      k = std::max(k, j + 1);
      while (k < end && steps[k].At - steps[j].At < window) {
        ++k;
      }
      if (k >= end) {
        break;
      }
      // Mean speeds in steps per tick; the time between the windows' middles.
      const double first = static_cast<double>(j - i) / static_cast<double>(steps[j].At - steps[i].At);
      const double second = static_cast<double>(k - j) / static_cast<double>(steps[k].At - steps[j].At);
      if (first <= creep || second <= creep) {
        continue;
      }
      const double between = static_cast<double>(steps[k].At - steps[i].At) / 2.0;
      const double faster = std::max(first, second);
      // A period of 1 / v ticks a step changed by a tick changes the speed by v**2.
      const double a_tick = measure == Measure::Beyond_A_Tick ? faster * faster / between : 0.0;
      const double ratio = (std::abs(second - first) / between - a_tick) / am;
      if (ratio > worst.Ratio) {
        worst = {ratio, steps[i].At, Degrees_Per_Second(faster, kind, d)};
      }
    }
    begin = end;
  }
  return worst;
}

Standstill Fastest_Stop_Of(const std::vector<Step>& steps, const Drive_Kind& kind, Device::Drive d) {
  const std::int64_t c0 = Motor::Io::C0(d);
  // The period that ends at step I (none before the first step).
  const auto period = [&steps](std::size_t i) -> std::int64_t {
    return i == 0 || i >= steps.size() ? 0 : steps[i].At - steps[i - 1].At;
  };
  Standstill fastest;
  const auto beside = [&](std::size_t i) {
    const std::int64_t p = period(i);
    if (p > 0 && Degrees_Per_Second(1.0 / static_cast<double>(p), kind, d) > fastest.Speed) {
      fastest = {Degrees_Per_Second(1.0 / static_cast<double>(p), kind, d), steps[i - 1].At};
    }
  };
  if (steps.empty()) {
    return fastest;
  }
  beside(1);
  beside(steps.size() - 1);
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (period(i) > c0) {
      beside(i - 1);
      beside(i + 1);
    } else if (steps[i].Direction != steps[i - 1].Direction) {
      beside(i - 1);
      beside(i);
      beside(i + 1);
    }
  }
  return fastest;
}

std::int64_t Ticks_Of_Slices(const Drive_Kind& kind, std::int64_t slices) {
  return (std::int64_t{kind.Frequency} * slices + 1) / 2;
}

std::vector<std::string> Violations_Of(const Execution& run, const Drive_Kind& kind, const Bounds& bounds,
                                       const Device::Per_Drive<double>& ends) {
  std::vector<std::string> result;
  const auto tell = [&result](Device::Drive d, const std::string& what) {
    result.push_back(std::string(Name_Of(d)) + ": " + what);
  };
  if (run.Refused) {
    result.push_back("refused in slice " + std::to_string(*run.Refused) + ": " + run.Refusal);
    return result;
  }
  if (run.Dry) {
    result.push_back("ran dry by slice " + std::to_string(*run.Dry));
  }
  const std::int64_t half = kind.Frequency / 2;  // where the controller's time line begins
  for (const auto d : Device::Drives) {
    const Axis_Run& axis = run.Axes[d];
    std::size_t step = 0;
    for (std::size_t slice = 0; slice < axis.Slices.size(); ++slice) {
      const Slice& s = axis.Slices[slice];
      const auto index = static_cast<std::int64_t>(slice);
      const std::int64_t begin = half + Ticks_Of_Slices(kind, index);
      const std::int64_t end = half + Ticks_Of_Slices(kind, index + 1);
      const std::int64_t ticks = Ticks_Of(s.Actions, d);
      if (ticks != end - begin + s.Carried_In - s.Carried_Out) {
        std::ostringstream what;
        what << "slice " << slice << " lasts " << ticks << " ticks, counted " << end - begin << " + " << s.Carried_In
             << " - " << s.Carried_Out;
        tell(d, what.str());
      }
      const std::int64_t last = s.First_Action + s.Actions.Count();
      while (step < axis.Steps.size() && axis.Steps[step].Action < last) {
        const std::int64_t at = axis.Steps[step].At;
        if (axis.Steps[step].Action >= s.First_Action && (at < begin || at >= end)) {
          std::ostringstream what;
          what << "slice " << slice << " makes a step at tick " << at << ", outside " << begin << " .. " << end;
          tell(d, what.str());
          break;
        }
        ++step;
      }
    }
    const std::int64_t fastest = Motor::Io::Cm(d) - 1;
    for (std::size_t i = 1; i < axis.Steps.size(); ++i) {
      if (axis.Steps[i].Direction == axis.Steps[i - 1].Direction && axis.Steps[i].At - axis.Steps[i - 1].At < fastest) {
        tell(d, "a gap of " + std::to_string(axis.Steps[i].At - axis.Steps[i - 1].At) + " ticks at tick " +
                    std::to_string(axis.Steps[i - 1].At) + ", below the fastest period " + std::to_string(fastest));
        break;
      }
    }
    for (const Lag& lag : axis.Lags) {
      if (std::abs(lag.Behind()) > bounds.Lag_Of(lag.Speed)) {
        tell(d, "lags " + std::to_string(lag.Behind()) + " steps at slice " + std::to_string(lag.Slice) + ", slot " +
                    std::to_string(lag.Slot));
        break;
      }
    }
    const Acceleration worst = Worst_Acceleration_Of(axis.Steps, kind, d, Measure::Beyond_A_Tick);
    if (worst.Ratio > bounds.Acceleration) {
      std::ostringstream what;
      what << "asks " << worst.Ratio << " times the acceleration at tick " << worst.At << ", " << worst.Speed
           << " degrees/s";
      tell(d, what.str());
    }
    const Standstill stop = Fastest_Stop_Of(axis.Steps, kind, d);
    if (stop.Speed > Stop_Speed_Bound_Of(kind, d)) {
      std::ostringstream what;
      what << "stands or turns at " << stop.Speed << " degrees/s at tick " << stop.At << ", above "
           << Stop_Speed_Bound_Of(kind, d);
      tell(d, what.str());
    }
    const std::int32_t arrived = Motor::Io::N_Of(ends[d], d) - Motor::Io::N_Of(Start_Position[d], d);
    if (axis.Position != arrived) {
      tell(d, "ends at step " + std::to_string(axis.Position) + ", not " + std::to_string(arrived));
    }
  }
  return result;
}

std::vector<std::string> Violations_Of(const Execution& run, const Drive_Kind& kind, const Bounds& bounds, double end) {
  Device::Per_Drive<double> ends = Start_Position;
  ends[D2] = end;
  return Violations_Of(run, kind, bounds, ends);
}

}  // namespace Executed
