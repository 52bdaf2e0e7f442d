// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The Sun's geocentric place from a truncated analytical series with the perturbations
// by Venus, Mars, Jupiter, Saturn and the Moon, its equatorial coordinates of date, a
// short low-precision version and Chebyshev fits over an interval.
//
// T is Terrestrial Time in Julian centuries of 36525 days since J2000.0; angles are in
// degrees unless a routine says hours.
#pragma once

#include "astronomy/astro.h"
#include "astronomy/astro_matlib.h"

namespace Astro::Sunlib {

// Ecliptic longitude 0 <= L < 360 and latitude B in degrees (mean equinox and ecliptic
// of date) and the distance R in astronomical units.
using Ecliptic = Matlib::Lbr;

// Right ascension 0 <= Ra < 360 and declination in degrees (true equator and equinox of
// date) and the distance in the unit of the series.
struct Equatorial {
  Real Ra;
  Real Dec;
  Real R;
};

// Right ascension in HOURS (0 <= Ra < 24) and declination in degrees.
struct Low_Precision {
  Real Ra;
  Real Dec;
};

// Chebyshev fits of the right ascension, the declination and the distance.
struct Equatorial_Polynomials {
  Tpolynom Ra_Poly;
  Tpolynom De_Poly;
  Tpolynom R_Poly;
};

// The Sun's geocentric place, mean ecliptic and equinox of date.
Ecliptic Sun200(Real t);

// The Sun's place on the true equator of date, light time applied.
Equatorial Sunequ(Real t);

// The Sun's place from the two largest terms and a fixed obliquity.
Low_Precision Mini_Sun(Real t);

// Chebyshev fits of degree N of Sunequ's right ascension, declination and distance on
// [Ta, Tb]; the right ascension is kept continuous across 360.
// N above 13 is an Astro::Program_Error.
Equatorial_Polynomials T_Fit_Sun(Real ta, Real tb, int n);

}  // namespace Astro::Sunlib
