// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The resets of the pointing units (see tests/foundation/clean_state.h).
#pragma once

#include "pointing/alignment.h"
#include "pointing/alpha.h"
#include "pointing/language.h"
#include "pointing/matrix.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"
#include "tests/astronomy/clean_state.h"
#include "tests/comms/clean_state.h"

namespace Fixture {

inline void Reset_Pointing() {
  Alignment::Reset_For_Tests();
  Alpha::Reset_For_Tests();
  Language::Define(Language::Kind::English);
  Matrix::Reset_For_Tests();
  Parameter::Reset_For_Tests();
  Sky_Line::Reset_For_Tests();
  Stellarium::Reset_For_Tests();
}

// The lists of pointing and of every folder below it, in that order: what the binaries
// of pointing and of the folders above it run before their own.
inline void Reset_Pointing_And_Below() {
  Reset_Pointing();
  Reset_Astronomy();
  Reset_Comms();
  Reset_Foundation();
}

}  // namespace Fixture
