// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The stepper drive layer between the motion planning of the two axes (degrees, seconds)
// and the controller links (motor steps, ticks of the controller's timer).
//
// A controller executes stepper actions: ramps along the linear speed ramp of the Atmel
// application note AVR446 (first-step period c0 = 0.676 f sqrt(2 alpha / a), ramp length
// n = v^2 / (2 alpha a)), runs at a constant period (extra ticks spread over the steps), and
// pauses. This unit holds the vocabulary (the action, its list, the conversions between
// degrees, steps and ticks), Define (which takes every drive the parameter file allows:
// clocks of 1 to 20 MHz, 20,000 to 10,000,000 steps per revolution, 0.5 to 10 degrees/s,
// 0.2 to 10 degrees/s**2), the point-to-point list of a move or a hand move, and the
// operations the mount drive calls. Every half second the mount drive hands Update one
// velocity profile per axis; the slice planner (Motor::Io::Planner, motor_io_planner.h, whose
// header states what it guarantees) cuts each into the actions of eight slots of 1/16 s,
// and Update passes them to the link. A slice the planner cannot plan raises
// Motor::Not_Planned, one that would leave an axis behind its motion Motor::Drive_Behind:
// nothing of it is sent, and the mount stops with the reason; on a healthy controller
// neither fires. All step and tick arithmetic is checked integer arithmetic; no floating
// point reaches a controller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "astronomy/time.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"

namespace Motor::Io {

using Natural = std::int32_t;  // 0 .. 2**31 - 1

constexpr int Actions_Per_Update = 8;
constexpr int Actions_Per_Second = 16;
constexpr Natural Maximum_N = 520093696;
constexpr Natural Infinite = 2147483647;  // period of a drive that stands still
constexpr Natural Natural_Last = std::numeric_limits<Natural>::max();

enum class Step_Direction : std::uint8_t { Backward = 0, Forward = 1, Undefined = 2 };
enum class Acceleration_Kind : std::uint8_t { Accelerate = 0, Decelerate = 1, Keep_Speed = 2 };
std::string Image_Of(Step_Direction item);     // "BACKWARD", "FORWARD", "UNDEFINED"
std::string Image_Of(Acceleration_Kind item);  // "ACCELERATE", "DECELERATE", "KEEP_SPEED"

// One unit of controller work; the same 16-byte layout in memory, in the simulated
// controller's ring and in the UDP datagrams.
struct Action {
  Natural N = 0;  // ramp position, extra ticks of a cruise, or the ticks of a pause
  Natural C = 0;  // period of the first step in ticks; 0 = go on with the present period
  Natural S = 0;  // number of steps
  Acceleration_Kind K = Acceleration_Kind::Accelerate;
  Step_Direction D = Step_Direction::Backward;
  std::uint8_t Fill[2] = {0, 0};
  friend bool operator==(const Action&, const Action&) = default;
};
static_assert(sizeof(Action) == 16);

inline constexpr Action No_Action{};

// At most 16 actions; appending a 17th is a Constraint_Error, so an overlong list never
// reaches a link.
class Action_List {
 public:
  static constexpr int Capacity = 16;
  void Append(const Action& item);
  int Count() const { return count_; }
  bool Is_Empty() const { return count_ == 0; }
  const Action& operator[](int index) const;  // 0-based
  Action& operator[](int index);
  const Action* begin() const { return items_.data(); }
  const Action* end() const { return items_.data() + count_; }
  friend bool operator==(const Action_List& left, const Action_List& right);

