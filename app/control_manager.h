// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Control::Manager: the thread "the_manager", the program's main loop on the working
// side. It takes what waits in the mailbox (control_action_handler.h) and turns it into
// requests of the telescope thread and the target thread; it refreshes the main window
// after every telescope update, and at least every half second from the next whole
// second on; and while the telescope's state is beyond Ready it reports the mount's
// direction to the planetarium, LX200 and ASCOM links. In the states up to Ready the
// links learn that the position is not known: they answer as before the first report.
//
// On Close, or on an unexpected exception, it closes the target thread, the telescope
// thread, the planetarium server, the LX200 server and the ASCOM link in this order
// (after an exception it also asks the window to close), logs "Control - manager end"
// and releases Action_Handler::Wait_For_Termination. A target thread that dies is
// logged and started anew; the program goes on.
#pragma once

#include <chrono>
#include <string>

#include "foundation/os_clock.h"
#include "mount/telescope.h"

namespace Control::Manager {

// Starts the manager thread (the window's start-up routine). Constraint_Error when it
// runs already.
void Start();

// Waits until the manager thread has ended; nothing when none was started.
void Join();

// A manager thread was started and has not been joined.
bool Has_Started();
// What ended the manager by itself, for the user ("std::runtime_error: ..."); empty when it
// ended as asked.
std::string Failure();

// Stops a mount that moves and waits until it stands, 10 s at most: the manager's first
// step when it closes, and that of a program that ends while the window system holds the
// manager. A mount that does not come to rest, or a failure, is logged.
void Halt_A_Moving_Mount();

// The state of the last information record the manager fetched (Disconnected before
// the first).
Telescope::State Last_State();

// The next whole second of the clock after At: the manager's first wake-up.
Os::Clock::Time_Point Synchronized_Clock(Os::Clock::Time_Point at);

// The progress bar's value while a move runs: the remaining share of the move in
// percent, 100 x Remaining / Travelling, rounded to the nearest (halves away from 0).
int Progress_Of(Time::Ut remaining, Time::Ut travelling);

// For tests: no thread, the state as at program start.
void Reset_For_Tests();

}  // namespace Control::Manager
