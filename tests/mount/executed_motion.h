// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Motion of the two axes as the controller makes it. Chains of moves are cut into
// half-second slices as the mount drive cuts them, planned by the stepper layer slice by
// slice, and run on the simulated controller's model, which reports the time of every
// step it makes. From the step times follow the speeds and accelerations the motors are
// really asked for, whatever the planning believed it asked.
//
// Acceleration is measured between two neighbouring windows of steps, each at least 10 ms
// long (or one first-step period C0, whichever is longer), taken from every step on: the
// difference of their mean speeds over the time between their middles, less what one tick of
// the period changes the speed by: the controller's periods are whole ticks, and a change of
// a tick is its own quantisation wherever it falls, within an action or where one ends. Only
// windows faster than the creep speed count: below it (periods of C0 / 2 and more) the drive
// may start and stop at once. The controller's own point-to-point ramp, one action from rest
// to rest, shows up to 1.11 times the drive's acceleration so on the default controller.
//
// Nothing here depends on a test framework: the fuzz target of the planner runs the same
// execution and the same oracles (Violations_Of) as the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mount/motor_io.h"
#include "mount/motor_io_planner.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"

namespace Executed {

using Motor::Io::Natural;

// One axis of a controller: its steps per revolution, its fastest speed and its acceleration.
struct Axis_Kind {
  std::int32_t Steps = 0;
  double Vm = 0.0;  // degrees/s
  double Am = 0.0;  // degrees/s**2
};

// A controller of the kind the program drives: its clock and its two axes.
struct Drive_Kind {
  Natural Frequency = 0;
  Device::Per_Drive<Axis_Kind> Axes{};

