// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The telescope: the one thread "control" (Telescope::Control_Task) that owns the mount's
// behaviour. It parks, stops, slews to and follows targets, aligns and synchronises
// through its state machine, serves the hand box's direction and rate commands, and
// reports every change through the information handler given to Start.
//
// Every operation below except Start and Define_Space_Access is a request to that
// thread: the caller waits until the thread has taken it and handled it, one request at
// a time. The motor receiver thread reports every controller state through
// Motor_State_Handler; the half-second tick of a running time line drives the planning
// of time-controlled motion in half-second slices.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "astronomy/angle.h"
#include "astronomy/earth.h"
#include "astronomy/space.h"
#include "astronomy/time.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"
#include "pointing/name_types.h"

namespace Telescope {

// The states of the thread. The axis positions are established in every state beyond
// Ready (compare with >). A device the link has found on a port opened again is set up as
// a controller is, but it is no controller of the mount's until the link knows it as ours:
// meanwhile the record tells Disconnected, and the requests that act on the mount are not
// carried out.
enum class State : std::uint8_t {
  Disconnected = 0,  // no controller link
  Startup = 1,       // the controller is starting
  Ready = 2,         // the controller is ready, the axis positions are not yet established
  Parked = 3,        // at the park position
  Parking = 4,       // moving to the park position
  Stopped = 5,       // at rest somewhere other than the park position
  Stopping = 6,      // a stop has been ordered and the mount is coming to rest
  Directing = 7,     // moving by a direction command
  Positioning = 8,   // moving to a fixed position (landmark)
  Preparing = 9,     // moving to the waiting position of a target whose pass begins later
  Waiting = 10,      // at the waiting position until the target's arrival time
  Approaching = 11,  // moving so as to meet a moving target at the arrival time
  Tracking = 12,     // following the target
  Adjusting = 13,    // following the target while a hand adjustment runs
};
inline constexpr std::uint8_t State_Last = 13;

// The hand box's direction and rate commands.
enum class Command : std::uint8_t {
  Move_Left = 0,
  Move_Right = 1,
  Move_Up = 2,
  Move_Down = 3,
  End_Move = 4,
  Increase = 5,
  Decrease = 6,
  End_Change = 7,
  Set_Guiding_Rate = 8,
  Set_Centering_Rate = 9,
  Set_Finding_Rate = 10,
  Set_Slewing_Rate = 11,
};
inline constexpr std::uint8_t Command_Last = 11;

// How the image in the eyepiece or camera is turned: the signs of the guiding corrections.
enum class Orientation : std::uint8_t { Correct = 0, Upside_Down = 1, Backwards = 2, Rotated = 3 };
inline constexpr std::uint8_t Orientation_Last = 3;

// Why the mount stopped without being asked to: told to the user until the user's next
// request (Halt, Follow, Position_To, Align, a synch, Park, a hand-box command). A link
// lost while the mount rested is told while it is lost.
enum class Stop_Cause : std::uint8_t {
  None = 0,
  Link_Lost = 1,         // the link to the controller was lost (while the mount moved)
  Controller_Error = 2,  // the controller reported an error; it has been set up again
  Not_Planned = 3,       // a slice of the motion could not be planned (Motor::Not_Planned)
  Drive_Behind = 4,      // an axis would have stayed behind its motion (Motor::Drive_Behind)
  Found_Moving = 5,      // the controller came back from a lost link still moving, and was stopped
};

// What became of the last follow asked for (Follow). A follow from rest, or one asked
// during a stop, is planned only at the first tick of the time line started for it: until
// then it waits, and its first planning tells whether it is carried out.
enum class Follow_Outcome : std::uint8_t {
  None = 0,     // no follow asked for yet
  Waiting = 1,  // taken; its first slice is not planned yet
  Planned = 2,  // the mount sets out for the target (or for where a satellite's pass begins)
  Failed = 3,   // not carried out: not taken, its first planning failed, or it ended before
};

// A link's goto is answered within a limit of time, and its follow from rest is planned only
// at the first tick of its time line. The follow is committed when it is first planned, or
// withdrawn by its link when the limit comes first; never both, so that the link's answer
// is what the mount does. Any thread.
class Follow_Claim {
 public:
  // Whether the follow goes ahead: true unless its link has withdrawn it.
  bool Commit();
  // Whether the follow is given up: true unless the telescope has committed it.
  bool Withdraw();
  bool Is_Withdrawn() const;

