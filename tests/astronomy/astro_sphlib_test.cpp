// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/astro_sphlib.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "astronomy/astro_matlib.h"
#include "astronomy/astro_pnulib.h"

namespace {

using namespace Astro;
using namespace Astro::Sphlib;

// The difference of two angles in degrees, reduced to -180 .. 180.
double Angular_Difference(double a, double b) { return std::remainder(a - b, 360.0); }

TEST(Sphlib, EquhorOnTheMeridianThePoleAndTheHorizon) {
  struct Case {
    double dec, tau, phi, h, az, tolerance;
  };
  const Case cases[] = {
      {0, 0, 50, 40, 0, 1e-12},        // due south
      {90, 37, 50, 50, 180, 1e-12},    // the pole is due north
      {0, 90, 50, 0, 90, 1e-13},       // setting in the west
      {0, 270, 50, 0, 270, 1e-13},     // rising in the east
      {50, 0, 50, 90, 0, 1e-6},        // the zenith
      {-40, 0, 50, 0, 0, 1e-12},       // south point
      {-20, 180, -30, -40, 0, 1e-12},  // lower culmination below the south pole
  };
  for (const Case& c : cases) {
    const Horizontal result = Equhor(c.dec, c.tau, c.phi);
    EXPECT_NEAR(result.H, c.h, c.tolerance) << c.dec << " " << c.tau << " " << c.phi;
    if (c.h < 89.0) {
      EXPECT_NEAR(Angular_Difference(result.Az, c.az), 0.0, 1e-9) << c.dec << " " << c.tau;
    }
    EXPECT_GE(result.Az, 0.0);
    EXPECT_LT(result.Az, 360.0);
  }
  const Horizontal wrapped = Equhor(340, 33, 47);
  const Horizontal plain = Equhor(-20, 33, 47);
  EXPECT_NEAR(wrapped.H, plain.H, 1e-12);
  EXPECT_NEAR(wrapped.Az, plain.Az, 1e-12);
}

TEST(Sphlib, HorequInvertsEquhor) {
  const Equatorial south = Horequ(40, 0, 50);
  EXPECT_NEAR(south.Dec, 0.0, 1e-12);
  EXPECT_NEAR(Angular_Difference(south.Tau, 0.0), 0.0, 1e-12);
  std::mt19937 random(99);
  std::uniform_real_distribution<double> dec(-89.0, 89.0), tau(0.0, 360.0), phi(-89.0, 89.0);
  double worst = 0.0;
  for (int i = 0; i < 20000; ++i) {
    const double d = dec(random), t = tau(random), p = phi(random);
    const Horizontal h = Equhor(d, t, p);
    const Equatorial e = Horequ(h.H, h.Az, p);
    worst = std::max(worst, std::abs(e.Dec - d));
    // The hour angle is meaningless near the pole; compare it on the sky.
    worst = std::max(worst, std::abs(Angular_Difference(e.Tau, t)) * std::cos(d * M_PI / 180.0));
    ASSERT_GE(e.Tau, 0.0);
    ASSERT_LT(e.Tau, 360.0);
  }
  EXPECT_LT(worst, 1e-9);
}

// Against ERFA's horizon transform (which counts azimuth from the north through the east):
// measured 7e-13 degrees.
TEST(Sphlib, EquhorAgreesWithErfaHd2aeWithin1e11Degrees) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> dec(-89.0, 89.0), tau(0.0, 360.0), phi(-89.0, 89.0);
  double worst = 0.0;
  for (int i = 0; i < 2000; ++i) {
    const double d = dec(random), t = tau(random), p = phi(random);
    double az, el;
    eraHd2ae(t * ERFA_DD2R, d * ERFA_DD2R, p * ERFA_DD2R, &az, &el);
    const Horizontal h = Equhor(d, t, p);
    worst = std::max(worst, std::abs(h.H - el * ERFA_DR2D));
    if (el * ERFA_DR2D < 89.0) worst = std::max(worst, std::abs(Angular_Difference(h.Az + 180.0, az * ERFA_DR2D)));
  }
  EXPECT_LT(worst, 1e-11) << "measured " << worst << " degrees";
}

TEST(Sphlib, EclipticAndEquatorOfDate) {
  // At T = 0 the obliquity is 23.43929111 degrees.
  const Vector y = Eclequ(0.0, {0, 1, 0});
  EXPECT_NEAR(std::atan2(y.Z, y.Y) * 180.0 / M_PI, 23.43929111, 1e-12);
  for (const double t : {-1.0, 0.0, 0.26, 1.5}) {
    const Vector v{0.3, -0.5, 0.8};
    const Vector back = Equecl(t, Eclequ(t, v));
    EXPECT_NEAR(back.X, v.X, 1e-15);
    EXPECT_NEAR(back.Y, v.Y, 1e-15);
    EXPECT_NEAR(back.Z, v.Z, 1e-15);
  }
}

