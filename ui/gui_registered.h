// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Gui::Registered: the toolkit's window for an application whose window comes back
// where the user left it. The window is titled "<name> <version>"; its last normal
// position and outer size are kept in Metrics.bin in the data folder (four 32-bit
// little-endian integers: X, Y, width, height) and written when the window closes,
// unless it is minimized or maximized then: once the termination routine has returned,
// before the window is destroyed.
#pragma once

#include <string>

#include "ui/gui.h"

namespace Gui::Registered {

// Runs the window as Gui::Execute does and returns when it has been closed.
// Initial_Metrics are used when Metrics.bin cannot be read; stored metrics are brought
// within the screen first (Gui::Fitted_Metrics_Of). The start-up routine must be
// given (Sequence_Error otherwise, before any window is made); the termination routine
// may be empty.
void Execute(const std::string& the_application_name, const std::string& the_version,
             const Action_Routine& the_startup_routine, const Action_Routine& the_termination_routine,
             const Window_Metrics& initial_metrics, bool always_topmost);

}  // namespace Gui::Registered
