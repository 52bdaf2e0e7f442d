// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// User::Input: the one way in for hand-box commands (move, rate, Enter, Stop) from the
// five sources that may drive the mount by hand: the ASCOM link, the Stop button, the
// hand controller (through the UDP controller link), the keyboard hand box and the LX200
// link. The queue holds one command; its input thread "the_handler" carries each out:
// motions on the telescope thread, Enter through the window's number entry (an LX200
// client's Enter is its synch), Stop as the window's stop action.
//
// Two sources never fight over the mount: a move or rate change is ended only by the
// source that started it (No_Command from that source), and Stop from any source
// overrides whatever runs. A source that goes away while it moves the mount (a client
// disconnects, the link resets, the window loses the keyboard) puts No_Command.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "pointing/device.h"

namespace User::Input {

// Who puts a command.
enum class Source : std::uint8_t {
  Ascom = 0,    // the ASCOM pipe link: Stop on its abort command
  Button = 1,   // the Stop button of the main window
  Handbox = 2,  // the hand controller's keys, No_Command on release
  Keypad = 3,   // the keyboard hand box of the main window
  Lx200 = 4,    // the LX200 link
};
inline constexpr std::uint8_t Source_Last = 4;

// What the input thread carries out.
enum class Command : std::uint8_t {
  Close = 0,  // end the input thread
  Move_Up = 1,
  Move_Down = 2,
  Move_Left = 3,
  Move_Right = 4,
  End_Move = 5,  // the running move ends
  Increase = 6,
  Decrease = 7,
  End_Change = 8,  // the running rate change ends
  Set_Guiding_Rate = 9,
  Set_Centering_Rate = 10,
  Set_Finding_Rate = 11,
  Set_Slewing_Rate = 12,
  Enter = 13,
  Stop = 14,
};
inline constexpr std::uint8_t Command_Last = 14;

// Upper-case images: "HANDBOX", "END_MOVE".
std::string Image_Of(Source item);
std::string Image_Of(Command item);

// The queue's guarded object: one command slot and who filled it.
class Monitor {
 public:
  // Offers a command (the rule table of the queue); never blocks beyond the lock.
  void Set(Device::Command the_command, Source from);
  // A move or rate change waits or runs.
  bool In_Action() const;
  // Makes Close the waiting command, whatever was there.
  void Finish();
  // Waits for a command and hands it out, and who put it.
  Command Take();
  Command Take(Source& from);
  // Whether a command waits to be taken (tests).
  bool Has_Command() const;
  // The state at start: idle, nothing waits (tests).
  void Reset();

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool new_command_ = false;
  bool is_active_ = false;
  Command active_command_ = Command::Close;
  Source from_source_ = Source::Ascom;
};

// Logs "Command => <COMMAND> from <SOURCE>" (also for a command the queue then drops)
// and offers the command. Any thread; reports no refusal.
void Put(Device::Command the_command, Source from);

// A move or rate change is waiting or running.
bool Is_Active();

// Starts the input thread (once, before the window is built).
void Open();

// Puts Close in place of anything waiting and waits until the input thread has ended
// (it finishes the command it carries out).
void Close();

// What the input thread calls. Open installs the program's own: Telescope::Execute for
// motions and rates, User::Enter_Handling and User::Perform_Stop. Tests install their own
// before Open.
struct Executor {
  std::function<void(Command)> Telescope_Execute;  // a move, end, rate change or rate choice
  std::function<void(Source)> Enter_Handling;      // with the source of the Enter
  std::function<void()> Perform_Stop;
};
void Set_Executor_For_Tests(Executor the_executor);

// The queue's monitor (tests drive its rule table directly).
Monitor& Manager();

// For tests: closes a running input thread, an empty queue and the program's executor, as
// in a fresh process.
void Reset_For_Tests();

}  // namespace User::Input
