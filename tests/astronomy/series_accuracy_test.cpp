// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The apparent places of the Sun, the Moon and the planets, through the whole chain the
// program uses (series, Geocen in the mode Apparent, ecliptic to equator, nutation, polar
// coordinates), against apparent places from an independent numerical ephemeris
// (data/apparent-places.csv: TT Julian date, body, right ascension and declination in
// degrees, true equator and equinox of date).
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "astronomy/astro_matlib.h"
#include "astronomy/astro_moolib.h"
#include "astronomy/astro_plalib.h"
#include "astronomy/astro_pnulib.h"
#include "astronomy/astro_sphlib.h"
#include "astronomy/astro_sunlib.h"
#include "tests/astronomy/apparent_places.h"

namespace {

using namespace Astro;
using Plalib::Planet;

using Reference = Fixture::Apparent_Place;

struct Body {
  Planet Plan;
  Plalib::Ecliptic (*Series)(Real);
};

const std::map<std::string, Body>& Bodies() {
  static const std::map<std::string, Body> bodies = {
      {"Sun", {Planet::Sun, nullptr}},
      {"Mercury", {Planet::Mercury, Plalib::Mer200}},
      {"Venus", {Planet::Venus, Plalib::Ven200}},
      {"Mars", {Planet::Mars, Plalib::Mar200}},
      {"Jupiter", {Planet::Jupiter, Plalib::Jup200}},
      {"Saturn", {Planet::Saturn, Plalib::Sat200}},
      {"Uranus", {Planet::Uranus, Plalib::Ura200}},
      {"Neptune", {Planet::Neptune, Plalib::Nep200}},
      {"Pluto", {Planet::Pluto, Plalib::Plu200}},
  };
  return bodies;
}

// Geocentric apparent right ascension and declination in degrees.
Matlib::Polar_Coordinates Apparent_Place(const std::string& name, Real t) {
  if (name == "Moon") {
    const Moolib::Equatorial e = Moolib::Moonequ(t);
    return {e.R, e.Dec, e.Ra};
  }
  const Body& body = Bodies().at(name);
  const Sunlib::Ecliptic sun = Sunlib::Sun200(t);
  const Plalib::Ecliptic p = body.Series ? body.Series(t) : Plalib::Ecliptic{0.0, 0.0, 0.0};
  const Plalib::Geocentric g =
      Plalib::Geocen(t, p.L, p.B, p.R, sun.L, sun.B, sun.R, body.Plan, Plalib::Modus::Apparent);
  Vector v{g.X, g.Y, g.Z};
  v = Sphlib::Eclequ(t, v);
  v = Pnulib::Nutequ(t, v);
  return Matlib::Polar(v);
}

// The angle between two directions, in arc seconds.
Real Separation(Real ra1, Real dec1, Real ra2, Real dec2) {
  const Vector a = Matlib::Cart(1.0, dec1, ra1);
  const Vector b = Matlib::Cart(1.0, dec2, ra2);
  const Vector c{a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
  const Real cross = std::sqrt(c.X * c.X + c.Y * c.Y + c.Z * c.Z);
  return std::atan2(cross, a.X * b.X + a.Y * b.Y + a.Z * b.Z) * 180.0 / M_PI * 3600.0;
}

// The agreement the published series reach on these dates (max and rms, arc seconds).
struct Bound {
  const char* Body;
  Real Max;
  Real Rms;
};

constexpr Real Margin = 0.2;  // arc seconds

// Every body within the bound of the published series, plus a small margin, on every
// date; the measured figures go to the test's output.
TEST(Series_Accuracy, Apparent_Places_Agree_With_The_Ephemeris) {
  const Bound bounds[] = {{"Sun", 1.6, 1.0},       {"Moon", 2.1, 0.9},    {"Mercury", 1.9, 1.0}, {"Venus", 4.1, 1.6},
                          {"Mars", 2.4, 1.1},      {"Jupiter", 2.6, 1.1}, {"Saturn", 4.5, 2.8},  {"Uranus", 6.6, 4.8},
                          {"Neptune", 19.3, 15.3}, {"Pluto", 7.8, 4.6}};
  const std::vector<Reference> references = Fixture::Apparent_Places();
  ASSERT_EQ(references.size(), 300u);
  for (const Bound& bound : bounds) {
    SCOPED_TRACE(bound.Body);
    Real max = 0.0;
    Real sum = 0.0;
    int n = 0;
    for (const Reference& row : references) {
      if (row.Body != bound.Body) continue;
      const Real t = (row.Jd_Tt - 2451545.0) / 36525.0;
      const Matlib::Polar_Coordinates place = Apparent_Place(row.Body, t);
      EXPECT_GE(place.Phi, 0.0);
      EXPECT_LT(place.Phi, 360.0);
      const Real error = Separation(place.Phi, place.Theta, row.Ra, row.Dec);
      EXPECT_LE(error, bound.Max + Margin) << "JD " << row.Jd_Tt;
      max = std::max(max, error);
      sum += error * error;
      ++n;
    }
    ASSERT_EQ(n, 30);
    const Real rms = std::sqrt(sum / n);
    EXPECT_LE(rms, bound.Rms + Margin);
    std::cout << bound.Body << ": max " << max << "\", rms " << rms << "\"\n";
  }
}

}  // namespace
