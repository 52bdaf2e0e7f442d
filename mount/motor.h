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
// slice off each profile and sends it.
#pragma once

#include <cstdint>
#include <string>

#include "astronomy/angle.h"
#include "astronomy/time.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"

namespace Motor {

constexpr int Time_Divider = 2;              // slices per second
constexpr Time::Ut Time_Delta{500'000'000};  // the slice length, 0.5 s
constexpr Time::Ut Never = Time::In_The_Future;

// ---- the unit's start-up and closing --------------------------------------------------

// Reads the stored mount state from Telescope.bin in the data folder.
void Start();
// Writes the stored mount state back; called after every thread has ended.
void Finish();

// ---- stored mount state ---------------------------------------------------------------

struct Stored_Data {
  bool Is_Parked = false;
  bool Is_Inverted = false;
  Values Actual_Position{};  // degrees, in the convention of the present pier side
};
bool Was_Parked();

// ---- limits, comparisons, profiles ----------------------------------------------------

// Parameters, limits and park position, then the stored state (a mount with nothing
// stored stands parked). The controller's timer frequency and step counts come from the
// parameter file, or are given explicitly (a program or test without one).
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

bool Has_Arriving_Time(Profile& m, const Parameters& p);
bool Approaches(Profile& m, const Parameters& p);
Time::Ut Arriving_Time(const Position& at_position, const Speed& with_speed);
Time::Ut Time_When_At(const Position& the_position);
bool Approach_Target_At(const Position& the_position, const Speed& with_speed);
bool Following(const Position& to, const Speed& final_speed, Time::Ut at_time);
Time::Ut Time_For_Positioning(const Values& to);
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
void Synch_Position(const Position& to);
Time::Ut Synchronize();
void Update_Positions();
void Synchronize_Positions();
void Allow_Inversion();
void Direct(Device::Drive the_drive, Angle::Signed with_speed);
void Adjust(Device::Drive the_drive, Angle::Signed with_speed);
void Stop();
void Set(Device::Autoguiding_Rate autoguiding_rate);
Position_Data Positions();
bool Is_Inverse();
Device::Time_Synch_State Synch_State();
Celsius Board_Temperature();
bool Board_Temperature_Is_Known();
Hardware_Version Version();
Movement The_Movement();

}  // namespace Motor
