// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "astronomy/astro_plalib.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astronomy/astro_sunlib.h"

namespace {

using namespace Astro;
using Plalib::Modus;
using Plalib::Planet;

// Runs eight planetary series and the step that turns their heliocentric positions into geocentric
// ones. Each row of the table pairs a series with its planet and the bounds its orbit sets on
// distance and latitude. The tests take a position from the series and the Sun's from Sun200 at
// the same time t, and pass both to Geocen. They then check what each mode adds: nothing in the
// geometric one, and aberration in the apparent one.
struct Series {
  const char* Name;
  Plalib::Ecliptic (*Of)(Real);
  Planet Plan;
  Real Perihelion;  // AU
  Real Aphelion;
  Real Inclination;  // degrees, a bound of the latitude
};

const Series All[] = {
    {"Mercury", Plalib::Mer200, Planet::Mercury, 0.307, 0.467, 7.1},
    {"Venus", Plalib::Ven200, Planet::Venus, 0.718, 0.729, 3.5},
    {"Mars", Plalib::Mar200, Planet::Mars, 1.38, 1.67, 1.9},
    {"Jupiter", Plalib::Jup200, Planet::Jupiter, 4.94, 5.46, 1.4},
    {"Saturn", Plalib::Sat200, Planet::Saturn, 9.0, 10.1, 2.6},
    {"Uranus", Plalib::Ura200, Planet::Uranus, 18.2, 20.2, 0.8},
    {"Neptune", Plalib::Nep200, Planet::Neptune, 29.7, 30.4, 1.8},
    {"Pluto", Plalib::Plu200, Planet::Pluto, 29.6, 49.4, 17.5},
};

TEST(Plalib, Every_Series_Stays_On_Its_Orbit) {
  for (const Series& s : All) {
    SCOPED_TRACE(s.Name);
    // Time is in Julian centuries, so this covers 400 years in steps of about 500 days.
    for (double t = -2.0; t <= 2.0; t += 0.0137) {
      const Plalib::Ecliptic p = s.Of(t);
      EXPECT_GE(p.L, 0.0);
      EXPECT_LT(p.L, 360.0);
      EXPECT_LE(std::abs(p.B), s.Inclination);
      EXPECT_TRUE(p.R > s.Perihelion && p.R < s.Aphelion) << t << ": " << p.R;
    }
  }
}

const Modus Modes[] = {Modus::Geometric, Modus::Astrometric, Modus::Apparent};

TEST(Plalib, Geocen_Of_The_Earth_Is_The_Origin_In_Every_Mode) {
  const Sunlib::Ecliptic sun = Sunlib::Sun200(0.2);
  for (const Modus mode : Modes) {
    // The Earth seen from the Sun lies opposite to the Sun seen from the Earth: longitude plus
    // 180, latitude negated, same distance. Adding the two vectors could leave rounding residues,
    // yet the result must be exactly zero.
    const Plalib::Geocentric g =
        Plalib::Geocen(0.2, sun.L + 180.0, -sun.B, sun.R, sun.L, sun.B, sun.R, Planet::Earth, mode);
    EXPECT_EQ(g.X, 0.0);
    EXPECT_EQ(g.Y, 0.0);
    EXPECT_EQ(g.Z, 0.0);
    EXPECT_EQ(g.Delta0, 0.0);
  }
}

TEST(Plalib, Geometric_Mode_Adds_The_Two_Vectors_Exactly) {
  for (const double t : {-1.3, 0.0, 0.47}) {
    const Sunlib::Ecliptic sun = Sunlib::Sun200(t);
    for (const Series& s : All) {
      const Plalib::Ecliptic p = s.Of(t);
      const Plalib::Geocentric g = Plalib::Geocen(t, p.L, p.B, p.R, sun.L, sun.B, sun.R, s.Plan, Modus::Geometric);
      // Exact equality holds because no correction is applied in this mode; the stored parts must
      // be the very ones that were added.
      EXPECT_EQ(g.X, g.Xp + g.Xs) << s.Name;
      EXPECT_EQ(g.Y, g.Yp + g.Ys) << s.Name;
      EXPECT_EQ(g.Z, g.Zp + g.Zs) << s.Name;
      EXPECT_DOUBLE_EQ(g.Delta0, std::sqrt(g.X * g.X + g.Y * g.Y + g.Z * g.Z));
      // Turning the axes must not change a length, so both parts keep the distances passed in.
      EXPECT_NEAR(std::hypot(g.Xp, g.Yp, g.Zp), p.R, 1e-12);
      EXPECT_NEAR(std::hypot(g.Xs, g.Ys, g.Zs), sun.R, 1e-12);
    }
  }
}

TEST(Plalib, The_Apparent_Sun_Is_Shifted_By_The_Annual_Aberration) {
  for (double t = -1.0; t <= 1.0; t += 0.0913) {
    const Sunlib::Ecliptic sun = Sunlib::Sun200(t);
    const auto place = [&](Modus mode) {
      // The Sun's own heliocentric position is the origin, hence the three zeros; the result then
      // comes from the Sun's geocentric vector alone.
      return Plalib::Geocen(t, 0.0, 0.0, 0.0, sun.L, sun.B, sun.R, Planet::Sun, mode);
    };
    const Plalib::Geocentric geometric = place(Modus::Geometric);
    const Plalib::Geocentric astrometric = place(Modus::Astrometric);
    const Plalib::Geocentric apparent = place(Modus::Apparent);
    // The Sun has no heliocentric motion: no correction for its own light time.
    EXPECT_EQ(astrometric.X, geometric.X);
    EXPECT_EQ(astrometric.Y, geometric.Y);
    EXPECT_EQ(astrometric.Z, geometric.Z);
    // About 20.5" (the aberration constant); the rates of the Sun's motion vary by
    // 5.75 / 172 over the year.
    const double shift = std::hypot(apparent.X - geometric.X, apparent.Y - geometric.Y, apparent.Z - geometric.Z) /
                         geometric.Delta0 * 206264.8;
    // The displacement divided by the distance is an angle in radians, and 206264.8 converts it to
    // arc seconds: about 9.94e-5 gives 20.5.
    EXPECT_TRUE(shift > 19.5 && shift < 21.5) << t << ": " << shift;
  }
}

TEST(Plalib, Geocen_Refuses_Values_Outside_Its_Enumerations) {
  // Each call has just one invalid argument, so the checks of planet and mode are tested
  // separately.
  EXPECT_THROW(Plalib::Geocen(0, 0, 0, 1, 0, 0, 1, static_cast<Planet>(10), Modus::Apparent), Constraint_Error);
  EXPECT_THROW(Plalib::Geocen(0, 0, 0, 1, 0, 0, 1, Planet::Mars, static_cast<Modus>(3)), Constraint_Error);
}

}  // namespace
