// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/astro_pnulib.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>

#include "astronomy/astro_matlib.h"

namespace {

using namespace Astro;
using namespace Astro::Pnulib;

double Largest_Difference(const Real33& a, const Real33& b) {
  double worst = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) worst = std::max(worst, std::abs(a[i][j] - b[i][j]));
  }
  return worst;
}

Real33 Transposed(const Real33& a) {
  Real33 t;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t[i][j] = a[j][i];
  }
  return t;
}

const Real33 Identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

TEST(Pnulib, PrecessionOverNoTimeIsTheIdentity) {
  for (const double t : {-1.0, 0.0, 0.26}) {
    EXPECT_EQ(Largest_Difference(Pmatequ(t, t), Identity), 0.0) << t;
    EXPECT_LT(Largest_Difference(Pmatecl(t, t), Identity), 1e-15) << t;
  }
}

TEST(Pnulib, PrecessionBackIsTheTransposeWithinItsSeries) {
  EXPECT_LT(Largest_Difference(Pmatequ(0.25, 0.0), Transposed(Pmatequ(0.0, 0.25))), 1e-13);
  EXPECT_LT(Largest_Difference(Pmatecl(0.25, 0.0), Transposed(Pmatecl(0.0, 0.25))), 1e-11);
}

// The equatorial precession matrix against eraPmat76 (the same IAU 1976 angles) over
// 1800 .. 2200: largest element difference measured 1.1e-16.
TEST(Pnulib, PmatequAgreesWithErfaPmat76Within1e15) {
  double worst = 0.0;
  for (double t = -2.0; t <= 2.0; t += 0.05) {
    double reference[3][3];
    eraPmat76(ERFA_DJ00, t * ERFA_DJC, reference);
    Real33 r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) r[i][j] = reference[i][j];
    }
    worst = std::max(worst, Largest_Difference(Pmatequ(0.0, t), r));
  }
  EXPECT_LT(worst, 1e-15) << "measured " << worst;
}

// The ecliptic precession carries the ecliptic pole of T1 to the ecliptic pole of T2: the
// equatorial matrix and the obliquities of both epochs must agree with it.
TEST(Pnulib, EclipticPrecessionMatchesTheEquatorialOne) {
  const double t2 = 0.5;
  auto obliquity_rotation = [](double t) {
    const double e = eraObl80(ERFA_DJ00, t * ERFA_DJC);
    return Real33{{{1, 0, 0}, {0, std::cos(e), std::sin(e)}, {0, -std::sin(e), std::cos(e)}}};
  };
  auto product = [](const Real33& a, const Real33& b) {
    Real33 c{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
  };
  // ecliptic(T2) <- equatorial(T2) <- equatorial(0) <- ecliptic(0)
  const Real33 via_equator =
      product(obliquity_rotation(t2), product(Pmatequ(0.0, t2), Transposed(obliquity_rotation(0.0))));
  EXPECT_LT(Largest_Difference(Pmatecl(0.0, t2), via_equator), 1e-7);
}

// Dpsi and Deps recovered from Nutequ applied to the unit vectors.
struct Nutation {
  double dpsi_arcsec, deps_arcsec;
};
Nutation Nutation_At(double t) {
  const double eps = 0.4090928 - 2.2696e-4 * t;
  const Vector ey = Nutequ(t, {0, 1, 0});
  return {-ey.X / std::cos(eps) * 206264.8062, ey.Z * 206264.8062};
}

TEST(Pnulib, NutationAtJ2000) {
  const Nutation n = Nutation_At(0.0);
  EXPECT_NEAR(n.dpsi_arcsec, -14.03, 0.005);
  EXPECT_NEAR(n.deps_arcsec, -5.77, 0.005);
  // First order only: a unit vector moves by at most about 1e-4 and keeps its length
  // to second order.
  for (const Vector& v : {Vector{1, 0, 0}, Vector{0, 1, 0}, Vector{0, 0, 1}, Vector{0.6, 0.0, 0.8}}) {
    const Vector w = Nutequ(0.0, v);
    EXPECT_LT(Matlib::Norm(w - v), 1e-4);
    EXPECT_NEAR(Matlib::Norm(w), 1.0, 1e-8);
  }
}

// The five-term nutation against the full IAU 1980 series (eraNut80), 1900 .. 2100: the
// truncation leaves at most 0.25" in longitude and 0.08" in obliquity (measured).
TEST(Pnulib, NutationAgreesWithErfaNut80Within0_3And0_1ArcSeconds) {
  double worst_dpsi = 0.0, worst_deps = 0.0;
  for (double t = -1.0; t <= 1.0; t += 0.0007) {
    double dpsi, deps;
    eraNut80(ERFA_DJ00, t * ERFA_DJC, &dpsi, &deps);
    const Nutation n = Nutation_At(t);
    worst_dpsi = std::max(worst_dpsi, std::abs(n.dpsi_arcsec - dpsi * ERFA_DR2AS));
    worst_deps = std::max(worst_deps, std::abs(n.deps_arcsec - deps * ERFA_DR2AS));
  }
  EXPECT_LT(worst_dpsi, 0.3) << "measured " << worst_dpsi << " arc seconds";
  EXPECT_LT(worst_deps, 0.1) << "measured " << worst_deps << " arc seconds";
}

TEST(Pnulib, PnMatrixIsPrecessionThenNutation) {
  const Real33 pn0 = Pn_Matrix(0.0, 0.0);
  EXPECT_GT(Largest_Difference(pn0, Identity), 1e-5);  // the nutation of J2000.0
  const double t = 0.3;
  const Real33 pn = Pn_Matrix(0.0, t);
  const Vector v{0.2, -0.4, std::sqrt(0.8)};
  const Vector direct = Precart(pn, v);
  const Vector stepwise = Nutequ(t, Precart(Pmatequ(0.0, t), v));
  EXPECT_NEAR(direct.X, stepwise.X, 1e-15);
  EXPECT_NEAR(direct.Y, stepwise.Y, 1e-15);
  EXPECT_NEAR(direct.Z, stepwise.Z, 1e-15);
}

TEST(Pnulib, PrecartIsTheMatrixProduct) {
  const Real33 a{{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
  const Vector r = Precart(a, {1, -1, 2});
  EXPECT_EQ(r.X, 5.0);
  EXPECT_EQ(r.Y, 11.0);
  EXPECT_EQ(r.Z, 19.0);
}

}  // namespace
