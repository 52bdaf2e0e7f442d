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

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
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
constexpr std::size_t Stored_Data_Size = 18;
using Stored_Image = std::array<std::uint8_t, Stored_Data_Size>;
// The file layout: parked flag, pier-side flag, the two positions as little-endian doubles.
Stored_Image Image_Of(const Stored_Data& item);
// No value when the bytes are not a stored state (a flag other than 0 or 1, a position
// that is not a finite number).
std::optional<Stored_Data> Stored_Data_Of(const Stored_Image& image);
// The record's form in the file (the persistent-record template reads and writes it).
void Write_Binary(std::ostream& stream, const Stored_Data& item);
void Read_Binary(std::istream& stream, Stored_Data& item);
// Replaces the stored state as if it had been read from the file (nullopt: nothing read).
void Set_Stored_Data(const std::optional<Stored_Data>& item);
Stored_Data Stored_State();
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
// Cuts the next slice off both profiles; Update sends it through the stepper layer.
Update_Profile Next_Slice();
void Update();
void Log_Values(const std::string& t, const Profile& m);

// The planned profiles and the slice bounds (telescope thread, tests).
Profile& M1();
Profile& M2();
Time::Ut Slice_Begin();
Time::Ut Slice_End();
void Set_Slice(Time::Ut tb, Time::Ut te);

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
