// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Bringing the mount onto a moving target and holding it there, in half-second slices.
//
// At every tick the planning time moves on by half a second and the target's mount
// positions Pb, Pe and Pn are taken at the start Tb of the next slice, at its end Te and
// half a second later at Tn; in steady tracking only Pn is new. Tracking fits both axes
// to be at Pe with the target's speed (Pn - Pb over one second) at Te.
//
// A goto searches the moment at which the mount can meet the target by fixed-point
// iteration: the arrival time for the target's place and speed at a trial time becomes
// the next trial time until the two agree within 0.1 ms; then the approach is planned
// to meet the target there, moving with it, by the arrival time the drive has just given.
//
// Arrival times are whole half-second slots. Where the unrounded arrival lies near a slot
// boundary and moves earlier as the trial moves later, the search comes back to a slot it
// has tried and would circle for ever (trial 22.0 arrives at 22.5, trial 22.5 at 22.0).
// At the latest slot of such a cycle the mount is in time: its arrival there is an earlier
// slot of the cycle. The search logs the cycle once and goes round it once more, until the
// arrival is that latest slot; the approach is then planned there as for an agreement.
// A search that neither agrees nor comes back to a tried slot ends after 42 rounds.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "mount/telescope_control_task.h"
#include "pointing/alignment.h"
#include "pointing/numerics.h"

