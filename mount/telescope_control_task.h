// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Inside the control thread (Telescope::Control_Task): its events, its own state, the
// mount drive as the thread sees it, and its actions. Only telescope*.cpp and tests
// include this header. Everything here runs on the control thread, or in a request body
// while the caller waits; nothing here is guarded.
//
//   telescope.cpp               the requests, the thread's loop, the record, the hand-over
//   telescope_control_task.cpp  the state machine and its simple actions
//   telescope_approach.cpp      the tick, the approach to a moving target and tracking
//   telescope_hand_control.cpp  direct moves, guiding corrections, speeds, time adjustment
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "astronomy/angle.h"
#include "astronomy/earth.h"
#include "astronomy/time.h"
#include "foundation/exceptions.h"
#include "foundation/log.h"
#include "mount/telescope.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"
#include "pointing/name_types.h"

namespace Telescope::Control_Task {

// What an accepted request asks of the state machine.
enum class Event : std::uint8_t {
  No_Event = 0,
  Align = 1,
  Halt = 2,
  Synch_On_Target = 3,
  Synch_Park_Position = 4,
  Park = 5,
  Follow = 6,
  Position = 7,
  User_Command = 8,
  Motor_Disconnected = 9,
  Motor_Fault = 10,
  Motor_Startup = 11,
  Motor_Ready = 12,
  Motor_Parked = 13,
  Motor_Parking = 14,
  Motor_Positioned = 15,
  Motor_Positioning = 16,
  Motor_Directing = 17,
  Time_Increment = 18,
};
inline constexpr std::uint8_t Event_Last = 18;
std::string Image_Of(Event item);

// What the running hand adjustment changes.
enum class Adjusting_Kind : std::uint8_t { First_Adjusting = 0, Second_Adjusting = 1, Time_Adjusting = 2 };

inline constexpr Time::Ut Half_Second{500'000'000};
inline constexpr Time::Ut Never = Time::In_The_Future;
// The correction speed that ends a guiding correction.
inline constexpr Angle::Signed Adjusting_Stopped = 0;
// Seconds of time shift per second of a time adjustment.
inline constexpr Time::Ut Time_Adjusting_Factor{50'000'000};

// The followed target gave no direction: raised inside the thread, turned into a
// warning and a stop by the planning actions.
QV_DECLARE_EXCEPTION(Target_Lost, "Telescope.Control_Task.Target_Lost");
// An action was called in a situation it cannot handle (no target function).
QV_DECLARE_EXCEPTION(Program_Error, "Telescope.Control_Task.Program_Error");

// The operations of the mount drive the thread uses. The program's drive is the mount
// drive itself (unit Motor); tests put a scripted one in its place.
class Drive {
 public:
  virtual ~Drive() = default;
  virtual void Open_Communication(Motor::State_Handler_Access state_handler) = 0;
  virtual void Close_Communication() = 0;
  virtual void Initialize() = 0;
  virtual void Define_Positions() = 0;
  virtual void Synch_Park_Position() = 0;
  // False when the position lies outside the limits on both pier sides.
  virtual bool Synch_Position(const Motor::Position& to) = 0;
  virtual Time::Ut Synchronize() = 0;
  virtual void Update_Positions() = 0;
  virtual void Synchronize_Positions() = 0;
  virtual void Change_Time(Time::Ut t) = 0;
  virtual void Update() = 0;
  virtual Time::Ut Arriving_Time(const Motor::Position& at_position, const Motor::Speed& with_speed) = 0;
  virtual Time::Ut Time_When_At(const Motor::Position& the_position) = 0;
  virtual bool Approach_Target_At(const Motor::Position& the_position, const Motor::Speed& with_speed) = 0;
  virtual bool Following(const Motor::Position& to, const Motor::Speed& final_speed, Time::Ut at_time,
                         Motor::Beyond_Limits beyond) = 0;
  virtual Time::Ut Time_When_Parked() = 0;
  virtual Time::Ut Time_When_Positioned(const Motor::Position& to) = 0;
  virtual void Allow_Inversion() = 0;
  virtual void Direct(Device::Drive the_drive, Angle::Signed with_speed) = 0;
  virtual void Adjust(Device::Drive the_drive, Angle::Signed with_speed) = 0;
  virtual void Stop() = 0;
  virtual Motor::Position_Data Positions() = 0;
  virtual bool Is_Inverse() = 0;
  // The controller's last Disconnected came from a report the link does not know.
  virtual bool Last_Loss_Is_Garbled() = 0;
  // The device the link speaks to is known to be the controller (one found on a port opened
  // again is not until it has been set up there).
  virtual bool Holds_The_Controller() = 0;
  // What has answered at the port opened again instead of the controller.
  virtual Device::Port_Finding At_The_Port() = 0;
};

// The drive the thread uses (the mount drive unless a test has put another in place).
Drive& The_Drive();

// A target as handed over: a position function and its identifier, as one pair.
struct Hand_Over {
  Get_Space_Access Get_Direction;
  Name::Id Id = Name::No_Id;
};

// The thread's own state; a new Task_State is the state at the thread's start.
struct Task_State {
  State The_State = State::Disconnected;
  Event The_Event = Event::No_Event;
  Event Event_After_Stop = Event::No_Event;  // Park, Position, Follow or Synch_On_Target after a stop
  Command The_User_Command = Command::End_Move;
  bool Is_Aligning = false;  // an Align waits for the next tick while tracking
  bool Has_New_Data = true;  // information changed without an event
  // The controller reported an error, or was cut off by a loss: it gets its positions
  // again once the mount rests.
  bool Set_Up_Is_Due = false;
  Stop_Cause Stopped_By = Stop_Cause::None;  // until the user's next request
  // The cause Stopped_By tells of a link lost while the mount rested: only until the link
  // is back. None when it tells of no such loss.
  Stop_Cause Cause_Ends_With_Link = Stop_Cause::None;
  // Stopped_By tells the present loss as the controller's error (it came from a report the
  // link did not know): the link may find since that the line was lost.
  bool Loss_Is_Told_As_Error = false;
  // The link has held the controller since its last loss (the thread looks after every
  // request): a device it lets go before it knows it as the controller is no new loss.
  bool Held_The_Controller = false;
  // Whether the controller moves the mount while it approaches or tracks a target: the
  // mount's and the target's positions at the first tick of the span looked at.
  int Progress_Ticks = 0;  // ticks of the span so far; 0: none begun
  Motor::Position Progress_From{};
  Motor::Position Target_From{};