// The obliquity of the ecliptic against eraObl80 (IAU 1980) over 1800 .. 2200: the same
// polynomial, the constant term rounded to 1e-8 degrees (measured 4e-6").
TEST(Sphlib, ObliquityAgreesWithErfaObl80Within0_00001ArcSeconds) {
  double worst = 0.0;
  for (double t = -2.0; t <= 2.0; t += 0.125) {
    const Vector y = Eclequ(t, {0, 1, 0});
    const double eps = std::atan2(y.Z, y.Y) * ERFA_DR2AS;
    const double reference = eraObl80(ERFA_DJ00, t * ERFA_DJC) * ERFA_DR2AS;
    worst = std::max(worst, std::abs(eps - reference));
  }
  EXPECT_LT(worst, 1e-5) << "measured " << worst << " arc seconds";
}

TEST(Sphlib, AberrationAndSite) {
  for (double t = -1.0; t <= 1.0; t += 0.01) EXPECT_LT(Matlib::Norm(Aberrat(t)), 1.01e-4) << t;
  const Vector v0 = Aberrat(0.0);
  const double l = 2.0 * M_PI * 0.27908;
  EXPECT_NEAR(v0.X, -0.994e-4 * std::sin(l), 1e-18);
  EXPECT_NEAR(v0.Z, 0.395e-4 * std::cos(l), 1e-18);
  const Geocentric_Site equator = Site(0.0);
  EXPECT_EQ(equator.Rcphi, 1.0);
  EXPECT_EQ(equator.Rsphi, 0.0);
  const Geocentric_Site pole = Site(90.0);
  EXPECT_NEAR(pole.Rcphi, 0.0, 1e-15);
  EXPECT_NEAR(pole.Rsphi, 0.993306 / std::sqrt(0.993306), 1e-12);
}

// The apparent place against ERFA's IAU 1976/1980 precession-nutation and its exact
// aberration from the Earth's barycentric velocity: the library's truncations leave
// 0.36" (measured, 2026).
TEST(Sphlib, ApparentAgreesWithErfaWithin0_5ArcSeconds) {
  const double t = 0.26;  // 2026
  const Real33 pn = Pnulib::Pn_Matrix(0.0, t);
  const Vector v = Aberrat(t);
  double rnpb[3][3];
  eraPnm80(ERFA_DJ00, t * ERFA_DJC, rnpb);
  double pvh[2][3], pvb[2][3];
  eraEpv00(ERFA_DJ00, t * ERFA_DJC, pvh, pvb);
  double worst = 0.0;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> ra(0.0, 360.0), dec(-80.0, 80.0);
  for (int i = 0; i < 200; ++i) {
    const double r = ra(random), d = dec(random);
    const Place place = Apparent(pn, v, r, d);
    double p[3], moved[3], rotated[3];
    eraS2c(r * ERFA_DD2R, d * ERFA_DD2R, p);
    double velocity[3];
    for (int k = 0; k < 3; ++k) velocity[k] = pvb[1][k] / ERFA_DC;
    eraAb(p, velocity, 1.0, std::sqrt(1.0 - eraPm(velocity) * eraPm(velocity)), moved);
    eraRxp(rnpb, moved, rotated);
    double ra_ref, dec_ref;
    eraC2s(rotated, &ra_ref, &dec_ref);
    const double dra = Angular_Difference(place.Ra, ra_ref * ERFA_DR2D) * std::cos(d * ERFA_DD2R);
    const double ddec = place.Dec - dec_ref * ERFA_DR2D;
    worst = std::max(worst, std::hypot(dra, ddec) * 3600.0);
    ASSERT_GE(place.Ra, 0.0);
    ASSERT_LT(place.Ra, 360.0);
  }
  EXPECT_LT(worst, 0.5) << "measured " << worst << " arc seconds";
}

TEST(Sphlib, StandardCoordinatesRoundTrip) {
  const Standard_Coordinates centre = Equstd(10.0, 20.0, 10.0, 20.0);
  EXPECT_NEAR(centre.Xx, 0.0, 1e-15);
  EXPECT_NEAR(centre.Yy, 0.0, 1e-15);
  const Standard_Coordinates s = Equstd(10.0, 20.0, 11.0, 21.5);
  const Place back = Stdequ(10.0, 20.0, s.Xx, s.Yy);
  EXPECT_NEAR(back.Ra, 11.0, 1e-12);
  EXPECT_NEAR(back.Dec, 21.5, 1e-12);
}

TEST(Sphlib, GaussianVectorsAreARotation) {
  const Real33 pqr = Gausvec(40.0, 10.0, 110.0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double dot = 0.0;
      for (int k = 0; k < 3; ++k) dot += pqr[k][i] * pqr[k][j];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-15);
    }
  }
  // A zero inclination and argument put the orbit's x axis on the node.
  const Vector node = Orbecl(1.0, 0.0, Gausvec(40.0, 0.0, 0.0));
  EXPECT_NEAR(node.X, Matlib::Cs(40.0), 1e-15);
  EXPECT_NEAR(node.Y, Matlib::Sn(40.0), 1e-15);
  EXPECT_EQ(node.Z, 0.0);
}

}  // namespace
