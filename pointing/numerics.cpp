// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/numerics.h"

#include "astronomy/astro_sphlib.h"
#include "astronomy/refraction.h"
#include "foundation/exceptions.h"
#include "pointing/matrix.h"
#include "pointing/parameter.h"

namespace Numerics {

// Turns sky and horizon directions into mount-axis positions and back, and interpolates angles
// along a profile or a track. Target pointing runs from hour angle through the horizon frame,
// where the grid and refraction apply, to the axes; fixed directions enter at the horizon frame.
// Both paths put the first axis half a turn from the hour angle, which the way back from the axes
// undoes. Site latitude, pole height and the correction grid come from Parameter and Matrix, so
// these must be set up first.
Horizontal Equhor(Angle::Value dec, Angle::Value tau, Angle::Value phi) {
  const Astro::Sphlib::Horizontal h =
      Astro::Sphlib::Equhor(Angle::Degrees_Of(dec), Angle::Degrees_Of(tau), Angle::Degrees_Of(phi));
  return {Angle::Of_Degrees(h.H), Angle::Semi_Circle + Angle::Of_Degrees(h.Az)};
}

Equatorial Horequ(Angle::Value a, Angle::Value az, Angle::Value phi) {
  const Astro::Sphlib::Equatorial e =
      Astro::Sphlib::Horequ(Angle::Degrees_Of(a), Angle::Degrees_Of(az + Angle::Semi_Circle), Angle::Degrees_Of(phi));
  return {Angle::Of_Degrees(e.Dec), Angle::Of_Degrees(e.Tau)};
}

Angle::Value Interpolation_Of(Angle::Value az, Angle::Value az1, Angle::Value az2, Angle::Value alt1,
                              Angle::Value alt2) {
  // Bringing both differences into 0 to 360 makes them eastward distances. From 350 to 10 degrees
  // daz is 20; at azimuth 0, d is 10, so altitudes 10 and 20 give 15.
  Angle::Degrees daz = Angle::Degrees_Difference(az2, az1);
  if (daz < 0.0) daz += 360.0;
  const Angle::Degrees dalt = Angle::Degrees_Difference(alt2, alt1);
  if (daz == 0.0) return alt1;
  Angle::Degrees d = Angle::Degrees_Difference(az, az1);
  if (d < 0.0) d += 360.0;
  return alt1 + Angle::Of_Degrees(d * dalt / daz);
}

Earth::Direction Direction_Of(const Space::Direction& direction, Time::Value lmst) {
  if (!Space::Direction_Is_Known(direction)) return Earth::Unknown_Direction;
  const Horizontal h = Equhor(direction.Dec, lmst - direction.Ra, Parameter::Latitude());
  return Earth::Direction_Of(h.Alt, h.Az, false);
}

Space::Direction Direction_Of(const Earth::Direction& direction, Time::Ut ut) {
  if (!Earth::Direction_Is_Known(direction)) return Space::Unknown_Direction;
  const Equatorial e = Horequ(direction.Alt, direction.Az, Parameter::Latitude());
  return Space::Direction_Of(e.Dec, Time::Lmst_Of(ut) - e.Tau);
}

namespace {

double Seconds_Between(Time::Ut later, Time::Ut earlier) {
  std::int64_t difference = 0;
  // Subtracting the integer nanosecond counts before the conversion to double keeps small
  // differences exact; the builtin reports an overflow that would otherwise be undefined
  // behaviour.
  if (__builtin_sub_overflow(later.count(), earlier.count(), &difference)) {
    throw Constraint_Error("time difference out of range");
  }
  return static_cast<double>(difference) * 1.0e-9;
}

}  // namespace

Angle::Value Interpolation_Of(Time::Ut t, Time::Ut t1, Time::Ut t2, Angle::Value v1, Angle::Value v2) {
  const double dt = Seconds_Between(t2, t1);
  const Angle::Degrees dv = Angle::Degrees_Difference(v2, v1);
  // Equal end times return before the division, and before t is looked at, so a distant t cannot
  // raise here.
  if (dt == 0.0) return v1;
  return v1 + Angle::Of_Degrees(Seconds_Between(t, t1) * dv / dt);
}

Angle::Degrees Interpolation_Of(Time::Ut t, Time::Ut t1, Time::Ut t2, Angle::Degrees v1, Angle::Degrees v2) {
  return Angle::Degrees_Of(Interpolation_Of(t, t1, t2, Angle::Of_Degrees(v1), Angle::Of_Degrees(v2)));
}

Motor::Position Position_Of(const Space::Direction& direction, const Space::Direction& rotations, Time::Ut at_time,
                            bool is_inverse) {
  if (!Space::Direction_Is_Known(direction)) {
    QV_RAISE(Program_Error);
  }
  Angle::Value tau = Time::Lmst_Of(at_time) - direction.Ra;
  Angle::Value dec = direction.Dec;
  if (Space::Direction_Is_Known(rotations)) {
    // The right ascension field of the rotations acts as an hour angle shift: sidereal time 100,
    // right ascension 40 and a rotation of 1 degree give 59.
    tau = tau - rotations.Ra;
    dec = dec - rotations.Dec;
  }
  // The azimuth stays counted from the south in this chain.
  const Astro::Sphlib::Horizontal h =
      Astro::Sphlib::Equhor(Angle::Degrees_Of(dec), Angle::Degrees_Of(tau), Angle::Degrees_Of(Parameter::Latitude()));
  Angle::Value alt = Angle::Of_Degrees(h.H);
  Angle::Value az = Angle::Of_Degrees(h.Az);
  Matrix::Correct(alt, az, is_inverse);
  // Refraction takes the signed altitude, since one degree below the horizon would read as 359 in
  // the unsigned view.
  const Angle::Degrees apparent = Refraction::Correct(Angle::Degrees_Of(Angle::Signed_Of(alt)));
  // The way back uses the pole height, not the latitude, because the axes follow the mount's own
  // pole.
  const Astro::Sphlib::Equatorial e =
      Astro::Sphlib::Horequ(apparent, Angle::Degrees_Of(az), Angle::Degrees_Of(Parameter::Pole_Height()));
  return Motor::Position_Of(Angle::Semi_Circle + Angle::Of_Degrees(e.Tau), Angle::Of_Degrees(e.Dec));
}

Motor::Position Position_Of(const Earth::Direction& direction) {
  if (!Earth::Direction_Is_Known(direction)) {
    QV_RAISE(Program_Error);
  }
  const Equatorial e = Horequ(direction.Alt, direction.Az, Parameter::Pole_Height());
  return Motor::Position_Of(e.Tau + Angle::Semi_Circle, e.Dec);
}

void Calculate_Horizontal_Coordinates_For(const Motor::Position_Data& data, Earth::Direction& the_positions,
                                          Earth::Direction& the_offsets) {
  if (!data.Positions.Is_Defined) {
    the_positions = Earth::Unknown_Direction;
    the_offsets = Earth::Unknown_Direction;
    return;
  }
  // The conversion to the horizon is not linear, so axis offsets cannot be converted directly.
  // Both positions, with and without the offsets, are converted and then subtracted: altitudes of
  // 30 and 29.5 degrees give an offset of 0.5.
  const Motor::Position unadjusted = data.Positions - data.Offsets;
  const Angle::Value phi = Parameter::Pole_Height();
  const Horizontal actual = Equhor(data.Positions.Second, data.Positions.First + Angle::Semi_Circle, phi);
  const Horizontal plain = Equhor(unadjusted.Second, unadjusted.First + Angle::Semi_Circle, phi);
  the_positions = Earth::Direction_Of(actual.Alt, actual.Az, data.Inverted);
  the_offsets = Earth::Direction_Of(actual.Alt - plain.Alt, actual.Az - plain.Az, data.Inverted);
}

}  // namespace Numerics
