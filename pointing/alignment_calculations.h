// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The geometry of the three-star alignment of the polar axis. From three sightings (the
// nominal and the actual horizontal direction of each star at the same moment) it
// estimates the tilt of the polar axis (pole height and pole azimuth offsets), the
// rotations of the hour-angle and declination scales and a system error, by a search
// over a trial declination rotation at which the three pairs of stars agree best.
//
// All angles are degrees; azimuths given here count from the north.
#pragma once

#include "foundation/exceptions.h"

namespace Alignment::Calculations {

using Real = double;

// No solution: the search found no trial (degenerate sightings, values that are not
// numbers, a declination rotation outside the search range) or a step failed.
QV_DECLARE_EXCEPTION(Failed, "Alignment.Calculations.Failed");

constexpr Real Max_Error = 5.0;
constexpr Real Increment = 0.0001;

struct Rotations {
  Real The_Pole_Height_Offset;
  Real The_Pole_Az_Offset;
  Real The_Ra_Rotation;
  Real The_Dec_Rotation;
  Real The_System_Error;
};

struct Corrections {
  Real The_Ra_Correction;
  Real The_Dec_Correction;
};

// One sighting: where the star is and where the mount pointed.
struct Sighting {
  Real Nominal_Alt;
  Real Nominal_Az;
  Real Actual_Alt;
  Real Actual_Az;
};

// The value brought into -180 < v <= 180 by one step of 360.
Real Normalize(Real the_value);

// The pole height is the mount's (Parameter::Pole_Height). Both raise Failed.
Rotations Evaluate_Tree_Star_Rotations(Real nominal_alt_1, Real nominal_az_1, Real nominal_alt_2, Real nominal_az_2,
                                       Real nominal_alt_3, Real nominal_az_3, Real actual_alt_1, Real actual_az_1,
                                       Real actual_alt_2, Real actual_az_2, Real actual_alt_3, Real actual_az_3);

Corrections Evaluate_Tree_Star_Corrections(Real nominal_alt, Real nominal_az, Real actual_alt, Real actual_az);

// The same for a given pole height Phi in degrees (0 <= Phi < 360, a southern latitude
// as 360 minus its size).
Rotations Rotations_For(const Sighting& star_1, const Sighting& star_2, const Sighting& star_3, Real phi);
Corrections Corrections_For(const Sighting& star, Real phi);

}  // namespace Alignment::Calculations
