// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The control thread's state machine: for each state the events that do something there
// (every other event is ignored), and the simple actions those rows run. The approach
// and tracking actions are in telescope_approach.cpp, the hand control in
// telescope_hand_control.cpp.

#include "mount/telescope_control_task.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "foundation/enumeration_images.h"
#include "pointing/alignment.h"
#include "pointing/numerics.h"

namespace Telescope::Control_Task {

namespace {

constexpr const char* Event_Images[] = {
    "NO_EVENT",      "ALIGN",        "HALT",          "SYNCH_ON_TARGET",    "SYNCH_PARK_POSITION", "PARK",
    "FOLLOW",        "POSITION",     "USER_COMMAND",  "MOTOR_DISCONNECTED", "MOTOR_FAULT",         "MOTOR_STARTUP",
    "MOTOR_READY",   "MOTOR_PARKED", "MOTOR_PARKING", "MOTOR_POSITIONED",   "MOTOR_POSITIONING",   "MOTOR_DIRECTING",
    "TIME_INCREMENT"};

Task_State& T() { return Task(); }
Drive& Mount() { return The_Drive(); }

void Go(State the_state) { T().The_State = the_state; }

// ---- the simple actions -----------------------------------------------------------------

void Stop_Target() {
  if (T().Event_After_Stop != Event::No_Event) {
    T().Event_After_Stop = Event::No_Event;  // a stop is already under way: only its sequel ends
  } else {
    Mount().Stop();
  }
  Go(State::Stopping);
}

void Stop_And(Event sequel) {
  Mount().Stop();
  Go(State::Stopping);
  T().Event_After_Stop = sequel;
}

void Do_Park() {
  Alignment::Clear_Corrections();
  const Time::Ut when = Mount().Time_When_Parked();
  // A mount that stands at the park position already does not move and reports nothing.
  if (when > Time::Ut{}) {
    T().The_Time_When_Stopped = when;
    Go(State::Parking);
  }
}

void Do_Position() {
  const Motor::Position position = Numerics::Position_Of(Landmark_Direction_Of(T().The_Landmark));
  T().The_Time_When_Stopped = Mount().Time_When_Positioned(position);
  if (T().The_Time_When_Stopped > Time::Ut{}) {
    Go(State::Positioning);
  }
}

// Starts the controller's time line; the next tick starts the follow. A controller whose
// time line does not start leaves the mount at rest.
void Synchronize_Time() {
  // The target followed before is done with: the next tick must not take its positions (a
  // satellite that has left its track would count as lost, and the new follow not start).
  T().Get_Direction = nullptr;
  try {
    T().The_Current_Time = Mount().Synchronize();
  } catch (const std::exception& failure) {
    Time_Control_End();
    Trace.Error("time line not started: " + Exceptions::Name_Of(failure));
    return;
  }
  Trace.Write("start time => " + Time::Image_Of(T().The_Current_Time, false));
}

// Declares the mount to stand at the target now; whether it does. A synch that fails is an
// error and leaves the controller's positions as they were.
bool Synch_On(const Hand_Over& target) {
  if (!target.Get_Direction) {
    Trace.Error("undefined synch target");
    return false;
  }
  const Time::Ut now = Time::Universal();
  const Space::Direction direction = target.Get_Direction(target.Id, now);
  if (!direction.Is_Known) {
    Trace.Error("undefined synch target direction");
    return false;
  }
  if (!Mount().Synch_Position(Numerics::Position_Of(direction, Alignment::Corrections(), now, Mount().Is_Inverse()))) {
    Trace.Error("synch on target not possible");
    return false;
  }
  return true;
}

// A synch that fails leaves the state as it was: a mount whose positions are not
// established (Ready) must not count as established, nor a parked one as away from park.
// Nor does it follow the target: a goto from there would start from a wrong place.
void Do_Synch_On_Target(const Hand_Over& target) {
  if (!Synch_On(target)) return;
  Go(State::Stopped);
  Perform_Goto();
}

void Handle_Positioned() {
  Go(State::Stopped);
  Time_Control_End();
  const Hand_Over synch_target = std::exchange(T().Synch_Target, {});
  switch (T().Event_After_Stop) {
    case Event::Synch_On_Target:
      Do_Synch_On_Target(synch_target);
      break;
    case Event::Park:
      Do_Park();
      break;
    case Event::Follow:
      // A goto that came during the stop for a synch: the synch first, then its follow (its
      // link has been told it is carried out, whether the synch holds or not).
      if (synch_target.Get_Direction) (void)Synch_On(synch_target);
      Synchronize_Time();
      break;
    case Event::Position:
      Do_Position();
      break;
    default:
      break;
  }
  T().Event_After_Stop = Event::No_Event;
}

// The mount stops while its time line runs. The line ends with the stop: the controller's
// report of its rest then ends the move as one the thread asked for, and a later follow from
// rest starts a line of its own (one left running would have it wait for a tick that never
// comes).
void Stop_Time_Line() {
  Mount().Stop();
  Time_Control_End();
}

// The first tick of a follow from rest. A follow that cannot be planned, or has been
// withdrawn meanwhile, ends with its time line: a later tick must not plan it after all,
// once it has been told as not carried out.
void Handle_Time_Increment() {
  if (Commit_Follow() && Follow_New_Target()) {
    Mount().Update();
  } else {
    Stop_Time_Line();
  }
}

// A new follow while time control runs; a failed one stops the mount. One withdrawn by its
// link meanwhile is not taken: the mount goes on as it was.
void Follow_Or_Stop(State after_failure) {
  if (!Commit_Follow()) {
    return;
  }
  if (Follow_New_Target()) {
    T().Follow_Is_Taken = true;
  } else {
    Stop_Time_Line();
    Go(after_failure);
  }
}

// A follow asked of the resting mount: its first tick starts it. When an earlier follow
// already waits for that tick, the time line runs: that tick takes the target handed over
// last, and starting the line again would only delay it.
void Follow_From_Rest() {
  if (T().The_Current_Time == Time::Ut{}) {
    Synchronize_Time();
  }
  T().Follow_Is_Taken = T().The_Current_Time != Time::Ut{};
}

// A stop under way, and then the follow.
void Stop_And_Follow() {
  Stop_And(Event::Follow);
  T().Follow_Is_Taken = true;
}

void Goto_Or_Stop(State after_failure) {
  if (Goto_Target()) {
    Mount().Update();
  } else {
    Stop_Time_Line();
    Go(after_failure);
  }
}

// The stop has ended otherwise than at rest somewhere (at the park position, without
// established positions, or in a park move): the time line is over and a sequel asked for
// during the stop is dropped. Left behind, it would end some later move, and a later stop
// would take it for a stop under way and leave the motors running.
void End_Stop_In(State the_state) {
  Go(the_state);
  Time_Control_End();
  T().Event_After_Stop = Event::No_Event;
}

// A follow asked of the resting mount has started the controller's time line and waits for
// its first tick. A request that stops or moves the mount otherwise ends that follow first:
// the tick would set the mount moving towards the target after all.
void End_Waiting_Follow(Event e) {
  if (T().The_Current_Time == Time::Ut{}) {
    return;
  }
  switch (e) {
    case Event::Halt:
    case Event::Park:
    case Event::Position:
    case Event::Synch_On_Target:
    case Event::Synch_Park_Position:
    case Event::Motor_Fault:
      break;
    case Event::User_Command:
      if (T().The_User_Command > Command::End_Move) {
        return;  // a change of speed only
      }
      break;
    default:
      return;
  }
  Stop_Time_Line();
}

void End_Time_Control_And_Stop() {
  Go(State::Stopping);
  Time_Control_End();
}

// The alignment waiting for this tick: the controller's positions take the corrections.
void Align_Step() {
  if (!T().Is_Aligning) {
    return;
  }
  if (Alignment::Is_One_Star()) {
    Mount().Synchronize_Positions();
  } else {
    Mount().Update_Positions();
    Undefine_Slice_Positions();
  }
  T().Is_Aligning = false;
}

// ---- a controller in error ---------------------------------------------------------------

// Why the mount stopped, told until the user's next request; the first cause stays.
void Note_Cause(Stop_Cause cause) {
  if (T().Stopped_By == Stop_Cause::None) {
    T().Stopped_By = cause;
  }
}

// A controller that reports an error drops every action it is sent until its positions are
// set again. Once it is set up, the next follow starts a new time line. While it starts
// (Startup, Ready) its positions are set on the way anyway.
void Note_Controller_Error() {
  if (T().The_State == State::Startup || T().The_State == State::Ready) {
    return;
  }
  Trace.Error("controller error - mount stopped");
  T().Set_Up_Is_Due = true;
  T().Event_After_Stop = Event::No_Event;  // a park or follow after the stop would not be carried out
  Note_Cause(Stop_Cause::Controller_Error);
}

// A controller that has stopped executing actions without telling (or whose error was not
// heard) keeps its axes standing: a span of ticks in which the target moved by far more
// than a step on some axis, and the mount not by a single one on either, tells it.
constexpr int Progress_Span = 8;                           // ticks: four seconds
const Angle::Value Target_Move = Angle::Of_Degrees(0.01);  // more than the sidereal rate makes in the span

bool Makes_No_Progress() {
  Task_State& t = T();
  const bool moves =
      t.The_State == State::Approaching || t.The_State == State::Tracking || t.The_State == State::Adjusting;
  const Motor::Position now = moves ? Mount().Positions().Positions : Motor::Position{};
  if (!Motor::Is_Defined(now) || !Motor::Is_Defined(t.Pb)) {
    t.Progress_Ticks = 0;
    return false;
  }
  if (t.Progress_Ticks > 0 && t.Progress_Ticks < Progress_Span) {
    ++t.Progress_Ticks;
    return false;
  }
  const bool has_span = t.Progress_Ticks > 0;
  const Motor::Speed target = Motor::Speed_Of(t.Pb, t.Target_From);
  const auto beyond = [](Angle::Signed move) {
    return std::abs(std::int64_t{move}) > std::int64_t{Angle::Signed_Of(Target_Move)};
  };
  const bool stands = has_span && now == t.Progress_From && (beyond(target.First) || beyond(target.Second));
  // The next span begins here.
  t.Progress_From = now;
  t.Target_From = t.Pb;
  t.Progress_Ticks = 1;
  return stands;
}

// The controller takes the position it reports as its own (the receiver stored it with its
// last report at rest): that ends its error and nothing moves. A starting controller gets
// its positions on the way to Ready anyway; one that stopped without established positions
// (Ready) does not.
void Set_Up_If_Due(State before) {
  Task_State& t = T();
  if (!t.Set_Up_Is_Due) {
    return;
  }
  const bool is_starting = t.The_State == State::Startup || (t.The_State == State::Ready && before <= State::Startup);
  const bool rests = t.The_State == State::Ready || t.The_State == State::Stopped || t.The_State == State::Parked;
  if (is_starting) {
    t.Set_Up_Is_Due = false;
  } else if (rests && t.The_Current_Time == Time::Ut{}) {
    t.Set_Up_Is_Due = false;
    Mount().Define_Positions();
    Trace.Warning("controller set up again");
  }
}

// The controller reports that it stands while the thread's time line runs, and the thread
// has asked for no stop (each stop it asks for ends the line or leaves time control). It has
// run out of the slices it was sent (the host stalled) and drops every later action until
// its positions are set: an error, though it does not tell one.
bool Stops_On_Its_Own(Event e) {
  const bool rests = e == Event::Motor_Positioned || e == Event::Motor_Ready || e == Event::Motor_Parked;
  return rests && T().The_State >= State::Preparing && T().The_Current_Time != Time::Ut{};
}

// ---- the rows -------------------------------------------------------------------------

// Disconnected and Startup share the rows of a starting controller.
bool Starting(Event e) {
  switch (e) {
    case Event::Motor_Startup:
      Mount().Initialize();
      Go(State::Startup);
      return true;
    case Event::Motor_Ready:
      Mount().Define_Positions();
      Go(State::Ready);
      return true;
    case Event::Motor_Parked:
      Go(State::Parked);
      return true;
    case Event::Motor_Positioned:
      Go(State::Stopped);
      return true;
    default:
      return false;
  }
}

void Disconnected(Event e) {
  if (!Starting(e)) {
    // The controller taken back after a lost link still runs a move it was handed (a park the
    // loss broke off, a hand move whose end went with the line): nothing the program wants of
    // it now. It is stopped, and the user told why (a controller's error stays the cause told).
    // One that ran its time line has run out of slices meanwhile, and stops on its own.
    const bool moves = e == Event::Motor_Parking || e == Event::Motor_Positioning || e == Event::Motor_Directing;
    const bool after_a_loss = T().Stopped_By == Stop_Cause::Link_Lost || T().Stopped_By == Stop_Cause::None;
    if (moves && T().Set_Up_Is_Due && after_a_loss) {
      Trace.Warning("controller found moving - stopped");
      T().Stopped_By = Stop_Cause::Found_Moving;
    }
    Mount().Stop();
  }
  if (e == Event::Motor_Disconnected) {
    Time_Control_End();  // the slices planned from now on would not reach the controller
  }
  T().Event_After_Stop = Event::No_Event;
}

// The requests of a mount at rest (Ready, Parked, Stopped).
bool Resting(Event e) {
  switch (e) {
    case Event::Synch_On_Target:
      Do_Synch_On_Target(Handed_Over());
      return true;
    case Event::Synch_Park_Position:
      Mount().Synch_Park_Position();
      return true;
    case Event::Park:
      Do_Park();
      return true;
    case Event::User_Command:
      Direct_Handling();
      return true;
    case Event::Motor_Parking:
      Go(State::Parking);
      return true;
    case Event::Motor_Directing:
      Go(State::Directing);
      return true;
    default:
      return false;
  }
}

void Ready(Event e) {
  if (!Resting(e) && e == Event::Motor_Parked) {
    Go(State::Parked);
  }
}

// Parked and Stopped: a follow starts the time line, its first tick starts the follow.
bool Resting_With_Positions(Event e) {
  if (Resting(e)) {
    return true;
  }
  switch (e) {
    case Event::Follow:
      Follow_From_Rest();
      return true;
    case Event::Position:
      Do_Position();
      return true;
    case Event::Motor_Positioning:
      Go(State::Positioning);
      return true;
    case Event::Time_Increment:
      Handle_Time_Increment();
      return true;
    default:
      return false;
  }
}

void Parked(Event e) {
  End_Waiting_Follow(e);
  if (!Resting_With_Positions(e) && e == Event::Motor_Ready) {
    Go(State::Ready);
  }
}

void Stopped(Event e) {
  End_Waiting_Follow(e);
  if (Resting_With_Positions(e)) {
    return;
  }
  switch (e) {
    case Event::Motor_Parked:
      Go(State::Parked);
      break;
    case Event::Motor_Positioned:
      // The controller reports the rest it was in before a follow started its time line
      // (after a synch, say): the follow waits for its first tick and goes on.
      if (T().The_Current_Time == Time::Ut{}) {
        Handle_Positioned();
      }
      break;
    default:
      break;
  }
}

void Parking(Event e) {
  switch (e) {
    case Event::Halt:
    case Event::Motor_Fault:
      Mount().Stop();
      Go(State::Stopping);
      break;
    case Event::Motor_Parked:
      Go(State::Parked);
      break;
    case Event::Motor_Positioned:
      Go(State::Stopped);
      break;
    default:
      break;
  }
}

void Stopping(Event e) {
  switch (e) {
    case Event::Halt:
      T().Event_After_Stop = Event::No_Event;
      break;
    case Event::Follow:
      // Followed once the mount has come to rest, as from a positioning.
      T().Event_After_Stop = Event::Follow;
      T().Follow_Is_Taken = true;
      break;
    case Event::Motor_Ready:
      End_Stop_In(State::Ready);
      break;
    case Event::Motor_Parked:
      End_Stop_In(State::Parked);
      break;
    case Event::Motor_Parking:
      End_Stop_In(State::Parking);
      break;
    case Event::Motor_Positioned:
      Handle_Positioned();
      break;
    default:
      // A tick here was on its way when the stop was ordered: the time line is ending,
      // and a follow started from it would set the mount moving again after the stop.
      break;
  }
}

void Directing(Event e) {
  switch (e) {
    case Event::Halt:
    case Event::Motor_Fault:
      Mount().Stop();
      break;
    case Event::User_Command:
      if (T().The_User_Command == Command::End_Move) {
        Mount().Stop();
      }
      break;
    case Event::Motor_Ready:
      Go(State::Ready);
      break;
    case Event::Motor_Parked:
      Go(State::Parked);
      break;
    case Event::Motor_Positioned:
      Go(State::Stopped);
      break;
    default:
      break;
  }
}

void Positioning(Event e) {
  switch (e) {
    case Event::Halt:
      Stop_Target();
      break;
    case Event::Park:
      Stop_And(Event::Park);
      break;
    case Event::Follow:
      Stop_And_Follow();
      break;
    case Event::Position:
      Stop_And(Event::Position);
      break;
    case Event::Motor_Fault:
      Mount().Stop();
      Go(State::Stopping);
      break;
    case Event::Motor_Parked:
      Go(State::Parked);
      break;
    case Event::Motor_Positioned:
      Handle_Positioned();
      break;
    case Event::Time_Increment:
      Handle_Time_Increment();
      break;
    default:
      break;
  }
}

// The rows every state of time control (Preparing .. Adjusting) shares. A failed new
// follow ends in After_Failed_Follow.
bool Time_Controlled(Event e, State after_failed_follow) {
  switch (e) {
    case Event::Park:
      Stop_And(Event::Park);
      return true;
    case Event::Position:
      Stop_And(Event::Position);
      return true;
    case Event::Follow:
      Follow_Or_Stop(after_failed_follow);
      return true;
    case Event::Motor_Fault:
      // The controller in error runs on with its time line, its axes standing.
      Mount().Stop();
      End_Time_Control_And_Stop();
      return true;
    case Event::Motor_Positioning:
      End_Time_Control_And_Stop();
      return true;
    case Event::Motor_Positioned:
      Handle_Positioned();
      return true;
    default:
      return false;
  }
}

void Preparing(Event e) {
  if (Time_Controlled(e, State::Stopping)) {
    return;
  }
  switch (e) {
    case Event::Halt:
      Stop_Target();
      break;
    case Event::Time_Increment:
      if (T().The_Time_When_Stopped <= T().Tb) {
        Go(State::Waiting);
      }
      Mount().Update();
      break;
    default:
      break;
  }
}

void Waiting(Event e) {
  if (Time_Controlled(e, State::Stopped)) {
    return;
  }
  switch (e) {
    case Event::Halt:
      Stop_Target();
      break;
    case Event::Time_Increment:
      if (T().The_Arriving_Time <= T().Tb) {
        Goto_Or_Stop(State::Stopped);
      } else {
        Mount().Update();
      }
      break;
    default:
      break;
  }
}

void Approaching(Event e) {
  if (Time_Controlled(e, State::Stopping)) {
    return;
  }
  switch (e) {
    case Event::Halt:
      Stop_Target();
      break;
    case Event::Time_Increment:
      if (T().The_Arriving_Time <= T().Tb) {
        if (Following_Target()) {
          Go(State::Tracking);
          Mount().Update();
        } else {
          Goto_Or_Stop(State::Stopping);
        }
      } else {
        Mount().Update();
      }
      break;
    default:
      break;
  }
}

void Tracking(Event e) {
  if (Time_Controlled(e, State::Stopping)) {
    return;
  }
  switch (e) {
    case Event::Align:
      T().Is_Aligning = true;
      break;
    case Event::Halt:
      Stop_Target();
      break;
    case Event::Synch_On_Target:
      // On the target handed over now: a goto may hand over its own before the stop ends.
      Stop_And(Event::Synch_On_Target);
      T().Synch_Target = Handed_Over();
      break;
    case Event::User_Command:
      Adjust_Handling();
      break;
    case Event::Time_Increment:
      if (Following_Target()) {
        Mount().Update();
        Align_Step();
      } else {
        Goto_Or_Stop(State::Stopping);
      }
      break;
    default:
      break;
  }
}

void Adjusting(Event e) {
  if (Time_Controlled(e, State::Stopping)) {
    return;
  }
  switch (e) {
    case Event::Halt:
      // The motors stop; the state stays until the controller reports the stop. A tick
      // already on its way must not send the next slice and set them moving again.
      Stop_Time_Line();
      break;
    case Event::User_Command:
      if (T().The_User_Command == Command::End_Move || T().The_User_Command == Command::End_Change) {
        End_Adjust();
      }
      break;
    case Event::Time_Increment:
      if (Following_Target()) {
        Mount().Update();
      } else {
        Goto_Or_Stop(State::Stopping);
      }
      break;
    default:
      break;
  }
}

}  // namespace

std::string Image_Of(Event item) { return Enumeration_Images::Entry_Of(Event_Images, item); }

void Time_Control_End() {
  T().The_Time_Adjustment = Time::Ut{};
  T().The_Current_Time = Time::Ut{};
  T().Is_Aligning = false;
  T().Progress_Ticks = 0;
}

// Whatever the mount did when the link went, the controller may have taken frames whose
// reports went with the link: the start of a time line (which then runs out of slices and
// leaves the controller in error), a stop, positions; one cut off while its axes ran has run
// out of actions meanwhile, and the error it reported then may have been lost as well. So
// once it is heard at rest again it is set up as after a reported error, unless it has
// restarted (it is set up as at the start then). A link lost while the mount moved is told
// until the user's next request, one lost while it rested while it is lost. A loss that
// came from a report the link did not know is the controller's error, until the link finds
// that the line no longer speaks the protocol: the line is lost, and told so. A device the
// link let go before it knew it as the controller is no loss of the controller's: the
// thread stands as disconnected as before.
void Note_Planning_Fault(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Motor::Not_Planned&) {
    Note_Cause(Stop_Cause::Not_Planned);
  } catch (const Motor::Drive_Behind&) {
    Note_Cause(Stop_Cause::Drive_Behind);
  } catch (...) {
  }
}

