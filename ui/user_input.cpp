// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/user_input.h"

#include <pthread.h>

#include <exception>
#include <thread>
#include <utility>

#include "foundation/enumeration_images.h"
#include "foundation/exceptions.h"
#include "foundation/log.h"
#include "mount/telescope.h"
#include "ui/user.h"

namespace User::Input {

namespace {

// Passes the hand-box commands of several sources to one input thread through a monitor that holds
// a single command, not a list. Put offers a command and returns without waiting for its
// execution; the thread started by Open takes it and carries it out through an Executor. A motion
// keeps the place occupied until its own source releases it, while a Stop from any source replaces
// it. Close puts an end command in the place and waits for the thread.
Log::Traces Trace{"Input"};

// The thread must be joined through Close before this object is destroyed, because destroying a
// std::thread that is still joinable ends the program.
struct State {
  Monitor manager;
  std::thread handler;
  Executor executor;
  bool executor_is_set = false;
};

State& The_State() {
  // Built at the first call, which the language makes safe even if several threads arrive at once.
  static State the_state;
  return the_state;
}

// Decides which commands go on after they have been taken: Monitor::Take keeps the place occupied
// for them. A new motion has to be entered here and in the switch of Monitor::Set.
bool Is_Motion(Command item) {
  switch (item) {
    case Command::Move_Up:
    case Command::Move_Down:
    case Command::Move_Left:
    case Command::Move_Right:
    case Command::Increase:
    case Command::Decrease:
      return true;
    default:
      return false;
  }
}

// Tells the two kinds of motion apart when they end: a move ends with End_Move, Increase and
// Decrease with End_Change.
bool Is_Move(Command item) {
  return item == Command::Move_Up || item == Command::Move_Down || item == Command::Move_Left ||
         item == Command::Move_Right;
}

// The queue's command for a device command; No_Command has none.
Command Translation_Of(Device::Command item) {
  switch (item) {
    case Device::Command::Move_Left:
      return Command::Move_Left;
    case Device::Command::Move_Right:
      return Command::Move_Right;
    case Device::Command::Move_Up:
      return Command::Move_Up;
    case Device::Command::Move_Down:
      return Command::Move_Down;
    case Device::Command::Increase:
      return Command::Increase;
    case Device::Command::Decrease:
      return Command::Decrease;
    case Device::Command::Enter:
      return Command::Enter;
    case Device::Command::Stop:
      return Command::Stop;
    case Device::Command::Set_Guiding_Rate:
      return Command::Set_Guiding_Rate;
    case Device::Command::Set_Centering_Rate:
      return Command::Set_Centering_Rate;
    case Device::Command::Set_Finding_Rate:
      return Command::Set_Finding_Rate;
    case Device::Command::Set_Slewing_Rate:
      return Command::Set_Slewing_Rate;
    case Device::Command::No_Command:
      break;
  }
  // Monitor::Set does not get here with No_Command: it returns early or treats it as the release
  // of a motion.
  throw Constraint_Error("User.Input: no queue command for " + Device::Image_Of(item));
}

// The telescope's command of the same name.
Telescope::Command Telescope_Command_Of(Command item) {
  switch (item) {
    case Command::Move_Up:
      return Telescope::Command::Move_Up;
    case Command::Move_Down:
      return Telescope::Command::Move_Down;
    case Command::Move_Left:
      return Telescope::Command::Move_Left;
    case Command::Move_Right:
      return Telescope::Command::Move_Right;
    case Command::End_Move:
      return Telescope::Command::End_Move;
    case Command::Increase:
      return Telescope::Command::Increase;
    case Command::Decrease:
      return Telescope::Command::Decrease;
    case Command::End_Change:
      return Telescope::Command::End_Change;
    case Command::Set_Guiding_Rate:
      return Telescope::Command::Set_Guiding_Rate;
    case Command::Set_Centering_Rate:
      return Telescope::Command::Set_Centering_Rate;
    case Command::Set_Finding_Rate:
      return Telescope::Command::Set_Finding_Rate;
    case Command::Set_Slewing_Rate:
      return Telescope::Command::Set_Slewing_Rate;
    default:
      break;
  }
  // Close, Enter and Stop end here; Carry_Out deals with them before it asks for a telescope
  // command.
  throw Constraint_Error("User.Input: no telescope command for " + Image_Of(item));
}

Executor Program_Executor() {
  return Executor{
      [](Command item) { Telescope::Execute(Telescope_Command_Of(item)); },
      [](Source from) { User::Enter_Handling(from == Source::Lx200); },
      [] { User::Perform_Stop(); },
  };
}

void Carry_Out(const Executor& executor, Command item, Source from) {
  switch (item) {
    // Nothing to do: the thread's loop ends on Close before calling this.
    case Command::Close:
      break;
    case Command::Enter:
      executor.Enter_Handling(from);
      break;
    case Command::Stop:
      executor.Perform_Stop();
      break;
    default:
      executor.Telescope_Execute(item);
      // Noted only after the telescope call has returned, so a motion that failed with an
      // exception does not count. Ends and rate choices are no motions.
      if (Is_Motion(item)) User::Note_Hand_Motion();
      break;
  }
}

// The input thread. A command that fails is logged and the thread goes on: a later Stop
// must still be carried out.
void Handler(Executor executor) {
  // Linux allows 15 characters for a thread's name; a longer one would be refused.
  pthread_setname_np(pthread_self(), "the_handler");
  Trace.Write("Started");
  for (;;) {
    Command item = Command::Close;
    Source from = Source::Ascom;
    try {
      // Inside the try block together with the execution, so an exception from either is logged
      // and the loop continues.
      item = The_State().manager.Take(from);
      Trace.Write("Manager.Execute " + Image_Of(item));
      if (item == Command::Close) break;
      Carry_Out(executor, item, from);
    } catch (...) {
      Trace.Termination(std::current_exception());  // and on with the next command
    }
  }
  Trace.Write("Terminated");
}

}  // namespace

std::string Image_Of(Source item) {
  static constexpr const char* images[] = {"ASCOM", "BUTTON", "HANDBOX", "KEYPAD", "LX200"};
  return Enumeration_Images::Entry_Of(images, item);
}

std::string Image_Of(Command item) {
  static constexpr const char* images[] = {"CLOSE",
                                           "MOVE_UP",
                                           "MOVE_DOWN",
                                           "MOVE_LEFT",
                                           "MOVE_RIGHT",
                                           "END_MOVE",
                                           "INCREASE",
                                           "DECREASE",
                                           "END_CHANGE",
                                           "SET_GUIDING_RATE",
                                           "SET_CENTERING_RATE",
                                           "SET_FINDING_RATE",
                                           "SET_SLEWING_RATE",
                                           "ENTER",
                                           "STOP"};
  return Enumeration_Images::Entry_Of(images, item);
}

// ---- the monitor ----------------------------------------------------------------------

void Monitor::Set(Device::Command the_command, Source from) {
  // Everything is decided under one lock, and a command that does not fit is dropped, not kept for
  // later. The early returns leave the place unchanged and wake nobody.
  const std::lock_guard<std::mutex> guard(lock_);
  if (!is_active_) {
    // A release without a motion under way has nothing to end.
    if (the_command == Device::Command::No_Command) return;
    active_command_ = Translation_Of(the_command);
    from_source_ = from;
  } else {
    switch (active_command_) {
      case Command::Close:
      // A waiting Close or Stop is not replaced by anything that comes through here.
      case Command::Stop:
        return;
      case Command::Move_Up:
      case Command::Move_Down:
      case Command::Move_Left:
      case Command::Move_Right:
      case Command::Increase:
      case Command::Decrease:
        // Only the source that began the motion can end it: after Move_Up from the hand box, a
        // release from LX200 is ignored, while one from the hand box gives End_Move. If the thread
        // has not yet taken the Move_Up, End_Move replaces it and the move is never started.
        if (the_command == Device::Command::No_Command && from == from_source_) {
          active_command_ = Is_Move(active_command_) ? Command::End_Move : Command::End_Change;
        } else if (the_command == Device::Command::Stop) {
          active_command_ = Command::Stop;
          from_source_ = from;
        } else {
          // A second motion is dropped while one is under way, even from the same source: the
          // first has to be released before another direction is accepted.
          return;
        }
        break;
      default:  // an end, a rate choice or Enter waits
        if (the_command != Device::Command::Stop) return;
        active_command_ = Command::Stop;
        from_source_ = from;
        break;
    }
  }
  // Reached only when the place has received a command; the flag is set under the lock, so a
  // thread about to wait cannot miss it.
  new_command_ = true;
  is_active_ = true;
  changed_.notify_all();
}

bool Monitor::In_Action() const {
  const std::lock_guard<std::mutex> guard(lock_);
  // Remains true after the thread has taken the motion, since the command stays stored until an
  // end, a Stop or Close replaces it.
  return Is_Motion(active_command_);
}

void Monitor::Finish() {
  const std::lock_guard<std::mutex> guard(lock_);
  // Overrides whatever is stored, even a waiting Stop, which is then not carried out. Until Close
  // is taken, Set drops all further commands.
  active_command_ = Command::Close;
  is_active_ = true;
  new_command_ = true;
  changed_.notify_all();
}

Command Monitor::Take() {
  Source from = Source::Ascom;
  return Take(from);
}

Command Monitor::Take(Source& from) {
  std::unique_lock<std::mutex> guard(lock_);
  // The condition is tested before waiting and after each wake-up, so a command put in earlier is
  // found at once and a spurious wake-up does no harm.
  changed_.wait(guard, [this] { return new_command_; });
  new_command_ = false;
  // A motion keeps the place after it is taken, so that its release can be matched to it. Any
  // other command frees the place at once, and the next one may come in while it is still being
  // carried out.
  if (!Is_Motion(active_command_)) is_active_ = false;
  from = from_source_;
  return active_command_;
}

void Monitor::Reset() {
  const std::lock_guard<std::mutex> guard(lock_);
  new_command_ = false;
  is_active_ = false;
  active_command_ = Command::Close;
  from_source_ = Source::Ascom;
}

bool Monitor::Has_Command() const {
  const std::lock_guard<std::mutex> guard(lock_);
  // Tells whether a command waits to be taken; a motion already taken no longer counts, though
  // In_Action still reports it.
  return new_command_;
}

// ---- the unit ---------------------------------------------------------------------------

void Put(Device::Command the_command, Source from) {
  // Logged before the monitor decides, so dropped commands appear in the log as well.
  Trace.Write("Command => " + Device::Image_Of(the_command) + " from " + Image_Of(from));
  The_State().manager.Set(the_command, from);
}

bool Is_Active() { return The_State().manager.In_Action(); }

void Open() {
  State& state = The_State();
  // Only one input thread may run. After Close has joined it, the thread is no longer joinable and
  // Open may be called again.
  if (state.handler.joinable()) throw Constraint_Error("User.Input: the input thread runs already");
  // The thread gets its own copy of the executor, so one set later has no effect on a running
  // thread.
  state.handler = std::thread(Handler, state.executor_is_set ? state.executor : Program_Executor());
}

void Close() {
  State& state = The_State();
  state.manager.Finish();
  // Waits until the command in progress has ended, so the caller must not hold a lock which that
  // command needs. Called on the input thread itself it does not join, as a thread cannot wait for
  // its own end.
  if (state.handler.joinable() && state.handler.get_id() != std::this_thread::get_id()) state.handler.join();
}

void Set_Executor_For_Tests(Executor the_executor) {
  // To be set before Open, which chooses and copies the executor.
  The_State().executor = std::move(the_executor);
  The_State().executor_is_set = true;
}

Monitor& Manager() { return The_State().manager; }

void Reset_For_Tests() {
  State& state = The_State();
  // The thread is ended first, since it uses the monitor; only then is the monitor emptied and the
  // program's own executor made the choice again.
  if (state.handler.joinable()) Close();
  state.manager.Reset();
  state.executor = Executor{};
  state.executor_is_set = false;
}

}  // namespace User::Input
