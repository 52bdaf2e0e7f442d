// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Motion of one axis as the controller makes it. Moves of the second axis are cut into
// half-second slices as the mount drive cuts them, planned by the stepper layer slice by
// slice, and run on the simulated controller's model, which reports the time of every
// step it makes. From the step times follow the speeds and accelerations the motor is
// really asked for, whatever the planning believed it asked.
//
// Acceleration is measured between two neighbouring windows of steps, each at least 10 ms
// long (or one first-step period C0, whichever is longer), taken from every step on: the
// difference of their mean speeds over the time between their middles. Only windows
// faster than the creep speed count: below it (periods of C0 / 2 and more) the drive may
// start and stop at once. The controller's own point-to-point ramp, one action from rest to
// rest, shows up to 1.11 times the drive's acceleration so on the default controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "mount/motor_io.h"
#include "pointing/motor_types.h"

namespace Executed {

using Motor::Io::Natural;

// A controller of the kind the program drives: its clock and its steps per revolution (the
// same on both axes), the axes' fastest speed and their acceleration.
struct Drive_Kind {
  Natural Frequency;
  std::int32_t Steps;
  double Vm;  // degrees/s
  double Am;  // degrees/s**2
};

// The test site's controller, the program's default: 5 MHz, 1,232,086 steps per
// revolution (0.00029 degrees a step), 6 degrees/s and 3 degrees/s**2; a start from rest
// waits C0 = 47,174 ticks.
inline constexpr Drive_Kind Site{5'000'000, 1'232'086, 6.0, 3.0};

// Defines the stepper layer for a controller of that kind.
void Define(const Drive_Kind& kind);

// One leg of the second axis's motion, planned as the mount drive plans one: from the speed
// the leg before ended with (rest before the first) it ramps at the drive's acceleration to
// V, cruises for Cruise seconds, ramps to Ve, and then holds Ve for Hold seconds and to the
// end of that slice. V lies beyond both speeds, or is one of them. A leg may ramp more gently
// than the drive may, as a profile fitted to a slice does.
struct Leg {
  double V;        // degrees/s, signed
  double Ve;       // degrees/s, signed
  double Cruise;   // seconds
  double Hold;     // seconds
  double A = 0.0;  // degrees/s**2 of both ramps; 0: the drive's acceleration
};

// A move from rest to rest: a ramp up to the speed (or as far as half the distance allows),
// a cruise, a ramp down; then the axis stands for Rest seconds.
struct Move {
  double Distance;  // degrees, signed
  double Speed;     // degrees/s
  double Rest;      // seconds
};
Leg Leg_Of(const Move& move, double am);

// The slices of the legs, one after the other, from rest at 50 degrees; D1 rests. The
// degrees the second axis ends at are returned in End.
std::vector<Motor::Update_Profile> Slices_Of(const std::vector<Leg>& legs, double am, double* end = nullptr);

// One step of the second axis: the controller tick at which it is made, its direction, and
// the action it belongs to (the actions counted from the first one queued).
struct Step {
  std::int64_t At;
  int Direction;  // +1 forward, -1 backward
  std::int64_t Action = 0;
};

// One slice as planned: the second axis's actions and the ticks carried into and out of it.
struct Slice {
  Motor::Io::Action_List Actions;
  std::int32_t Carried_In;
  std::int32_t Carried_Out;
  Natural Period;        // the drive's period at its end (Infinite: it stands)
  std::int32_t Residue;  // the steps planned beyond those wanted, carried into the next slice
};

// Where the axis stands at the end of a slot (1/16 s) of the layer's time line: the steps the
// profile asks by then and those the controller has made, both counted from the start.
struct Lag {
  std::size_t Slice;
  int Slot;  // 1 .. 8
  std::int32_t Profile;
  std::int32_t Executed;
  std::int32_t Behind() const { return Profile - Executed; }
};

struct Execution {
  std::vector<Slice> Slices;
  std::vector<Step> Steps;
  std::vector<Lag> Lags;
  std::optional<std::size_t> Dry;  // the first slice by whose end the axis ran out of actions
  // The first slice the controller refused an action of, and what it said.
  std::optional<std::size_t> Refused;
  std::string Refusal;
  std::int32_t Position = 0;  // the step position the axis ends at (0 at the start)
};

// Plans the slices one after the other, each queued half a second before it begins as the
// mount drive sends it, and runs them on the controller's model, and then one more second.
Execution Executed(const std::vector<Motor::Update_Profile>& slices);

// The ticks the controller's model takes for a list of actions on the second axis.
std::int64_t Ticks_Of(const Motor::Io::Action_List& list);

// The largest acceleration the steps ask, as a multiple of the drive's; the tick of the step
// where the first window begins, and the speed of the faster one. Beyond_A_Tick leaves out
// what one tick of the period changes the speed by between the two windows: the
// controller's periods are whole ticks, and its ramp remainder starts anew with every
// action (of 1/16 s), so a ramp handed on from one action to the next may move its period
// by a tick at once, a change of speed that at a few hundred ticks a step is a large share
// of the acceleration over 10 ms (on the default controller at 6 degrees/s, 0.8 of it; at
// 1 degree/s, 0.02). As_Stepped counts every change of speed the steps show.
struct Acceleration {
  double Ratio = 0.0;
  std::int64_t At = 0;
  double Speed = 0.0;  // degrees/s
};
enum class Measure : std::uint8_t { As_Stepped, Beyond_A_Tick };
Acceleration Worst_Acceleration_Of(const std::vector<Step>& steps, const Drive_Kind& kind, Measure measure);

// Where the drive stands or turns: the fastest speed (degrees/s) beside a stand (a period
// longer than C0, and the start and the end of the steps) or a turn (the period before the
// turn, across it and after it), with the tick of the step where it was. A drive may stop,
// start or turn at once only at the creep speed and below.
struct Standstill {
  double Speed = 0.0;
  std::int64_t At = 0;
};
Standstill Fastest_Stop_Of(const std::vector<Step>& steps, const Drive_Kind& kind);

// The creep speed: a period of C0 / 2 (degrees/s).
double Creep_Speed_Of(const Drive_Kind& kind);

// The fastest speed at which the step before a stand or a turn may come: one step at the
// drive's acceleration above the creep speed. The step times show the period before the
// last step; the last step's own period, in the creep region, merges into the stand.
double Stop_Speed_Bound_Of(const Drive_Kind& kind);

// What the steps may show beyond what they show on every controller.
struct Bounds {
  // The acceleration two neighbouring windows of steps may show, in multiples of the drive's,
  // beyond what one tick of the period makes where the windows span an action's boundary
  // (every action starts its ramp remainder anew).
  double Acceleration;
  // The steps the drive may lag behind the profile, or lead it, at the end of any slot.
  std::int32_t Lag;
};

// The ticks of the first Slices half seconds of the controller's clock, to the nearest tick.
std::int64_t Ticks_Of_Slices(const Drive_Kind& kind, std::int64_t slices);

// What a run of moves that end at End degrees must show on every controller (gtest
// expectations): the controller refused no action and never ran dry; every slice's actions
// last the slice's ticks, but for ticks carried into the next slice that are fewer than the
// period the drive goes on with (none when it stands); the drive stands and turns only from
// the creep speed; it follows the profile within Bounds.Lag and asks no more than
// Bounds.Acceleration; and it arrives where the moves end.
void Expect_Holds(const Execution& run, const Drive_Kind& kind, const Bounds& bounds, double end);

// The period of the first step an action waits after its own first step (the controller's
// recurrence, which starts every action with a remainder of 0; a deceleration that runs out
// at once waits a start period).
std::int64_t First_Gap_Of(const Motor::Io::Action& a);

}  // namespace Executed