void Note_Link_Lost(bool is_garbled) {
  Task_State& t = T();
  const State state = t.The_State;
  if (state == State::Disconnected || !t.Held_The_Controller) {
    if (!is_garbled && t.Loss_Is_Told_As_Error) {
      t.Loss_Is_Told_As_Error = false;
      Trace.Error("link to the controller lost");
      if (t.Stopped_By == Stop_Cause::Controller_Error) t.Stopped_By = Stop_Cause::Link_Lost;
      if (t.Cause_Ends_With_Link == Stop_Cause::Controller_Error) t.Cause_Ends_With_Link = Stop_Cause::Link_Lost;
    }
    return;
  }
  const Stop_Cause cause = is_garbled ? Stop_Cause::Controller_Error : Stop_Cause::Link_Lost;
  const std::string what = is_garbled ? "controller error" : "link to the controller lost";
  t.Held_The_Controller = false;
  t.Set_Up_Is_Due = true;
  t.Loss_Is_Told_As_Error = is_garbled && t.Stopped_By == Stop_Cause::None;
  if (state == State::Parking || state >= State::Stopping) {
    Trace.Error(what + " - mount stopped");
    Note_Cause(cause);
  } else if (t.Stopped_By == Stop_Cause::None) {
    Trace.Error(what);
    t.Stopped_By = cause;
    t.Cause_Ends_With_Link = cause;
  }
}

