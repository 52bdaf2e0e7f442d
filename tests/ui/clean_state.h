// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The resets of the user-interface units (see tests/foundation/clean_state.h).
#pragma once

#include "tests/mount/clean_state.h"
#include "tests/sky/clean_state.h"
#include "ui/gui.h"
#include "ui/user_seams.h"

namespace Fixture {

inline void Reset_Ui() {
  User::Reset_For_Tests();
  Gui::Reset_For_Tests();
}

}  // namespace Fixture
