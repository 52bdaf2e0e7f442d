// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Os::Signals: the termination requests of the system (SIGTERM, and SIGINT from a
// terminal's Ctrl-C) reach the program as a plain call on a thread of its own, "signals",
// so that they end the program the way closing its window does, with every state file
// written:
//
//   Os::Signals::Block();                        // first thing in main, before any thread
//   Os::Signals::Start([](int) { Gui::Close(); });
//   ...
//   Os::Signals::Stop();                         // the thread ends and is joined
//
// The signals stay blocked in every thread, so no thread is ever interrupted by them and
// nothing runs in a signal handler.
#pragma once

#include <functional>

namespace Os::Signals {

// Called on the thread "signals" with the number of each signal that arrives.
using Handler = std::function<void(int signal_number)>;

// Blocks SIGTERM and SIGINT in the calling thread and so in every thread it starts
// afterwards. Call it before any other thread exists.
void Block();

// Starts the thread that hands every arriving SIGTERM or SIGINT to The_Handler. The
// signals must be blocked (Block). Does nothing when the thread runs already.
void Start(Handler the_handler);

// Ends the thread and waits until it has ended; signals that arrive later stay pending.
void Stop();

// Whether a signal has arrived since Start.
bool Has_Arrived();

}  // namespace Os::Signals
