// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/mount/executed_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
constexpr Motor::Io::Natural Long_Pause = 1'000'000'000;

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

}  // namespace

void Define(const Drive_Kind& kind) {
  Device::Steps_Per_Revolution steps;
  steps[D1] = kind.Steps;
  steps[D2] = kind.Steps;
  Motor::Values epsilon;
  Motor::Io::Define(kind.Frequency, steps, {kind.Vm, kind.Am, D1}, {kind.Vm, kind.Am, D2}, epsilon);
}

Leg Leg_Of(const Move& move, double am) {
  const double sign = move.Distance < 0.0 ? -1.0 : 1.0;
  const double v = std::min(move.Speed, std::sqrt(std::abs(move.Distance) * am));
  return {sign * v, 0.0, (std::abs(move.Distance) - v * v / am) / v, move.Rest};
}

std::vector<Motor::Update_Profile> Slices_Of(const std::vector<Leg>& legs, double am, double* end) {
  std::vector<Motor::Update_Profile> result;
  Time::Ut t{};
  double s = 50.0;
  double vb = 0.0;
  for (const Leg& leg : legs) {
    Motor::Profile m = Profile_Of(leg, vb, leg.A > 0.0 ? leg.A : am, t, s);
    while (t < m.Te) {
      Motor::Set_Slice(t, t + Half_Second);
      Motor::Profile slice;
      Motor::Split(m, slice);
      Motor::Update_Profile profile;
      profile[D1] = {10.0, 0.0, 0.0, 0.0, 10.0, 0.0, {}, {}, {}};
      profile[D2] = Motor::Delta_Of(slice);
      result.push_back(profile);
      t += Half_Second;
    }
    // The next leg starts where this one stands at the slice boundary.
    s = m.Sb;
    vb = m.Vb;
  }
  if (end != nullptr) {
    *end = s;
  }
  return result;
}

