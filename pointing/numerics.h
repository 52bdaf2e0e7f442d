// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Conversions between the frames of a pointing direction: equatorial (declination and
// hour angle or right ascension), horizontal (altitude and azimuth from the north) and
// mount axes, and the linear interpolations of the horizon profile and the tracks.
// No state.
//
// The spherical-astronomy routines count azimuth from the south; the wrappers here add
// 180 degrees on the way out and on the way in. Angles go to those routines as degrees
// 0 <= a < 360 (the unsigned view).
#pragma once

#include "astronomy/angle.h"
#include "astronomy/earth.h"
#include "astronomy/space.h"
#include "astronomy/time.h"

namespace Numerics {

struct Horizontal {
  Angle::Value Alt;
  Angle::Value Az;  // from the north
};

struct Equatorial {
  Angle::Value Dec;
  Angle::Value Tau;  // hour angle
};

// Declination and hour angle at latitude Phi to altitude and azimuth (from the north).
Horizontal Equhor(Angle::Value dec, Angle::Value tau, Angle::Value phi);

// Altitude and azimuth (from the north) at latitude Phi to declination and hour angle.
Equatorial Horequ(Angle::Value a, Angle::Value az, Angle::Value phi);

// The altitude at azimuth Az on the straight line (in degrees) from (Az1, Alt1) to
// (Az2, Alt2), the azimuth interval going from Az1 eastward to Az2 (through north when
// it wraps); Alt1 when Az1 = Az2. Never fails.
Angle::Value Interpolation_Of(Angle::Value az, Angle::Value az1, Angle::Value az2, Angle::Value alt1,
                              Angle::Value alt2);

// The horizontal direction of an equatorial one at local sidereal time Lmst, at the
// site's latitude; Earth::Unknown_Direction when Direction is not known.
Earth::Direction Direction_Of(const Space::Direction& direction, Time::Value lmst);

// The equatorial direction of a horizontal one at universal time Ut, at the site's
// latitude; Space::Unknown_Direction when Direction is not known.
Space::Direction Direction_Of(const Earth::Direction& direction, Time::Ut ut);

// The angle at time T on the straight line from (T1, V1) to (T2, V2), going the shorter
// way round between V1 and V2; V1 when T1 = T2. A time difference that overflows is a
// Constraint_Error.
Angle::Value Interpolation_Of(Time::Ut t, Time::Ut t1, Time::Ut t2, Angle::Value v1, Angle::Value v2);

// The same on degrees; the result is 0 <= r < 360.
Angle::Degrees Interpolation_Of(Time::Ut t, Time::Ut t1, Time::Ut t2, Angle::Degrees v1, Angle::Degrees v2);

}  // namespace Numerics
