// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Main_Procedure: the program's whole run, as main makes it.
//
//   1. The units' start-up, in the order they depend on each other: the data folder,
//      the log, the planetarium's files, the horizon and alignment tables, and the state
//      files of the correction grid (Matrix.bin), the mount (Telescope.bin) and the
//      window's settings (Setup.bin, Display.bin). No thread starts here.
//   2. Control::Start: the working side, the window, and the shut-down once the window
//      has been closed.
//   3. The units' closing code, in the reverse order, which writes the state files back.
//
// A second copy of the program ends before it reads any state file, so that it neither
// changes nor deletes one.
#pragma once

namespace Main_Procedure {

// True when the program ran until its window was closed; false when its start-up
// failed (the user has been told) or another copy runs.
bool Run();

}  // namespace Main_Procedure
