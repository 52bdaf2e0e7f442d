// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The resets of the mount units (see tests/foundation/clean_state.h).
#pragma once

#include "mount/motor.h"
#include "mount/telescope_seams.h"
#include "tests/pointing/clean_state.h"

namespace Fixture {

inline void Reset_Mount() {
  Telescope::Reset_For_Tests();
  Motor::Reset_For_Tests();
}

// The lists of mount and of every folder below it, in that order.
inline void Reset_Mount_And_Below() {
  Reset_Mount();
  Reset_Pointing_And_Below();
}

}  // namespace Fixture
