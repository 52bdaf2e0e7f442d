// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The Moon's geocentric place from a lunar theory with solar, long-period and planetary
// terms, its equatorial coordinates of date, a short low-precision version and
// Chebyshev fits over an interval.
//
// T is Terrestrial Time in Julian centuries of 36525 days since J2000.0; angles are in
// degrees unless a routine says hours.
#pragma once

#include "astronomy/astro.h"
#include "astronomy/astro_sunlib.h"

namespace Astro::Moolib {

// Ecliptic longitude 0 <= Lambda < 360 and latitude Beta in degrees (mean equinox of
// date) and the distance R in Earth equatorial radii.
struct Ecliptic {
  Real Lambda;
  Real Beta;
  Real R;
};

using Equatorial = Sunlib::Equatorial;
using Low_Precision = Sunlib::Low_Precision;
using Equatorial_Polynomials = Sunlib::Equatorial_Polynomials;

// The Moon's geocentric place.
Ecliptic Moon(Real t);

// The Moon's place on the true equator of date (no light time); R in Earth radii.
Equatorial Moonequ(Real t);

// The Moon's place from a short series and a fixed obliquity.
Low_Precision Mini_Moon(Real t);

// Chebyshev fits of degree N of Moonequ's right ascension, declination and distance on
// [Ta, Tb]; the right ascension is kept continuous across 360.
// N above 13 is an Astro::Program_Error.
Equatorial_Polynomials T_Fit_Moon(Real ta, Real tb, int n);

}  // namespace Astro::Moolib