void Handle(Event the_event) {
  const State before = T().The_State;
  if (the_event == Event::Time_Increment && Makes_No_Progress()) {
    Trace.Error("controller makes no progress");
    the_event = Event::Motor_Fault;  // as though it had reported its error
  }
  if (the_event == Event::Motor_Fault) {
    Note_Controller_Error();
  }
  if (Stops_On_Its_Own(the_event)) {
    Trace.Error("controller stopped on its own");
    Note_Controller_Error();
    Go(State::Stopping);  // the stop has ended: the report brings the mount to rest there
  }
  switch (T().The_State) {
    case State::Disconnected:
      Disconnected(the_event);
      break;
    case State::Startup:
      Starting(the_event);
      break;
    case State::Ready:
      Ready(the_event);
      break;
    case State::Parked:
      Parked(the_event);
      break;
    case State::Parking:
      Parking(the_event);
      break;
    case State::Stopped:
      Stopped(the_event);
      break;
    case State::Stopping:
      Stopping(the_event);
      break;
    case State::Directing:
      Directing(the_event);
      break;
    case State::Positioning:
      Positioning(the_event);
      break;
    case State::Preparing:
      Preparing(the_event);
      break;
    case State::Waiting:
      Waiting(the_event);
      break;
    case State::Approaching:
      Approaching(the_event);
      break;
    case State::Tracking:
      Tracking(the_event);
      break;
    case State::Adjusting:
      Adjusting(the_event);
      break;
  }
  Set_Up_If_Due(before);
  if (T().Event_After_Stop != Event::Synch_On_Target && T().Event_After_Stop != Event::Follow) {
    T().Synch_Target = {};  // no synch waits for the end of a stop (any more)
  }
  Note_Follow_Outcome(the_event);
  if (T().The_State != State::Disconnected) T().Loss_Is_Told_As_Error = false;
  const Stop_Cause at_rest = T().Cause_Ends_With_Link;
  const bool is_back = T().The_State != State::Disconnected && Mount().Holds_The_Controller();
  if (at_rest != Stop_Cause::None && (is_back || T().Stopped_By != at_rest)) {
    // The link is back (or a newer cause is told): the loss at rest is over.
    if (T().Stopped_By == at_rest) T().Stopped_By = Stop_Cause::None;
    T().Cause_Ends_With_Link = Stop_Cause::None;
  }
}

void Note_Follow_Outcome(Event the_event) {
  Task_State& t = T();
  // A follow waits for the end of the stop under way, or for the first tick of the time
  // line started for it at rest (Positioning: the controller told a move of its own
  // meanwhile, the tick still starts the follow).
  const bool before_tick =
      t.The_State == State::Parked || t.The_State == State::Stopped || t.The_State == State::Positioning;
  const bool waits = t.Event_After_Stop == Event::Follow || (before_tick && t.The_Current_Time != Time::Ut{});
  if (the_event == Event::Follow) {
    t.Last_Follow = !t.Follow_Is_Taken ? Follow_Outcome::Failed
                    : waits            ? Follow_Outcome::Waiting
                                       : Follow_Outcome::Planned;
  } else if (t.Last_Follow == Follow_Outcome::Waiting && !waits) {
    t.Last_Follow = t.The_State >= State::Preparing ? Follow_Outcome::Planned : Follow_Outcome::Failed;
  }
  if (t.Last_Follow != Follow_Outcome::Waiting) {
    t.Follow_Claims.clear();  // nothing waits for a planning
  }
}

}  // namespace Telescope::Control_Task