  // Time control: the next slice starts at The_Current_Time (0 while none runs).
  Time::Ut The_Current_Time{};
  Time::Ut The_Arriving_Time = Never;      // when the approach meets the target
  Time::Ut The_Time_When_Stopped = Never;  // when the park, positioning or preparing move ends
  Time::Ut The_Next_Arriving_Time{};       // of the last Follow: 0, or the start of a pass
  bool Follow_Is_Taken = false;            // the last Follow will be carried out
  Name::Id The_Landmark = Name::No_Id;     // of the last Position_To
  // What became of the last Follow, told in the record.
  Follow_Outcome Last_Follow = Follow_Outcome::None;
  // The claims of the follows not yet planned (none: the window's own).
  std::vector<Claim> Follow_Claims;
  // The target handed over when the last follow was taken: the one its planning takes (a
  // target handed over later waits for the next follow).
  Hand_Over Follow_Target;
  // The target handed over when a synch came while tracking: the synch waits for the end of
  // the stop (and a follow asked for meanwhile waits for the synch), and a goto's target
  // handed over during the stop must not take its place.
  Hand_Over Synch_Target;

  // The followed target, taken from the hand-over at each follow.
  Name::Id Id = Name::No_Id;
  Get_Space_Access Get_Direction;
  bool Target_Is_Lost = false;