 private:
  std::array<Action, Capacity> items_{};
  int count_ = 0;
};
inline const Action_List No_Actions{};

using Step_Position = std::int32_t;
using Step_Count = std::int32_t;
struct Step_Positions {
  Step_Position M1 = 0;
  Step_Position M2 = 0;
  friend bool operator==(const Step_Positions&, const Step_Positions&) = default;
};
struct Step_Information {
  Step_Positions Positions{};
  Step_Positions Offsets{};
  friend bool operator==(const Step_Information&, const Step_Information&) = default;
};

// ---- ramp arithmetic ------------------------------------------------------------------

// Reads the timer frequency and the step counts from the parameters, sets the step
// angles of both axes (360 / steps per revolution) and the ramp periods C0 and Cm.
void Define(const Motor::Parameters& parameters_1, const Motor::Parameters& parameters_2, Motor::Values& the_epsilon);
// The same with the controller's description given explicitly.
void Define(Natural frequency, const Device::Steps_Per_Revolution& steps, const Motor::Parameters& parameters_1,
            const Motor::Parameters& parameters_2, Motor::Values& the_epsilon);

// The point-to-point list for s signed steps (0 to 3 actions).
Action_List Action_List_For(std::int32_t s, Natural c_0, Natural c_m);

// [x]: rounded to the nearest integer, halves outward; Constraint_Error outside 32 bits.
std::int32_t Rounded(double x);
// The value itself; Constraint_Error outside a signed 32-bit count, or outside 0 .. 2**31 - 1.
std::int32_t Checked_32(std::int64_t value);
Natural Checked_Natural(std::int64_t value);

// AVR446's correction of the first step from rest: c0 = 0.676 f sqrt (2 alpha / a).
constexpr double First_Step_Factor = 0.676;

Natural Freq();  // ticks per second; an internal error before Define
Device::Step_Number Nspr_Of(Device::Drive the_drive);
Natural C0_Of(Motor::Value a, Device::Drive d);      // first-step period at acceleration a
Natural Dt_Of(Motor::Value v, Device::Drive d);      // period at speed v (Infinite for 0)
std::int32_t N_Of(Motor::Value s, Device::Drive d);  // steps of an angle
Motor::Value S_Of(std::int32_t n, Device::Drive d);  // angle of n steps
Motor::Value V_Of(Natural c, Device::Drive d);       // speed of period c
Natural C_Of(Time::Ut t);                            // ticks in t nanoseconds
// The ticks in t nanoseconds, to the nearest tick (halves outward): the layer's time line,
// which starts with the synchronisation, reaches tick Ticks_Of (t) at t. Its slots and their
// parts last the ticks between their ends, so that every slice lasts the half second to the
// tick however the clock divides, and the controller's time line never drifts from the
// program's.
std::int64_t Ticks_Of(Time::Ut t);
Natural C0_Of(Natural t, Motor::Value ve, Device::Drive d);                  // ramp reaching ve within t ticks
Natural N_Of(Natural dt, Motor::Value v, Motor::Value ve, Device::Drive d);  // ramp position
std::int32_t Distance(std::int32_t from, std::int32_t to, Device::Drive d);  // the shorter way

Natural C0(Device::Drive d);  // ramp start period of a drive at its maximum acceleration
Natural Cm(Device::Drive d);  // period at the drive's maximum speed

// ---- the drive update cycle -----------------------------------------------------------

void Connect();
void Open();
void Startup_Initialization();
Motor::Hardware_Version Device_Version();
void Set_Autoguiding(Device::Autoguiding_Rate the_rate);
Device::State Actual_State();
Device::Time_Synch_State Actual_Synch_State();
void Set_Positions(const Motor::Values& the_positions);
void Update_Positions(const Motor::Values& offsets);  // alignment offsets in degrees
bool Position_Is_Known();
bool Last_Loss_Is_Garbled();  // the last disconnection: a report the link does not know
Motor::Information Actual_Data();
Motor::Celsius Actual_Board_Temperature();
Time::Ut Synchronize_Time();
void Update(const Motor::Update_Profile& profile);  // plans the slice and passes it to the link
void Move(const Motor::Values& the_distance);
void Direct(Device::Drive the_drive, Motor::Value with_speed);
void Adjust(Device::Drive the_drive, Motor::Value with_speed);
void Halt();
void Close();

// The guiding offset per action (1/16 s) for n steps per second.
Step_Count Offset_Per_Action(std::int32_t n);

// Names the calling thread (at most 15 characters) and asks for the real-time priority
// of the controller threads; a refusal is logged under Trace, never raised.
void Set_Controller_Thread(const char* name, const char* trace_category);

}  // namespace Motor::Io
