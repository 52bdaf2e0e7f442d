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
#include "foundation/exceptions.h"
#include "pointing/motor_types.h"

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

// An unknown direction given to Position_Of.
QV_DECLARE_EXCEPTION(Program_Error, "Numerics.Program_Error");

// The pointing chain of every target: hour angle from the local sidereal time at At_Time,
// less the three-star Rotations (when known), to altitude and azimuth at the site
// latitude, plus the correction grid of the pier side the mount stands on (Is_Inverse,
// the mount drive's Motor::Is_Inverse), plus refraction, then to the two mount axes at
// the mount's pole height. Program_Error for an unknown direction.
Motor::Position Position_Of(const Space::Direction& direction, const Space::Direction& rotations, Time::Ut at_time,
                            bool is_inverse);

// A fixed horizontal direction (a landmark, the park position) as mount axes: no
// sidereal time, corrections, grid or refraction. Program_Error for an unknown direction.
Motor::Position Position_Of(const Earth::Direction& direction);

// Where the mount's axes point (altitude and azimuth at the pole height), and how much of
// that is the controller's adjustment offset; both unknown when the positions are not
// defined. The pier-side flag of both results is Data.Inverted.
void Calculate_Horizontal_Coordinates_For(const Motor::Position_Data& data, Earth::Direction& the_positions,
                                          Earth::Direction& the_offsets);

}  // namespace Numerics
