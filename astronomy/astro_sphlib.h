// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Conversions between the coordinate systems of spherical astronomy, all angles in
// degrees:
// - hour angle Tau: from the meridian toward the WEST, 0 <= Tau < 360 on output;
// - azimuth Az: from the SOUTH point toward the WEST (south 0, west 90, north 180,
//   east 270), 0 <= Az < 360 on output. The rest of the program counts azimuth from the
//   north: add 180 to an azimuth from Equhor, subtract 180 from one given to Horequ;
// - latitude Phi north positive; altitude H and declination Dec -90 .. 90 on output.
// Inputs may be any number of degrees (only their sines and cosines are used).
// Routines of several results return a small struct; nothing allocates.
#pragma once

#include "astronomy/astro.h"

namespace Astro::Sphlib {

struct Horizontal {
  Real H = 0.0;   // altitude
  Real Az = 0.0;  // azimuth from the south toward the west
};

struct Equatorial {
  Real Dec = 0.0;
  Real Tau = 0.0;  // hour angle
};

struct Place {
  Real Ra = 0.0;  // right ascension in degrees, 0 <= Ra < 360
  Real Dec = 0.0;
};

struct Geocentric_Site {
  Real Rcphi = 0.0;  // distance from the Earth's axis, Earth equatorial radii
  Real Rsphi = 0.0;  // distance from the equator plane, Earth equatorial radii
};

struct Standard_Coordinates {
  Real Xx = 0.0;
  Real Yy = 0.0;
};

// Declination and hour angle at latitude Phi to altitude and south-based azimuth.
Horizontal Equhor(Real dec, Real tau, Real phi);
// Altitude and south-based azimuth at latitude Phi to declination and hour angle.
Equatorial Horequ(Real h, Real az, Real phi);

// Ecliptic of date <-> equatorial of date at T (Julian centuries since J2000.0).
Vector Eclequ(Real t, const Vector& ecliptic);
Vector Equecl(Real t, const Vector& equatorial);

// The Earth's velocity in units of the speed of light (equatorial) for annual aberration.
Vector Aberrat(Real t);

// Mean place (degrees) to apparent place: precession-nutation matrix Pnmat (see
// Astro::Pnulib::Pn_Matrix) and aberration vector V (Aberrat), computed once per epoch.
Place Apparent(const Real33& pnmat, const Vector& v, Real ra, Real dec);

// The observer's geocentric distances for geographic latitude Phi.
Geocentric_Site Site(Real phi);

// Tangent-plane (standard) coordinates about the centre (Ra0, Dec0) and back.
Standard_Coordinates Equstd(Real ra0, Real dec0, Real ra, Real dec);
Place Stdequ(Real ra0, Real dec0, Real xx, Real yy);  // Ra not brought into 0 .. 360

// Gaussian vectors P, Q, R of an orbit as the columns of a matrix, and a point of the
// orbital plane in ecliptic coordinates.
Real33 Gausvec(Real lan, Real inc, Real aop);
Vector Orbecl(Real xx, Real yy, const Real33& pqr);

}  // namespace Astro::Sphlib