  constexpr Drive_Kind() = default;
  // Both axes alike.
  constexpr Drive_Kind(Natural frequency, std::int32_t steps, double vm, double am)
      : Frequency(frequency), Axes{{{{steps, vm, am}, {steps, vm, am}}}} {}
  constexpr Drive_Kind(Natural frequency, const Axis_Kind& first, const Axis_Kind& second)
      : Frequency(frequency), Axes{{{first, second}}} {}
  const Axis_Kind& operator[](Device::Drive d) const { return Axes[d]; }
};

// The test site's controller, the program's default: 5 MHz, 1,232,086 steps per
// revolution (0.00029 degrees a step), 6 degrees/s and 3 degrees/s**2; a start from rest
// waits C0 = 47,174 ticks.
inline constexpr Drive_Kind Site{5'000'000, 1'232'086, 6.0, 3.0};

// Defines the stepper layer for a controller of that kind (what the layer raises when it
// refuses the drive passes through).
void Define(const Drive_Kind& kind);

// One leg of an axis's motion, planned as the mount drive plans one: from the speed the leg
// before ended with (rest before the first) it ramps at the drive's acceleration to V,
// cruises for Cruise seconds, ramps to Ve, and then holds Ve for Hold seconds and to the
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

// Where the tests and the fuzz target draw controllers and moves from: a seeded generator, or
// the fuzz target's input. Unit is a value in [0, 1].
class Draws {
 public:
  virtual ~Draws() = default;
  virtual double Unit() = 0;
  double Log(double low, double high);  // between Low and High on a logarithmic scale
  int Whole(int low, int high);         // Low .. High
  bool Coin() { return Unit() < 0.5; }
};

// Draws from a seeded generator: the same every run.
class Seeded_Draws : public Draws {
 public:
  explicit Seeded_Draws(unsigned seed) : random_(seed) {}
  double Unit() override { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

 private:
  std::mt19937_64 random_;
};

// A controller from the whole range the parameter file accepts: a clock of 1 to 20 MHz (any
// value); per axis 20,000 to 10,000,000 steps per revolution, a top speed of 0.5 to
// 10 degrees/s and an acceleration of 0.2 to 10 degrees/s**2, each on a logarithmic scale.
Drive_Kind Drive_Of(Draws& draws);

// One to five legs of an axis from rest, and a last one to rest: a tracking speed held (the
// sidereal rate, or another up to half the top speed, such as a satellite's); a reversal
// straight from the speed the leg before ended with; or a move to rest or to a tracking
// speed, at up to the top speed, with a cruise of none to three seconds and a hold of up to
// two. Half of the moves ramp more gently than the drive may, as a profile fitted to a slice
// does, but no more gently than the chain's time left allows. The chain moves for 90 s at most,
// but where a leg at the drive's own acceleration takes longer, and no more than Chain_Steps
// steps: a leg that would go beyond them is drawn slower, or not at all. (The work of running
// a chain on the controller's model and judging it grows with its steps: a fine drive at its
// top speed makes hundreds of thousands a second.)
inline constexpr double Chain_Steps = 500'000.0;
std::vector<Leg> Legs_Of(Draws& draws, const Axis_Kind& axis);

// The degrees a leg moves at most from speed From at acceleration Am (its own where it has one):
// its ramps, its cruise and its hold to the end of a slice.
double Travel_Of(const Leg& leg, double from, double am);

// The axes start from rest: the first at 10 degrees, the second at 50.
inline constexpr Device::Per_Drive<double> Start_Position{{{10.0, 50.0}}};

// The slices of each axis's legs, one after the other, until both chains have ended (an
// axis whose chain has ended, or is empty, rests where it stands). The degrees each axis
// ends at are returned in Ends.
using Chains = Device::Per_Drive<std::vector<Leg>>;
std::vector<Motor::Update_Profile> Slices_Of(const Chains& legs, const Drive_Kind& kind,
                                             Device::Per_Drive<double>* ends = nullptr);
// The second axis's legs, ramping at Am, while the first rests; End as above for the second.
std::vector<Motor::Update_Profile> Slices_Of(const std::vector<Leg>& legs, double am, double* end = nullptr);

// One step of an axis: the controller tick at which it is made, its direction, and the
// action it belongs to (the actions counted from the first one queued).
struct Step {
  std::int64_t At;
  int Direction;  // +1 forward, -1 backward
  std::int64_t Action = 0;
};

// One slice of an axis as planned: its actions, the ticks carried into and out of it (the
// layer's Tr: negative where the last gap of a slice reaches into the next one), the drive's
// period at its end (Infinite: it stands), and the steps planned beyond those wanted.
struct Slice {
  Motor::Io::Action_List Actions;
  std::int32_t Carried_In;
  std::int32_t Carried_Out;
  Natural Period;
  std::int32_t Residue;
  std::int64_t First_Action;  // the count of the axis's actions queued before this slice's
};

// Where an axis stands at the end of a slot (1/16 s) of the layer's time line: the steps the
// profile asks by then and those the controller has made, both counted from the start.
struct Lag {
  std::size_t Slice;
  int Slot;  // 1 .. 8
  std::int32_t Profile;
  std::int32_t Executed;
  double Speed;  // the profile's there, steps per second
  std::int32_t Behind() const { return Profile - Executed; }
};

struct Axis_Run {
  std::vector<Slice> Slices;
  std::vector<Step> Steps;
  std::vector<Lag> Lags;
  std::int32_t Position = 0;  // the step position the axis ends at (0 at the start)
};

struct Execution {
  Device::Per_Drive<Axis_Run> Axes;
  std::optional<std::size_t> Dry;  // the first slice by whose end an axis ran out of actions
  // The first slice the controller refused an action of, and what it said.
  std::optional<std::size_t> Refused;
  std::string Refusal;
};

// Plans the slices one after the other, each queued half a second before it begins as the
// mount drive sends it, and runs them on the controller's model, and then one more second.
// A planning fault (Constraint_Error) propagates.
Execution Executed(const std::vector<Motor::Update_Profile>& slices);

// The ticks the controller's model takes for a list of actions of an axis (-1 when it
// refuses one).
std::int64_t Ticks_Of(const Motor::Io::Action_List& list, Device::Drive d = Device::D2);

// The largest acceleration the steps ask, as a multiple of the drive's; the tick of the step
// where the first window begins, and the speed of the faster one. Beyond_A_Tick leaves out
// what one tick of the period changes the speed by between the two windows, wherever they
// lie: the controller's periods are whole ticks, its recurrence holds a period until its
// remainder has added up to a tick, and every action starts that remainder anew, so its own
// ramp changes the speed a tick at a time, a change that at a few hundred ticks a step is a
// large share of the acceleration over 10 ms (on the default controller at 6 degrees/s, 0.8
// of it; at 1 degree/s, 0.02), and on fine steps at speed on a slow clock many times it.
// As_Stepped counts every change of speed the steps show.
struct Acceleration {
  double Ratio = 0.0;
  std::int64_t At = 0;
  double Speed = 0.0;  // degrees/s
};
enum class Measure : std::uint8_t { As_Stepped, Beyond_A_Tick };
Acceleration Worst_Acceleration_Of(const std::vector<Step>& steps, const Drive_Kind& kind, Device::Drive d,
                                   Measure measure);

// Where the drive stands or turns: the fastest speed (degrees/s) beside a stand (a period
// longer than C0, and the start and the end of the steps) or a turn (the period before the
// turn, across it and after it), with the tick of the step where it was. A drive may stop,
// start or turn at once only at the creep speed and below.
struct Standstill {
  double Speed = 0.0;
  std::int64_t At = 0;
};
Standstill Fastest_Stop_Of(const std::vector<Step>& steps, const Drive_Kind& kind, Device::Drive d);

// The creep speed: a period of C0 / 2 (degrees/s).
double Creep_Speed_Of(const Drive_Kind& kind, Device::Drive d);

// The fastest speed at which the step before a stand or a turn may come: one step at the
// drive's acceleration above the creep speed. The step times show the period before the
// last step; the last step's own period, in the creep region, merges into the stand.
double Stop_Speed_Bound_Of(const Drive_Kind& kind, Device::Drive d);

// What the steps may show beyond what they show on every controller.
struct Bounds {
  // The acceleration two neighbouring windows of steps may show, in multiples of the drive's,
  // beyond what one tick of the period makes (the controller's own quantisation).
  double Acceleration;
  // The steps the drive may lag behind the profile, or lead it, at the end of any slot; and
  // where the profile moves faster, the steps it moves in Lag_Time seconds: at a few dozen
  // ticks a step a tick of the period is a step in every few dozen, and a whole ramp position
  // a fifth of the acceleration or more near a start.
  std::int32_t Lag;
  double Lag_Time = 0.0;
  double Lag_Of(double speed) const { return std::max<double>(Lag, Lag_Time * std::abs(speed)); }
};

// The bounds doc/design.md states: on the program's default controller (and the slower one
// of the tests), and across the parameter file's range.
inline constexpr Bounds Fine{1.25, 7};
inline constexpr Bounds Range{1.4, Motor::Io::Planner::Lag_Bound_Steps, Motor::Io::Planner::Lag_Bound_Time};

// The ticks of the first Slices half seconds of the controller's clock, to the nearest tick.
std::int64_t Ticks_Of_Slices(const Drive_Kind& kind, std::int64_t slices);

// What a run of moves that end at Ends degrees must show on every controller, one line for
// each thing it does not show (none: it holds):
// - the controller refused no action and never ran dry;
// - every slice's actions last the slice's ticks, plus the ticks carried in and less those
//   carried out, as the controller counts them; every step of a slice's actions is made
//   within the slice's half second on the controller's time line (a gap may reach into the
//   next one), so that its time line and the program's stay together;
// - no gap is shorter than the fastest period (the period of the top speed, less a tick);
// - the drive stands and turns only from the creep speed;
// - it follows the profile within Bounds.Lag and asks no more than Bounds.Acceleration;
// - and it arrives where the moves end.
std::vector<std::string> Violations_Of(const Execution& run, const Drive_Kind& kind, const Bounds& bounds,
                                       const Device::Per_Drive<double>& ends);
// The same for the second axis only (the first rests), ending at End.
std::vector<std::string> Violations_Of(const Execution& run, const Drive_Kind& kind, const Bounds& bounds, double end);

// The period of the first step an action waits after its own first step (the controller's
// recurrence, which starts every action with a remainder of 0; a deceleration that runs out
// at once waits a start period).
std::int64_t First_Gap_Of(const Motor::Io::Action& a, Device::Drive d = Device::D2);

}  // namespace Executed
