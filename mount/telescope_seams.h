// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// For tests and benchmarks only: the telescope's insides that telescope.h keeps to
// itself. The program never includes this header.
//
// A test starts from a clean telescope with Reset_For_Tests, may put a scripted mount drive in
// place of the real one, and reads or sets the control thread's own state on that
// thread through Inspect.
#pragma once

#include <functional>

#include "mount/telescope.h"
#include "mount/telescope_control_task.h"

namespace Telescope {

// The state of a telescope that never ran: the thread's state, the hand-over, the
// handlers and the drive. Constraint_Error while the thread runs.
void Reset_For_Tests();

// The drive the control thread uses from its next start; nullptr is the mount drive.
// Constraint_Error while the thread runs.
void Use_Drive(Control_Task::Drive* drive);

// Runs Look on the control thread as a request that produces no event.
void Inspect(const std::function<void(Control_Task::Task_State&)>& look);

}  // namespace Telescope
