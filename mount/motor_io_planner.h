// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The slice planner of the stepper drive layer: cuts the half-second velocity profile of
// each axis into the controller's actions.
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
  // What the ramps of the drive's periods so far, each begun at a whole tick, have lost on the
  // exact ramps they went on from: the ticks of period they took more (Follow).
  double Late = 0.0;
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

// Refuses the drive when an axis's top speed lies beyond what its controller can follow.
void Check_Top_Speeds(const Motor::Parameters& parameters_1, const Motor::Parameters& parameters_2);

// What an axis may stand from the profile at the end of a slot: so many steps, or the steps
// the profile makes in so many seconds at its speed there where that is more. An axis planned
// beyond it at the end of every slot of a slice raises Motor::Drive_Behind.
constexpr std::int32_t Lag_Bound_Steps = 20;
constexpr double Lag_Bound_Time = 0.005;
// The update cycle without sending: the actions of each axis for the profiles (one a slot,
// and more for the slots that start from rest with a pause, go on from a ramp, or are planned
// in parts; none for a slot within the gap of a step before it; never more than an
// Action_List holds). A planning fault (an action a controller would refuse, a count beyond
// 32 bits) raises Motor::Not_Planned, an axis planned beyond its bound (Lag_Bound_Steps)
// Motor::Drive_Behind; nothing of the slice is then to be sent.
void Plan(const Motor::Update_Profile& profile, Action_List& m1, Action_List& m2);

}  // namespace Motor::Io::Planner
