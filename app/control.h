// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Control: the program's start-up and shut-down, and the entry points through which the
// main window, the three links and the telescope thread reach the manager thread
// (control_manager.h) through its mailbox (control_action_handler.h).
//
// Start brings the working side up in a fixed order: priority, parameters (which connect
// the controller), time and alignment, horizon, near-earth objects and favorites, mount
// drive, the planetarium, ASCOM and LX200 links, the telescope thread, and finally the
// main window, whose start-up routine registers the link handlers and starts the manager
// thread. It returns once the window has been closed and the manager has shut everything
// down, in this order: target thread, telescope thread, planetarium server, LX200 server,
// ASCOM link.
//
// A failure during start-up closes what was opened, in the reverse order, and then shows
// its message (Error::Occurred) in a message box; any other exception is written as the
// termination line "<T> Control" and shown as "<name> - start-up failed (<what>)".
//
// The state files (persistent.h) that stood there but could not be read are named in a
// message box once the start has read what it needs ("cannot read <file>", one a line,
// "cannot read <file> - damaged" for a file that is not what the program writes); the
// program then goes on from their defaults. When Telescope.bin is among them, the mount's
// position is not established, and a last line tells how to establish it
// (Position_Not_Known). Those that could not be written at the end are told by
// Tell_Unwritten_State_Files.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "astronomy/space.h"
#include "astronomy/time.h"
#include "pointing/name_types.h"
#include "ui/user.h"

namespace Control {

// The last line of the start's message when the mount's position is not known: the user
// turns the mount to its park position and synchs it there (the park position is then the
// target, the Stop/Synch button reads Synch).
inline constexpr const char* Position_Not_Known =
    "mount position not known - turn the mount to its park position and Synch";

// How Start ended.
enum class Outcome : std::uint8_t {
  Closed = 0,       // the window ran until it was closed
  Interrupted = 1,  // asked to end (Request_Termination) before the window was shown
  Not_Started = 2,  // the start-up failed; the user has been told why
  Failed = 3,       // the manager ended by itself once the window ran; the user has been told
};
// Whether the program ran (Closed, Failed): only then has it a state to keep.
bool Has_Run(Outcome outcome);

// Runs the program's start-up, the window and the shut-down (see above). Called once by
// the main procedure after every unit's start-up and after the single-instance test.
Outcome Start();

// Called by the main procedure once every state file has been written: true when each
// could be. Otherwise the files that could not are told, "cannot write <file>" one a
// line, in a message box; when a signal (SIGTERM, SIGINT) ended the program, nobody may be
// there to click it away, so on standard error instead; and the log says so.
bool Tell_Unwritten_State_Files();

// The single-instance test of the main procedure (Os::Application::Is_First_Instance):
// false, after a message box, when the program may not run: "<name> already running"
// when another copy runs in its data folder; what keeps the lock, why and what to do when
// it cannot be taken there. Once the program has been asked to end (Request_Termination),
// nobody may be there to click the message away: it goes to standard error as well, and no
// box is shown after the request.
bool Is_First_Instance();

// Ends the program as closing its window does, from any thread: the window closes, or,
// when it does not exist yet, the start-up ends before it is shown (it looks between its
// steps; a message it shows is closed). (SIGTERM, SIGINT.)
void Request_Termination();
// The same before the window toolkit exists (QApplication): nothing to close yet.
void Request_Termination_Without_Window();
// After a request to end, on the thread that made it (the signals'): waits at most Limit
// for the start-up to take the request up. A start that is still under way then (it waits
// where no request reaches it: the window system, a name server) is ended at once, its
// state files as it found them, with the status it would have ended with (a failure once
// it has shown why it failed), after a line in the log and on standard error. Returns at
// once when the window runs, or when Start has returned.
void End_A_Held_Start(std::chrono::steady_clock::duration limit);

// The units' closing code, run once, given how Start ended: writes the state files (or
// keeps them as found) and tells those it could not write; true when the run counts as a
// success (the main procedure's answer).
using Closing = std::function<bool(Outcome)>;
// After a request to end, on the thread that made it, after End_A_Held_Start: once the
// program's parts are closed, waits at most Limit for the end of its run (Note_Ended). A
// program still held then (the window system does not answer while the window goes, or at
// the toolkit's own end) runs Closing and ends at once with the status of its answer,
// after a line in the log and on standard error. So does one whose parts cannot close
// because the window system holds one of them in a call to the window thread
// (Gui::Holds_A_Caller, a second after the request), once a moving mount has been
// stopped (Manager::Halt_A_Moving_Mount). Returns when the run has ended.
void End_A_Held_Shut_Down(std::chrono::steady_clock::duration limit, const Closing& closing);
// The run is over: the state files are kept and the window toolkit has gone (main, at its
// very end).
void Note_Ended();

// ---- the entry points of the mailbox ----------------------------------------------------

// The window's actions (User::Execute).
void User_Action_Handler(User::Action the_action);

// A goto or a synch direction from a link. The answer says whether it will be carried
// out (the LX200 and ASCOM links tell their clients). A goto's answer waits until the
// manager has handed it to the telescope: carried out when the telescope takes the
// follow; not when its state takes none (its positions are not established, it parks or
// moves by hand), when a newer goto replaced it first, or when the program closes. A
// follow from rest, or after a stop, is planned at its first tick only: the answer waits
// for that planning (not when the target is out of reach), a few seconds at most. A
// synch is carried out when the telescope's last reported state is beyond Startup.
bool Goto_Handler(const Space::Direction& the_direction);
bool Synch_Handler(const Space::Direction& the_direction);

// The telescope thread's signal that its information record has changed.
void Information_Update_Handler();

// For tests: mailbox, received direction, last state and termination request as at
// program start.
// How long a link's goto waits for the manager's answer at most (3 s).
void Set_Goto_Answer_Limit_For_Tests(std::chrono::steady_clock::duration limit);
void Reset_For_Tests();

}  // namespace Control
