// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The resets of the astronomy units (see tests/foundation/clean_state.h).
#pragma once

#include "astronomy/refraction.h"
#include "astronomy/time.h"
#include "tests/foundation/clean_state.h"

namespace Fixture {

inline void Reset_Astronomy() {
  Time::Reset_For_Tests();
  Refraction::Reset_For_Tests();
}

}  // namespace Fixture