namespace Telescope::Control_Task {

namespace {

Task_State& T() { return Task(); }
Drive& Mount() { return The_Drive(); }

constexpr Time::Ut Converged{100'000};  // the trial and the arrival time agree
constexpr int Search_Limit = 42;        // rounds; twice that once in a cycle, to go round it once more
constexpr int Search_Warning = 21;
constexpr Time::Ut Later{3'000'000'000};  // the trial time after an arrival that cannot be found
constexpr int Later_Meetings = 5;         // moments tried, Later apart, after the earliest failed

// The target's speed at T: the position difference over the second around it.
Motor::Speed Speed_At(Time::Ut t) {
  return Motor::Speed_Of(Position_At(t + Half_Second), Position_At(t - Half_Second));
}

// The arrival time when the mount sets out to meet the target at the trial time At.
Time::Ut Arriving_At(Time::Ut at) { return Mount().Arriving_Time(Position_At(at), Speed_At(at)); }

bool Has_Converged(Time::Ut at_time, Time::Ut arriving_time) {
  return arriving_time != Never && std::llabs((at_time - arriving_time).count()) < Converged.count();
}

// The earliest moment at which both axes can be at the target is that of the slower one;
// the other may not be able to use the time it is given there. Moving fast towards the
// target (a goto during a slew), it can neither stop short of the target in time nor pass
// it and come back: that takes longer. A later moment leaves it the time; every later
// trial of the search would converge on the earliest moment again, so these are tried
// directly. The arrival time is then the moment met.
bool Meets_Later(Time::Ut meeting) {
  const auto seconds = [](Time::Ut span) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count());
  };
  for (int count = 1; count <= Later_Meetings; ++count) {
    const Time::Ut later = meeting + count * Later;
    if (Mount().Following(Position_At(later), Speed_At(later), later, Motor::Beyond_Limits::Untold)) {
      Trace.Warning("met " + seconds(count * Later) + " s later");
      T().The_Arriving_Time = later;
      return true;
    }
  }
  Trace.Warning("not met up to " + seconds(Later_Meetings * Later) + " s later either");
  return false;
}

// The meeting moment and the approach to it; false when there is none.
bool Search_Meeting() {
  Time::Ut at_time = T().Te;
  std::vector<Time::Ut> tried;        // the trial times before At_Time
  std::optional<Time::Ut> cycle_end;  // the latest slot of the cycle the search has come into
  T().The_Arriving_Time =
      Mount().Arriving_Time(Position_At(T().Te), Motor::Speed_Of(Position_At(T().Tn), Position_At(T().Tb)));
  for (int count = 1;; ++count) {
    const Time::Ut arriving = T().The_Arriving_Time;
    if (!cycle_end && !Has_Converged(at_time, arriving)) {
      const auto first =
          std::find_if(tried.begin(), tried.end(), [arriving](Time::Ut t) { return Has_Converged(t, arriving); });
      if (first != tried.end()) {
        cycle_end = std::max(at_time, *std::max_element(first, tried.end()));
        Trace.Warning("search cycle => " + Time::Image_Of(*cycle_end, false));
      }
    }
    if (Has_Converged(at_time, arriving) || (cycle_end && Has_Converged(*cycle_end, arriving))) {
      if (count > Search_Warning) {
        Trace.Warning("count => " + std::to_string(count));
      }
      const Time::Ut meeting = T().The_Arriving_Time;
      if (Mount().Approach_Target_At(Position_At(meeting), Speed_At(meeting)) || Meets_Later(meeting)) {
        T().The_State = State::Approaching;
        return true;
      }
      Trace.Warning("approach failed");
      return false;
    }
    tried.push_back(at_time);
    const Time::Ut t = T().The_Arriving_Time == Never ? at_time + Later : T().The_Arriving_Time;
    try {
      T().The_Arriving_Time = Arriving_At(t);
      at_time = t;
    } catch (const Target_Lost&) {
      throw;
    } catch (const Motor::At_Limit&) {
      Trace.Warning("speed too high (try later)");
      T().The_Arriving_Time = Arriving_At(t + Later);
      at_time = t + Later;
    } catch (const Constraint_Error&) {
      Trace.Warning("speed too high (try later)");
      T().The_Arriving_Time = Arriving_At(t + Later);
      at_time = t + Later;
    }
    if (count == (cycle_end ? 2 * Search_Limit : Search_Limit)) {
      Trace.Warning("approching target not possible");
      return false;
    }
  }
}

}  // namespace

void Undefine_Slice_Positions() {
  Motor::Set_Undefined(T().Pb);
  Motor::Set_Undefined(T().Pe);
  Motor::Set_Undefined(T().Pn);
}

Motor::Position Position_At(Time::Ut the_time) {
  const Time::Ut t = the_time + T().The_Time_Adjustment;
  if (!T().Get_Direction) {
    throw Program_Error("Telescope.Position_At: no target function");
  }
  const Space::Direction direction = T().Get_Direction(T().Id, t);
  if (!direction.Is_Known) {
    T().Target_Is_Lost = true;
    QV_RAISE(Target_Lost);
  }
  return Numerics::Position_Of(direction, Alignment::Corrections(), t, Mount().Is_Inverse());
}

Event Increment_Time() {
  Task_State& t = T();
  if (t.The_Current_Time == Time::Ut{}) {
    // No time line of ours runs (it ended, or never started): nothing to plan.
    return Event::No_Event;
  }
  Mount().Change_Time(t.The_Current_Time);
  t.The_Current_Time += Half_Second;
  Increment_Offset();
  t.Tb = t.The_Current_Time;
  if (Trace.Is_Enabled()) {
    Trace.Write("increment time => Tb: " + Time::Image_Of(t.Tb, false));
  }
  t.Te = t.Tb + Half_Second;
  t.Tn = t.Tb + 2 * Half_Second;
  if (!t.Get_Direction) {
    Undefine_Slice_Positions();
    return Event::Time_Increment;
  }
  try {
    t.Pb = Motor::Is_Defined(t.Pe) ? t.Pe : Position_At(t.Tb);
    t.Pe = Motor::Is_Defined(t.Pn) ? t.Pn : Position_At(t.Te);
    t.Pn = Position_At(t.Tn);
  } catch (const Target_Lost&) {
    Trace.Warning("increment time: Target_Lost");
    Mount().Stop();
    Time_Control_End();  // the line ends with the stop; the controller's rest then ends the move
    return Event::No_Event;
  }
  return Event::Time_Increment;
}

bool Follow_New_Target() {
  Task_State& t = T();
  const Hand_Over target = t.Follow_Target;
  t.Id = target.Id;
  t.Get_Direction = target.Get_Direction;
  // The slice positions, a time shift made by hand and the progress seen so far belong to
  // the previous target.
  Undefine_Slice_Positions();
  t.Progress_Ticks = 0;
  t.The_Time_Adjustment = Time::Ut{};
  t.The_Adjusting_Start_Time = Never;
  t.The_Adjusting_End_Time = Never;
  Trace.Write("follow from " + Image_Of(t.The_State) + " after " + Time::Image_Of(t.The_Next_Arriving_Time, false));
  t.The_Arriving_Time = t.The_Next_Arriving_Time;
  Mount().Allow_Inversion();
  try {
    if (t.The_Arriving_Time > t.Tb) {
      // The pass begins later: wait for it where the target will appear.
      if (!t.Get_Direction) {
        throw Program_Error("Telescope.Follow_New_Target: no target function");
      }
      const Space::Direction direction = t.Get_Direction(t.Id, t.The_Arriving_Time);
      if (!direction.Is_Known) {
        t.Target_Is_Lost = true;
        Trace.Warning("target lost");
        return false;
      }
      const Motor::Position waiting =
          Numerics::Position_Of(direction, Alignment::Corrections(), t.The_Arriving_Time, Mount().Is_Inverse());
      t.The_Time_When_Stopped = Mount().Time_When_At(waiting);
      if (t.The_Time_When_Stopped < t.The_Arriving_Time && Mount().Approach_Target_At(waiting, Motor::Resting)) {
        t.The_State = State::Preparing;
        return true;
      }
    }
    return Goto_Target();
  } catch (const Motor::At_Limit&) {
    Trace.Warning("Goto_Waiting_Position_Or_Target: at limit");
    return false;
  }
}

bool Commit_Follow() {
  const std::vector<Claim> claims = std::exchange(T().Follow_Claims, {});
  // The planning takes the target of the follow taken last: that follow decides. One
  // without a claim (the window's own) goes ahead.
  const bool goes = claims.empty() || !claims.back() || claims.back()->Commit();
  for (const Claim& claim : claims) {
    if (!claim) continue;
    if (goes) {
      (void)claim->Commit();  // carried on by the later follow: its link is told so
    } else {
      // Its target was replaced by the withdrawn one's: it is not carried out either, and
      // nothing may commit it later.
      (void)claim->Withdraw();
    }
  }
  if (!goes) {
    Trace.Warning("follow withdrawn");
  }
  return goes;
}

bool Goto_Target() {
  if (!T().Get_Direction) {
    throw Program_Error("Telescope.Goto_Target: no target function");
  }
  try {
    return Search_Meeting();
  } catch (const Motor::At_Limit&) {
    Trace.Warning("Goto_Target: at limit");
    return false;
  } catch (const Target_Lost&) {
    Trace.Warning("target lost");
    return false;
  }
}

bool Following_Target() {
  Task_State& t = T();
  if (!t.Get_Direction) {
    throw Program_Error("Telescope.Following_Target: no target function");
  }
  try {
    return Mount().Following(t.Pe, Motor::Speed_Of(t.Pn, t.Pb), t.Te, Motor::Beyond_Limits::Told);
  } catch (const Motor::At_Limit&) {
    Trace.Warning("Following_Target: at limit");
    return false;
  }
}

}  // namespace Telescope::Control_Task
