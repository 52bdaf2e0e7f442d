// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Main_Procedure: the program's whole run, as main makes it.
//
//   1. The units' start-up, in the order they depend on each other: the data folder,
//      the single-instance test, the log, the planetarium's files, the horizon and
//      alignment tables, and the state files of the correction grid (Matrix.bin), the
//      mount (Telescope.bin) and the window's settings (Setup.bin, Display.bin). No
//      thread starts here.
//   2. Control::Start: the working side, the window, and the shut-down once the window
//      has been closed.
//   3. The units' closing code, in the reverse order, which writes the state files back
//      when the window has run; a start that ended before leaves them as it found them.
//      A state file that cannot be written is told (Control::Tell_Unwritten_State_Files).
//      When a signal ended the program and its end waits on the window system (once the
//      parts are down, or with a part that it holds), this step runs on the thread that
//      ends it (Close_Held).
//
// A second copy of the program ends before it opens its log or reads any state file, so
// that it neither changes nor deletes anything of the copy that runs; so does a copy that
// cannot take the single-instance lock in the data folder (it says why).
#pragma once

#include "app/control.h"

namespace Main_Procedure {

// True when the program ran until its window was closed, or was asked to end before its
// window was shown, and kept its state; false when its start-up failed or its manager
// ended after a failure (the user has been told), when a state file could not be
// written (told too), or when another copy runs or the lock cannot be taken (told).
bool Run();

// The closing code of step 3 for a program whose end the window system holds
// (Control::End_A_Held_Shut_Down): run unless Run has run it, and Run's answer. The
// program must end on the calling thread: Run's own closing code waits for ever after it.
bool Close_Held(Control::Outcome outcome);

}  // namespace Main_Procedure
