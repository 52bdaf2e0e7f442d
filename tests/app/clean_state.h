// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The resets of the application's units (see tests/foundation/clean_state.h).
#pragma once

#include "app/control.h"
#include "app/control_action_handler.h"
#include "app/lx200.h"
#include "app/os_ascom.h"
#include "app/stellarium_server.h"
#include "tests/mount/clean_state.h"
#include "tests/ui/clean_state.h"

namespace Fixture {

inline void Reset_App() {
  Control::Reset_For_Tests();
  Lx200::Reset_For_Tests();
  Os::Ascom::Reset_For_Tests();
  Stellarium::Reset_Server_For_Tests();
}

}  // namespace Fixture
