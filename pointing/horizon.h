// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The local horizon from the planetarium's landscape: when no horizon file exists, the
// start-up derives one from the landscape's panorama picture (Alpha gives how high the
// ground reaches in each pixel column), one point per column, in increasing azimuth from
// north, the landscape's rotation taken into account. An altitude is at least 2 degrees.
#pragma once

namespace Horizon {

inline constexpr double Minimum_Altitude = 2.0;  // degrees

// Writes Horizon.csv from the current landscape's picture. A landscape without a picture
// that can be opened only logs the warning "No horizon generated". The points the user
// recorded (New_Horizon.csv) are deleted once a picture has been read. Failures raise
// Error::Occurred: "Filetype not supported for <file>" for a picture that cannot be
// used, "Generation failed" for anything else (then no Horizon.csv is left behind).
void Generate();

}  // namespace Horizon