Execution Executed(const std::vector<Motor::Update_Profile>& slices) {
  Execution result;
  Simulation::Controller model = Started_Model();
  // The actions of the axis, counted: the ring's index goes round every 256.
  std::int64_t action = 0;
  model.Observe_Steps([&](Device::Drive d, std::int64_t at, Motor::Io::Step_Direction direction) {
    if (d == D2) {
      const std::uint8_t index = model.Axis(D2).Get_Index;
      action += static_cast<std::uint8_t>(index - static_cast<std::uint8_t>(action));
      result.Steps.push_back({at, direction == Motor::Io::Step_Direction::Forward ? 1 : -1, action});
    }
  });
  const std::int64_t half = model.Half_Second();
  const auto run_to = [&](std::int64_t tick, std::size_t slice) {
    try {
      while (model.The_Time() <= tick) {
        model.Advance();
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
  std::int32_t carried_in = 0;
  for (std::size_t slice = 0; slice < slices.size(); ++slice) {
    Action_List m1;
    Action_List m2;
    Motor::Io::Plan(slices[slice], m1, m2);
    const Motor::Io::Drive_Data& da = Motor::Io::Data_Of(D2);
    result.Slices.push_back({m2, carried_in, da.Tr, da.C, da.Sr});
    carried_in = da.Tr;
    // Queued at the tick half a second before the slice begins, as the mount drive sends
    // it; the model runs on to the next tick.
    for (const Action& a : m2) {
      model.Update(D2, a);
    }
    for (int n = 0; n < Motor::Io::Actions_Per_Update; ++n) {
      model.Update(D1, Pause_Of(static_cast<Natural>(Motor::Io::Freq() / Motor::Io::Actions_Per_Second)));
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
  result.Position = model.Step_Data().Positions.M2;
  // The slots end on the layer's time line, which begins where the controller's first slice
  // does, half a second after the synchronisation, at the tick nearest to each 1/16 s; a step
  // made at a slot's end is the next slot's.
  const std::int64_t frequency = Motor::Io::Freq();
  const std::int32_t origin = Motor::Io::N_Of(slices.front()[D2].Sb, D2);
  std::size_t made = 0;
  std::int32_t executed = 0;
  Time::Ut t{};
  for (std::size_t slice = 0; slice < slices.size(); ++slice) {
    Motor::Delta_Profile profile = slices[slice][D2];
    Time::Ut t_begin = t;
    for (int n = 1; n <= Motor::Io::Actions_Per_Update; ++n) {
      t += Time::Ut{62'500'000};
      const Motor::Get_Result at = Motor::Get(t, t_begin, profile);
      t_begin = at.T_Begin;
      const auto slots = static_cast<std::int64_t>(slice * Motor::Io::Actions_Per_Update + n);
      const std::int64_t end =
          half + (frequency * slots + Motor::Io::Actions_Per_Second / 2) / Motor::Io::Actions_Per_Second;
      while (made < result.Steps.size() && result.Steps[made].At < end) {
        executed += result.Steps[made++].Direction;
      }
      result.Lags.push_back({slice, n, Motor::Io::N_Of(at.S, D2) - origin, executed});
    }
  }
  return result;
}

std::int64_t Ticks_Of(const Action_List& list) {
  Simulation::Controller model = Started_Model();
  for (const Action& a : list) {
    model.Update(D2, a);
  }
  model.Update(D1, Pause_Of(Long_Pause));
  model.Update(D2, Pause_Of(Long_Pause));
  const auto begun = static_cast<std::uint8_t>(list.Count() + 1);
  while (model.Axis(D2).Get_Index != begun && model.The_Time() < 60 * std::int64_t{Motor::Io::Freq()}) {
    model.Advance();
  }
  if (model.Has_Error()) {
    return -1;
  }
  return model.Axis(D2).Next_Step - Long_Pause - model.Half_Second();
}

namespace {

// Steps per tick of a speed in degrees/s, and back.
double Steps_Per_Tick(double speed, const Drive_Kind& kind) { return speed * kind.Steps / 360.0 / kind.Frequency; }
double Degrees_Per_Second(double steps_per_tick, const Drive_Kind& kind) {
  return steps_per_tick * kind.Frequency * 360.0 / kind.Steps;
}

// The end of the run of steps in one direction that begins at Begin.
std::size_t Run_End(const std::vector<Step>& steps, std::size_t begin) {
  std::size_t end = begin + 1;
  while (end < steps.size() && steps[end].Direction == steps[begin].Direction) {
    ++end;
  }
  return end;
}

}  // namespace

double Creep_Speed_Of(const Drive_Kind& kind) { return Degrees_Per_Second(2.0 / Motor::Io::C0(D2), kind); }

double Stop_Speed_Bound_Of(const Drive_Kind& kind) {
  // AVR446: a drive at the creep speed v has come n = v**2 / (2 alpha a) steps from rest; one
  // step before, its period was shorter by the recurrence's 2 c / (4 n - 1).
  const double creep = Creep_Speed_Of(kind);
  const double n = creep * creep / (2.0 * (360.0 / kind.Steps) * kind.Am);
  return creep * (1.0 + 2.0 / (4.0 * n - 1.0));
}

std::int64_t First_Gap_Of(const Action& a) {
  const std::int64_t c = a.C;
  const std::int64_t n = std::int64_t{a.N} + 1;
  switch (a.K) {
    case Motor::Io::Acceleration_Kind::Accelerate:
      return c - 2 * c / (4 * n + 1);
    case Motor::Io::Acceleration_Kind::Decelerate:
      if (a.S == 1 && n <= 2) {
        return Motor::Io::C0(D2);  // the ramp runs out at once: a start period
      }
      return c + (2 * c + 4 * n - 2) / (4 * n - 1);
    case Motor::Io::Acceleration_Kind::Keep_Speed:
      break;
  }
  return c;
}

Acceleration Worst_Acceleration_Of(const std::vector<Step>& steps, const Drive_Kind& kind, Measure measure) {
  const double window = std::max<double>(kind.Frequency / 100.0, Motor::Io::C0(D2));
  const double creep = 2.0 / Motor::Io::C0(D2);
  const double am = Steps_Per_Tick(kind.Am, kind) / kind.Frequency;  // steps per tick**2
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
      // Only where the windows span an action's boundary: the recurrence of one action keeps its
      // remainder from step to step, the next one starts its own.
      const bool across = steps[i].Action != steps[k].Action;
      const double a_tick = measure == Measure::Beyond_A_Tick && across ? faster * faster / between : 0.0;
      const double ratio = (std::abs(second - first) / between - a_tick) / am;
      if (ratio > worst.Ratio) {
        worst = {ratio, steps[i].At, Degrees_Per_Second(faster, kind)};
      }
    }
    begin = end;
  }
  return worst;
}

Standstill Fastest_Stop_Of(const std::vector<Step>& steps, const Drive_Kind& kind) {
  const std::int64_t c0 = Motor::Io::C0(D2);
  // The period that ends at step I (none before the first step).
  const auto period = [&steps](std::size_t i) -> std::int64_t {
    return i == 0 || i >= steps.size() ? 0 : steps[i].At - steps[i - 1].At;
  };
  Standstill fastest;
  const auto beside = [&](std::size_t i) {
    const std::int64_t p = period(i);
    if (p > 0 && Degrees_Per_Second(1.0 / static_cast<double>(p), kind) > fastest.Speed) {
      fastest = {Degrees_Per_Second(1.0 / static_cast<double>(p), kind), steps[i - 1].At};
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

void Expect_Holds(const Execution& run, const Drive_Kind& kind, const Bounds& bounds, double end) {
  ASSERT_FALSE(run.Refused) << "refused in slice " << run.Refused.value_or(0) << ": " << run.Refusal;
  EXPECT_FALSE(run.Dry) << "ran dry by slice " << run.Dry.value_or(0);
  for (std::size_t slice = 0; slice < run.Slices.size(); ++slice) {
    const Slice& s = run.Slices[slice];
    const auto index = static_cast<std::int64_t>(slice);
    const std::int64_t ticks = Ticks_Of_Slices(kind, index + 1) - Ticks_Of_Slices(kind, index);
    EXPECT_EQ(Ticks_Of(s.Actions), ticks + s.Carried_In - s.Carried_Out) << "slice " << slice;
    EXPECT_GE(s.Carried_Out, 0) << "slice " << slice;
    if (s.Period == Motor::Io::Infinite) {
      EXPECT_EQ(s.Carried_Out, 0) << "slice " << slice << ": the axis stands";
    } else {
      EXPECT_LT(s.Carried_Out, s.Period) << "slice " << slice << ": ticks carried beyond a step period";
    }
  }
  for (const Lag& lag : run.Lags) {
    EXPECT_LE(std::abs(lag.Behind()), bounds.Lag) << "slice " << lag.Slice << ", slot " << lag.Slot;
  }
  const Acceleration worst = Worst_Acceleration_Of(run.Steps, kind, Measure::Beyond_A_Tick);
  EXPECT_LE(worst.Ratio, bounds.Acceleration) << "at tick " << worst.At << ", " << worst.Speed << " degrees/s";
  const Standstill stop = Fastest_Stop_Of(run.Steps, kind);
  EXPECT_LE(stop.Speed, Stop_Speed_Bound_Of(kind)) << "at tick " << stop.At;
  EXPECT_EQ(run.Position, Motor::Io::N_Of(end, D2) - Motor::Io::N_Of(50.0, D2));
}

}  // namespace Executed
