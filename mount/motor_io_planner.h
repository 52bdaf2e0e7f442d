// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The slice planner of the stepper drive layer: cuts the half-second velocity profile of
// each axis into the controller's actions.
//
// What it is handed. Every half second one profile per axis (Motor::Update_Profile: start
// position and speed, a ramp, a cruise, a ramp, the end position and speed), the next half
// second of the layer's time line, which starts at 0 with every synchronisation (Reset); the
// drive's clock, steps per revolution, fastest period Cm - 1 and first-step period C0 from
// Motor::Io::Define. It keeps a model of each drive (Drive_Data): the steps and ticks it
// has scheduled, the whole-tick period the controller runs at and the exact one it follows.
//
// What it yields. For each axis the actions of eight slots of 1/16 s (more for a slot that
// starts from rest, goes on from a ramp, keeps steps before one, or is planned in parts
// between the profile's changes; none for a slot within the gap of a step; never more than an
// Action_List holds), each slice lasting its half second to the tick but for fewer ticks than
// the next period carried into the next slice.
//
// What it guarantees, on the controller's own model (tests/mount/executed_motion.*, the
// oracles of tests/mount/motor_io_acceleration_test.cpp and tests/fuzz/mount_planner.cpp),
// for every drive the parameter file allows:
// - every action is one the controller takes, and no axis runs out of actions;
// - no gap is shorter than the fastest period; the drive stands, starts and turns only from
//   the creep region (periods from C0 / 2, one step at the acceleration beyond);
// - at the end of every slot it stands within 7 steps of the profile on the default
//   controller (5 MHz, 1,232,086 steps, 6 degrees/s, 3 degrees/s**2), within
//   Lag_Bound_Steps, or the steps of Lag_Bound_Time at the profile's speed, across the
//   range; and it ends each motion on its last step;
// - between neighbouring windows of steps of 10 ms (or C0), less the change of speed one
//   tick of the period makes (the controller's own quantisation: its periods are whole ticks,
//   wherever the tick falls), it asks at most 1.25 times the acceleration on the default
//   controller and 1.4 across the range.
// A planning fault (an action a controller would refuse, a count beyond 32 bits) raises
// Motor::Not_Planned, an axis beyond its bound at the end of every slot of a slice
// Motor::Drive_Behind; nothing of the slice is then to be sent. On a healthy controller
// neither fires.
//
// How. Per part of a slot, by the drive's period and the profile's: a creep or a pause in the
// creep region, a start from it, a cruise where the speed holds, a ramp that follows the
// profile within Catch_Up_Share of the acceleration (going on in phase from the ramp before
// it), or, where a tick of the period is large beside the acceleration, a hold at a fraction
// of a tick that changes where its actions end. Its tuning constants stand together at the top
// of motor_io_planner.cpp, each with why.
#pragma once

#include <cstdint>
#include <optional>

#include "astronomy/time.h"
#include "mount/motor_io.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"

namespace Motor::Io::Planner {

// The layer's model of one drive.
struct Drive_Data {
  std::int64_t T = 0;   // ticks scheduled since the last synchronisation
  std::int32_t Tr = 0;  // ticks carried into the next action
  std::int32_t S = 0;   // step position reached by the scheduled actions
  std::int32_t Sr = 0;  // steps scheduled minus steps wanted, carried into the next update
  Step_Direction D = Step_Direction::Undefined;
  Time::Ut Tb{};  // start of the part of the profile still to be evaluated
  Motor::Value Se = 0.0;
  Motor::Value V = 0.0;  // signed speed at the end of the last action
  Natural C = Infinite;  // present period
  Natural Cmin = 0;
  Natural Cmax = 0;
  // The exact period the drive follows lies Late below its whole-tick period C: after a ramp,
  // by the share of a tick the recurrence's remainder says (and what starting its actions from
  // whole ticks has rounded away); after a hold or a cruise (Spread), by what its extra ticks
  // spread over its steps make, the period it then runs at itself (Follow, Ramp_From).
  double Late = 0.0;
  bool Spread = false;
  // A drive fast enough that a tick of its period is felt more than its acceleration holds its
  // speed between changes (Hold): the exact period to which a hold last changed its speed (none
  // while the drive runs at its whole-tick period C: it ramps or cruises, or a hold keeps the
  // period a ramp handed over), and the tick of the time line at which its speed last changed.
  std::optional<double> Changed_To;
  std::int64_t Changed_At = 0;
};
const Drive_Data& Data_Of(Device::Drive d);  // for tests and traces

// Both drive models at rest with the periods of the layer's Define (Cmin = Cm - 1, Cmax = C0),
// and the time line back at 0: at the start and at every synchronisation.
void Reset();

// What an axis may stand from the profile at the end of a slot: so many steps, or the steps
// the profile makes in so many seconds at its speed there where that is more. An axis planned
// beyond it at the end of every slot of a slice raises Motor::Drive_Behind.
constexpr std::int32_t Lag_Bound_Steps = 20;
constexpr double Lag_Bound_Time = 0.005;
// The update cycle without sending: the actions of each axis for the profiles, as above.
void Plan(const Motor::Update_Profile& profile, Action_List& m1, Action_List& m2);

}  // namespace Motor::Io::Planner
