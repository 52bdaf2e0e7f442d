// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The resets of the sky units (see tests/foundation/clean_state.h).
#pragma once

#include "sky/data.h"
#include "sky/name.h"
#include "sky/neo.h"
#include "sky/sssb.h"
#include "tests/pointing/clean_state.h"

namespace Fixture {

inline void Reset_Sky() {
  Name::Reset_For_Tests();
  Data::Reset_For_Tests();
  Neo::Reset_For_Tests();
  Sssb::Reset_For_Tests();
}

}  // namespace Fixture
