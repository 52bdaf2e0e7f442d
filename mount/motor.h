// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The mount drive: plans the motion of the two mount axes in degrees and seconds, hands
// each half-second slice to the stepper layer (Motor::Io), runs the receiver thread
// "the_receiver" that turns the controller's reports into motor states, and keeps the
// mount state that outlives a run (Telescope.bin).
//
// Each axis has one velocity profile with at most two ramps and a cruise between them.
// At every controller tick the telescope thread calls Change_Time, re-plans the profiles
// (Arriving_Time / Approach_Target_At / Following) and calls Update, which cuts the next
// slice off each profile and sends it. How the profiles are fitted is explained above the
// planners in motor.cpp; tests reach the planned profiles and the stored state through
// motor_seams.h.
#pragma once

#include <cstdint>
#include <string>

#include "astronomy/angle.h"
#include "astronomy/time.h"
#include "foundation/persistent.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"

namespace Motor {

constexpr int Time_Divider = 2;              // slices per second
constexpr Time::Ut Time_Delta{500'000'000};  // the slice length, 0.5 s
constexpr Time::Ut Never = Time::In_The_Future;

// ---- the unit's start-up and closing --------------------------------------------------

// Reads the stored mount state from Telescope.bin in the data folder. A file that stands
// there but cannot be read, or is damaged (not 18 bytes, a flag other than 0 or 1, a
// position that is no finite number), leaves the mount's position unknown (see Define).
void Start();
// Writes the stored mount state back (Keep: leaves Telescope.bin as it was found); called
// after every thread has ended. A position that was never known in this run is not
// written: the file stays as it was.
void Finish(Persistent_Storage::Ending ending = Persistent_Storage::Ending::Write);
// For tests: the stored state as at program start (nothing read, the position known); a
// record still open is dropped without writing its file.
void Reset_For_Tests();

// ---- stored mount state ---------------------------------------------------------------

struct Stored_Data {
  bool Is_Parked = false;
  bool Is_Inverted = false;
  Values Actual_Position{};  // degrees, in the convention of the present pier side
};
bool Was_Parked();
// False from a start whose Telescope.bin could not be read until the position is
// declared (Synch_Park_Position, Synch_Position).
bool Position_Is_Known();

// ---- limits, comparisons, profiles ----------------------------------------------------

// Parameters, limits and park position, then the stored state: a mount with nothing
// stored (a first run) stands parked; one whose state could not be read, was damaged or
// lies outside the limits (the file is then told as damaged) is taken to stand at the
// park position without being parked there (Ready): no report at rest makes it Parked
// until its position is declared. The controller's timer frequency and step counts come
// from the parameter file, or are given explicitly (a program or test without one).
void Define(Angle::Value first_acceleration, Angle::Value second_acceleration, Angle::Value maximum_speed,
            const Position& park_position, Angle::Value pole_height, Angle::Value meridian_flip_offset);
void Define(Angle::Value first_acceleration, Angle::Value second_acceleration, Angle::Value maximum_speed,
            const Position& park_position, Angle::Value pole_height, Angle::Value meridian_flip_offset,
            std::int32_t clocks_per_second, const Device::Steps_Per_Revolution& steps_per_revolution);

Values Epsilon();
Values Lower_Limit();
Values Upper_Limit();
Values Park_Position();
Parameters P1();
Parameters P2();

void Invert(Values& the_position);
bool In_Limits(Value item, Device::Drive d);
bool In_Limits(const Values& item);
// The signed move from From to the one representation of To within the limits of axis D.
Value Distance(Value from, Value to, Device::Drive d);
bool Assigned(Values& the_values, const Position& the_position);
bool Assigned(const Position& the_position, const Speed& the_speed);

bool Is_Equal(Value left, Value right, Device::Drive d);
bool Is_Equal(const Values& left, const Values& right);
bool Is_Zero(const Values& item);
Values Difference_Of(const Values& left, const Values& right);

void Initialize_Profile(Time::Ut t, Value s, Value v, Profile& m);
void Split(Profile& m, Profile& mn);
// A slice as the mount drive hands it to the stepper layer: its times from its start.
Delta_Profile Delta_Of(const Profile& slice);
struct Get_Result {
  Value S;
  Value V;
  Time::Ut T_Begin;
};
Get_Result Get(Time::Ut t, Time::Ut t_begin, Delta_Profile& p);
void Change_Time(Time::Ut t);
// Cuts the next slice off both profiles and sends it through the stepper layer.
void Update();
void Log_Values(const std::string& t, const Profile& m);

// ---- approach planning ----------------------------------------------------------------
//
// All on the telescope thread. The usual order: Arriving_Time, then Approach_Target_At
// to the target as it will be at that time; once there, one Following per slice. Each is
// followed in the same tick by Update. A target that fits on neither pier side raises
// At_Limit from all of them; an arithmetic range error is logged and gives no plan.

// Sets m.Te to the earliest time at which M can be at (Se, Ve) from (Sb, Vb) at Tb, with
// ramps at P's maximum acceleration and a cruise at no more than its maximum speed.
// False (logged) when |Ve| exceeds the maximum speed.
bool Has_Arriving_Time(Profile& m, const Parameters& p);
// Fits Tm, Td, Tf, V and A so that M reaches (Se, Ve) exactly at Te, leaving Tb, Te, Sb,
// Se, Vb and Ve as they are, with |A| within P's maximum acceleration: one ramp and a
// cruise at Vb or Ve, or two ramps around a cruise. False when the distance cannot be
// covered in the time or needs a cruise above the maximum speed (the reason is logged).
bool Approaches(Profile& m, const Parameters& p);
// The common arrival time of both axes at the position moving with the speed: the
// multiple of half a second nearest to the later of the two earliest arrivals plus half
// a second (so at least a quarter second after it), stored as Te of both profiles. Never when the target is outside the
// limits (and no pier-side change is allowed) or moves faster than an axis can.
Time::Ut Arriving_Time(const Position& at_position, const Speed& with_speed);
// Arriving_Time at a target that rests.
Time::Ut Time_When_At(const Position& the_position);
// Plans both axes to the target by the Te that Arriving_Time set. False (logged) when it
// is outside the limits or an axis cannot reach it; D1 keeps its new plan when D2 fails.
bool Approach_Target_At(const Position& the_position, const Speed& with_speed);
// Plans both axes to be at To with Final_Speed at At_Time: the next slice of a track. No
// pier-side change while following. False (logged) when an axis cannot.
bool Following(const Position& to, const Speed& final_speed, Time::Ut at_time,
               Beyond_Limits beyond = Beyond_Limits::Told);
// A point-to-point move of both axes to the axis angles To, through the stepper layer's
// own ramps: sets the pier side from To alone (the inverted side from 180 degrees on the
// first axis), starts the move, and returns its predicted end. A move shorter than a
// step on both axes starts nothing and returns a time long past.
Time::Ut Time_For_Positioning(const Values& to);
// Time_For_Positioning to the park position, or to a position; both record the purpose
// of the move for the motor states the receiver reports.
Time::Ut Time_When_Parked();
Time::Ut Time_When_Positioned(const Position& to);

// ---- the mount drive ------------------------------------------------------------------

bool Is_Stepper();
void Connect_Communication();
void Open_Communication(State_Handler_Access state_handler);
void Close_Communication();
void Initialize();
void Define_Positions();
void Synch_Park_Position();
// False (logged) when To lies outside the limits on both pier sides: the controller keeps
// its position.
bool Synch_Position(const Position& to);
Time::Ut Synchronize();
void Update_Positions();
void Synchronize_Positions();
// The next plan may turn the pier side over; the side it is on now is kept until a slice
// goes out, for Stop to take back.
void Allow_Inversion();
void Direct(Device::Drive the_drive, Angle::Signed with_speed);
void Adjust(Device::Drive the_drive, Angle::Signed with_speed);
// Halts the controller. Before the first slice of the time line, or of a new target's plan,
// the pier side its plans chose is taken back: the mount has not moved onto it.
void Stop();
void Set(Device::Autoguiding_Rate autoguiding_rate);
Position_Data Positions();
bool Is_Inverse();
Device::Time_Synch_State Synch_State();
Celsius Board_Temperature();
bool Board_Temperature_Is_Known();
Hardware_Version Version();
Movement The_Movement();
// Whether the controller's last report of Disconnected came from a report the link does
// not know (the controller was heard, and spoke wrongly), not from a silent or lost line.
bool Last_Loss_Is_Garbled();
// Whether the device the link speaks to is known to be the controller: a device found on a
// serial port opened again is not, until it has been set up there.
bool Holds_The_Controller();
// What has answered at the serial port opened again instead of the controller.
Device::Port_Finding At_The_Port();

}  // namespace Motor
