// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The telescope's states and events by name in the tests' failure messages.
#pragma once

#include <ostream>

#include "mount/telescope.h"
#include "mount/telescope_control_task.h"

namespace Telescope {
inline void PrintTo(State item, std::ostream* out) { *out << Image_Of(item); }
inline void PrintTo(Follow_Outcome item, std::ostream* out) {
  constexpr const char* Images[] = {"NONE", "WAITING", "PLANNED", "FAILED"};
  *out << Images[static_cast<int>(item)];
}
namespace Control_Task {
inline void PrintTo(Event item, std::ostream* out) { *out << Image_Of(item); }
}  // namespace Control_Task
}  // namespace Telescope