 private:
  enum : std::uint8_t { Open, Committed, Withdrawn };
  bool Decide(std::uint8_t decision);
  std::atomic<std::uint8_t> state_{Open};
};
// None for the window's own follows, which wait as long as it takes.
using Claim = std::shared_ptr<Follow_Claim>;

// Upper-case images: "PARKED", "MOVE_LEFT", "UPSIDE_DOWN".
std::string Image_Of(State item);
std::string Image_Of(Command item);
std::string Image_Of(Orientation item);

// A target's position function: its apparent direction at Ut, or Space::Unknown_Direction
// when it has none then (a satellite outside its tracks).
using Get_Space_Access = std::function<Space::Direction(const Name::Id& item, Time::Ut ut)>;

// Called on the control thread after every handled change; it must return at once and
// must not call back into the telescope.
using Information_Update_Handler = std::function<void()>;

// The fixed horizontal direction of a landmark target (the catalogs answer it).
using Landmark_Access = std::function<Earth::Direction(const Name::Id& landmark)>;

// Raises the window's goto action, as the Goto button does.
using Goto_Handler = std::function<void()>;

// The information record of the thread.
struct Data {
  State Status = State::Disconnected;
  bool Target_Lost = false;                // the target was lost since the last record
  Space::Direction Target_Direction{};     // the target at Universal_Time
  Space::Direction Actual_Direction{};     // where the mount points, at Universal_Time
  Earth::Direction Local_Direction{};      // the same in the mount frame
  Earth::Direction Adjustment{};           // the part due to the controller's offsets
  Earth::Direction Alignment_Offsets{};    // the correction grid's offset while following
  Earth::Direction Pole_Offsets{};         // of the three-star alignment
  Space::Direction Rotations{};            // of the three-star alignment
  Motor::Position_Data Motor_Positions{};  // as the controller reports them
  Angle::Value System_Error{};             // of the three-star alignment
  Time::Ut Arriving_Time{};                // when the running move ends; 0 when none
  Time::Ut Universal_Time{};               // the moment the record describes
  Time::Ut Time_Adjustment{};              // the followed target's accumulated time shift
  // Why the mount stopped by itself, if it did.
  Stop_Cause Stopped_By = Stop_Cause::None;
  // Disconnected: what answers at the controller's port opened again instead of it.
  Device::Port_Finding At_The_Port = Device::Port_Finding::Nothing_Known;
  Follow_Outcome Last_Follow = Follow_Outcome::None;
  friend bool operator==(const Data&, const Data&) = default;
};

// ---- start and end ------------------------------------------------------------------

// Stores the handler, starts the control thread and opens the controller link through it;
// returns when the link is open. A failure to open it is raised here and ends the thread.
void Start(Information_Update_Handler update_handler);

// Closes the controller link and ends the thread; returns when it has ended.
void Close();

// The application's answers to what the telescope cannot know itself: where a landmark
// is, and how a goto is raised after a synch on a target. Installed at start-up.
void Set_Landmark_Access(Landmark_Access landmark_access);
void Set_Goto_Handler(Goto_Handler goto_handler);

// ---- the target hand-over -----------------------------------------------------------

// Hands over the next target: its position function and identifier, always as one pair.
// The thread takes them at its next follow or synch on the target. Any thread.
void Define_Space_Access(Get_Space_Access get_direction, const Name::Id& the_id);

// ---- requests -------------------------------------------------------------------------
// Each fails with Constraint_Error when the thread does not run (before Start, after
// Close).

// The motor receiver thread's report of a new motor state.
void Motor_State_Handler(Motor::State new_state);
// The information record at this moment.
Data Information();
// A hand-box command; ignored until the controller has started.
void Execute(Command the_command);
// The image orientation for the signs of the guiding corrections.
void Set(Orientation the_orientation);
void Halt();
// Follows the handed-over target; Arriving_Time is 0, or the start of a satellite's pass.
// True when the follow will be carried out: the mount sets out for the target now, once
// the stop under way has ended, or, from rest, at the next tick. False when the state
// takes no follow (no established positions, parking, a move by hand) or it failed at
// once (the mount is then stopped). A follow that waits for its first tick can still fail
// there: the record's Last_Follow tells. A follow whose claim has been withdrawn is not
// taken, nor planned later: it never moves the mount, and a follow that waits goes on
// waiting with the target it was taken with. Of follows that wait for the same tick the
// last one taken decides: withdrawn by then, none is carried out.
bool Follow(Time::Ut arriving_time, Claim claim = nullptr);
void Position_To(const Name::Id& landmark);
void Align();
void Synch_On_Target();
void Synch_Park_Position();
// True when the park will be carried out: the mount sets out for the park position, does
// so once the stop under way has ended, or stands parked. False when the state takes no
// park, or nothing moves because the mount's position is not established (Ready with the
// park position standing in for it), or the link holds no controller.
bool Park();

}  // namespace Telescope
