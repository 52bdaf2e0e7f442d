// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The simulated stepper controller: stands in for the controller when the parameter file
// chooses no hardware. It keeps a ring of actions per axis, executes every step of every
// action with the controller's integer recurrences on a controller clock of its own, counts
// the step positions and reports its state every half second of controller time.
//
// Controller is the model itself, driven by requests and by Advance (one clock step of
// 10 ms); it has no thread and no clock, so it can be examined step by step. The link
// operations below run one model on the simulation thread "the_simulation", which
// advances it every 10 ms of the program clock (Os::Clock).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "astronomy/time.h"
#include "mount/motor_io.h"
#include "pointing/device.h"

namespace Motor::Io::Protocol::Simulation {

enum class Action_State : std::uint8_t {
  Inactive = 0,  // an action is to be started
  Accelleration = 1,
  Decelleration = 2,
  Continuation = 3,
  Halted = 4,  // the axis stands and waits for actions
};
std::string Image_Of(Action_State item);

constexpr int Ring_Size = 256;
constexpr std::int64_t Never = 0x7FFF'FFFF'FFFF'FFFF;

struct Action_Data {
  std::array<Action, Ring_Size> Ring{};
  Action_State State = Action_State::Halted;
  std::uint8_t Put_Index = 0;
  std::uint8_t Get_Index = 0;
  std::int32_t Count = 0;  // actions queued, the one being executed included
  std::int64_t Next_Step = Never;
  std::int32_t R = 0;   // ramp rest, or the tick accumulator of a cruise
  std::int32_t I = 0;   // ramp dividend, or the step count of a cruise
  std::int32_t Cs = 0;  // period until the next step
  std::int32_t C0 = 0;  // first-step period from standstill
  std::int32_t Position = 0;
  std::int32_t Offset = 0;  // guiding steps added since the positions were set
  bool Has_Position = false;
  std::int32_t Sa = 0;                                // guiding offset per cruise action
  Step_Direction Moving = Step_Direction::Undefined;  // direction of the last step made
};

class Controller {
 public:
  explicit Controller(Natural frequency);

  // ---- requests ----
  bool Report_Is_Due() const { return send_event_; }
  Device::State Take_Report();  // the event to report; the report is no longer due
  bool Position_Known() const { return step_positions_known_; }
  Step_Information Step_Data() const;
  void Set_Initial_Count(Natural c0_1, Natural c0_2);
  void Set_Positions(const Step_Positions& p);
  void Synchronize();
  // Queues an action; false (logged) when the ring holds 256 actions not yet finished.
  bool Update(Device::Drive the_drive, const Action& the_action);
  void Update_Positions(const Step_Positions& offsets);
  void Define_For(Device::Drive the_drive, Step_Count offset_per_action);
  void Stop_All();

  // One clock step: executes every step that has fallen due, issues the periodic report
  // when its time has passed, and moves the clock on by 10 ms.
  void Advance();

  // Tests: a function told of every step the model makes, with its axis, the tick it falls
  // due at and its direction; none by default.
  using Step_Observer = std::function<void(Device::Drive, std::int64_t, Step_Direction)>;
  void Observe_Steps(Step_Observer observer) { step_observer_ = std::move(observer); }

  std::int64_t The_Time() const { return the_time_; }
  std::int64_t Half_Second() const { return half_second_; }
  Device::State The_Event() const { return the_event_; }
  bool Has_Error() const { return has_error_; }
  // What the controller last found wrong ("no actions received", "no increment in time", ...);
  // empty until it first finds something. Set_Positions does not clear it.
  const char* Last_Error() const { return last_error_; }
  const Action_Data& Axis(Device::Drive d) const { return the_actions_[d]; }

 private:
  // One due moment of an axis, in the order the controller takes its steps.
  void Work_For(Device::Drive d);
  void Look_At_Queue(Device::Drive d);
  void Start_Action(Action_Data& da, Action& a);
  void Fold_Guiding_Offset(Action_Data& da, Action& a);
  bool Next_Period(Action_Data& da, Action& a);
  static void Make_Step(Action_Data& da, Action& a);
  bool Finish_Action(Device::Drive d, Action_Data& da, const Action& a);
  void Stop(Device::Drive d);
  void Report() { send_event_ = true; }
  void Fail(const char* what);  // logs the error and sets the error flag
  void Dump(Device::Drive d) const;

  Natural frequency_;
  std::int64_t half_second_;
  std::int64_t the_time_ = 0;
  Device::State the_event_ = Device::State::Startup;
  bool send_event_ = true;
  std::int64_t next_send_time_ = 0;
  bool has_error_ = false;
  const char* last_error_ = "";
  bool step_positions_known_ = false;
  Device::Per_Drive<Action_Data> the_actions_{};
  std::int64_t last_q_ = 0;
  std::int64_t last_x_ = 0;
  Step_Observer step_observer_;
};

// ---- the link ----

// How the simulation thread paces the controller clock. Real_Time advances it every
// 10 ms of the program clock. Lock_Step (tests) additionally holds the clock while a
// report is due or no caller waits for one, so that the host's answer to a report takes
// no controller time; with a program clock that jumps to the end of every sleep it runs
// as fast as the host answers.
enum class Pacing : std::uint8_t { Real_Time, Lock_Step };
void Set_Pacing(Pacing the_pacing);
// Tests: the controller clock runs on for the span whatever the host does, as it does in
// real time while the host stalls (in lock step it would wait for the host); returns once
// it has.
void Run_Ahead(std::chrono::milliseconds span);

void Start();
Device::State Actual_Stepper_State();  // waits until a report is due
bool Step_Position_Known();
Step_Information Actual_Step_Data();
void Set_Initial_Count(Natural c0_1, Natural c0_2);
void Set_Step_Positions(const Step_Positions& the_positions);
Time::Ut Synchronize_Start_Time();
void Update_Step_Positions(const Step_Positions& offsets);
void Transfer_Actions(const Action_List& m1, const Action_List& m2);
void Adjust(Device::Drive the_drive, Step_Count offset_per_action);
void Stop_All();
void Finish();  // ends the simulation thread and waits for it

// The controller clock in ticks (tests).
std::int64_t Controller_Time();

}  // namespace Motor::Io::Protocol::Simulation
