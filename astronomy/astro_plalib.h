// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The places of the planets: one truncated perturbation series per planet for the
// heliocentric ecliptic longitude, latitude and distance, and Geocen, which turns a
// planet's heliocentric and the Sun's geocentric coordinates into the planet's
// geocentric coordinates, corrected for light time and aberration according to a mode.
//
// T is Terrestrial Time in Julian centuries of 36525 days since J2000.0; angles are in
// degrees, distances in astronomical units.
#pragma once

#include <cstdint>

#include "astronomy/astro.h"
#include "astronomy/astro_sunlib.h"

namespace Astro::Plalib {

enum class Planet : std::uint8_t {
  Sun = 0,
  Mercury = 1,
  Venus = 2,
  Earth = 3,
  Mars = 4,
  Jupiter = 5,
  Saturn = 6,
  Uranus = 7,
  Neptune = 8,
  Pluto = 9,
};

enum class Modus : std::uint8_t {
  Geometric = 0,    // no correction
  Astrometric = 1,  // light time for the planet's own motion
  Apparent = 2,     // light time and the Earth's motion (annual aberration)
};

// Heliocentric ecliptic longitude 0 <= L < 360 and latitude B in degrees (mean equinox
// and ecliptic of date) and the distance R from the Sun.
using Ecliptic = Sunlib::Ecliptic;

Ecliptic Mer200(Real t);
Ecliptic Ven200(Real t);
Ecliptic Mar200(Real t);
Ecliptic Jup200(Real t);
Ecliptic Sat200(Real t);
Ecliptic Ura200(Real t);
Ecliptic Nep200(Real t);
Ecliptic Plu200(Real t);

// Rectangular ecliptic coordinates: the planet's heliocentric (Xp, Yp, Zp), the Sun's
// geocentric (Xs, Ys, Zs) and the planet's geocentric, corrected (X, Y, Z), and the
// geometric geocentric distance Delta0.
struct Geocentric {
  Real Xp, Yp, Zp;
  Real Xs, Ys, Zs;
  Real X, Y, Z;
  Real Delta0;
};

// The planet's geocentric place from its heliocentric place (Lp, Bp, Rp) and the Sun's
// geocentric place (Ls, Bs, Rs). For the Sun itself the heliocentric place is 0; for the
// Earth every geocentric coordinate is 0. An enumeration value outside its type is a
// Constraint_Error.
Geocentric Geocen(Real t, Real lp, Real bp, Real rp, Real ls, Real bs, Real rs, Planet plan, Modus mode);

}  // namespace Astro::Plalib