  // The slice times and the target's mount positions at them.
  Time::Ut Tb{};
  Time::Ut Te{};
  Time::Ut Tn{};
  Motor::Position Pb{};
  Motor::Position Pe{};
  Motor::Position Pn{};

  // Hand control.
  Angle::Values Moving_Speeds;  // angle per second, at least two
  int Directing_Index = 0;
  int Adjusting_Index = 0;
  int First_Adjust_Factor = 1;
  int Second_Adjust_Factor = 1;
  std::optional<Adjusting_Kind> The_Adjusting_Kind;
  Time::Ut The_Adjusting_Start_Time = Never;
  Time::Ut The_Adjusting_End_Time = Never;
  Time::Ut The_Time_Adjusting_Factor{};
  Time::Ut The_Time_Adjustment{};
  bool Is_Fast_Tracking = false;  // following a satellite: Increase and Decrease shift the time
};

// The state of the one control thread.
Task_State& Task();

// The target handed over last (a position function and its identifier, as one pair).
Hand_Over Handed_Over();

// The landmark's fixed direction, from the application's landmark access.
Earth::Direction Landmark_Direction_Of(const Name::Id& landmark);
// Raises the window's goto action through the application's goto handler, if any.
void Perform_Goto();

// The unit's log wrapper ("Telescope").
extern const Log::Traces Trace;

// ---- the state machine (telescope_control_task.cpp) ---------------------------------

// Runs the row of the present state for the event; then a controller that reported an
// error, or was cut off by a loss, is set up again once the mount rests, and the outcome of
// the last follow noted. A controller that reports its rest while the time line runs, with
// no stop asked of it, counts as one in error.
void Handle(Event the_event);
// Notes what became of the last follow after the event (Last_Follow): a follow that waited
// is planned once time control runs, and has failed once nothing waits for a tick any more.
void Note_Follow_Outcome(Event the_event);
// The link to the controller is lost (before the state becomes Disconnected): a mount
// that moved has stopped, and the user is told so; the controller is set up again once it
// is heard at rest. A loss that came from a report the link does not know (Is_Garbled) is
// the controller's error: the line was there; unless the link finds since, the mount still
// Disconnected, that the line no longer speaks the protocol: then it is told as lost. A
// device let go before the link held it as the controller is no new loss.
void Note_Link_Lost(bool is_garbled = false);
// A slice the stepper layer did not plan (Motor::Not_Planned, Motor::Drive_Behind) is told as
// why the mount stopped; any other failure is not.
void Note_Planning_Fault(std::exception_ptr failure);
void Time_Control_End();
// The speed list of the parameters, and the initial speed selections.
void Define_Speeds(const Angle::Values& moving_speeds);

// ---- the tick, approach and tracking (telescope_approach.cpp) -----------------------

// The target's mount position at The_Time (plus the time adjustment); Target_Lost when
// the position function has no direction.
Motor::Position Position_At(Time::Ut the_time);
// The half-second tick: advances the planning time and the slice positions; the event
// is Time_Increment, or No_Event when the target was lost (the mount is then stopped).
Event Increment_Time();
bool Follow_New_Target();
// The follow about to be planned (Follow_Target, of the follow taken last) goes ahead
// unless the link that asked for it has withdrawn it meanwhile: the follows asked before it are
// then given up too (their targets have been replaced), and none is carried out. A follow
// without a claim (the window's) goes ahead. The claims are done with either way.
bool Commit_Follow();
bool Goto_Target();
bool Following_Target();
void Undefine_Slice_Positions();

// ---- hand control (telescope_hand_control.cpp) --------------------------------------

void Set_Orientation(Orientation the_orientation);
void Set_Directing_Speed(int index);
void Set_Adjusting_Speed(int index);
void Direct_Handling();
void Adjust_Handling();
void End_Adjust();
// The time adjustment's bookkeeping at every tick.
void Increment_Offset();

}  // namespace Telescope::Control_Task
