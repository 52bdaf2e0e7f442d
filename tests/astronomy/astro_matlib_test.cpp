// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/astro_matlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "astronomy/astro.h"

namespace {

using namespace Astro;
using namespace Astro::Matlib;

// Checks the numeric base of the astronomy code: truncation, trigonometry in degrees, vectors,
// sexagesimal parts, root finding, least squares and Chebyshev fits. Exact comparison is used
// where a result must match bit for bit, and a tolerance where rounding is allowed. Arguments
// outside a function's domain must throw instead of yielding NaN, with the exception type
// depending on the function.
TEST(Astro, TruncFracAndSqrt) {
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_EQ(Trunc(2.7), 2);
  // The range applies to the truncated result, so values less than one beyond either 32-bit limit
  // are still accepted.
  EXPECT_EQ(Trunc(2147483647.9999998), 2147483647);
  EXPECT_EQ(Trunc(-2147483648.9999995), std::numeric_limits<std::int32_t>::min());
  EXPECT_THROW(Trunc(2147483648.0), Constraint_Error);
  EXPECT_THROW(Trunc(-2147483649.0), Constraint_Error);
  EXPECT_THROW(Trunc(std::nan("")), Constraint_Error);
  // The fraction is counted from the next lower integer, so -0.25 gives 0.75 and the result lies
  // in [0, 1).
  EXPECT_EQ(Frac(-0.25), 0.75);
  EXPECT_EQ(Frac(3.0), 0.0);
  EXPECT_EQ(Frac(2.75), 0.75);
  // Just below an integer the sum rounds to 1.0: the result must still stay below 1.
  EXPECT_EQ(Frac(-1e-17), 0.0);
  EXPECT_LT(Frac(-1e-15), 1.0);
  EXPECT_EQ(Sqrt(6.25), 2.5);
  EXPECT_EQ(Sqrt(0.0), 0.0);
  EXPECT_THROW(Sqrt(-1e-300), Argument_Error);
  const Vector sum = Vector{1, 2, 3} + Vector{10, 20, 30};
  const Vector difference = Vector{1, 2, 3} - Vector{10, 20, 30};
  EXPECT_EQ(sum.Z, 33.0);
  EXPECT_EQ(difference.Y, -18.0);
}

TEST(Matlib, ArcFunctionsAtTheirLimits) {
  EXPECT_EQ(Asn(1.0), 90.0);
  EXPECT_EQ(Asn(-1.0), -90.0);
  EXPECT_EQ(Acs(1.0), 0.0);
  EXPECT_EQ(Acs(-1.0), 180.0);
  EXPECT_EQ(Acs(0.0), 90.0);
  // For so small an argument the arc sine equals the argument to double precision, since the cubic
  // term is about 2e-23. Only the division by the degree factor remains.
  EXPECT_EQ(Asn(5e-8), 5e-8 / 0.0174532925199433);
  EXPECT_NEAR(Asn(0.5), 30.0, 1e-12);
  EXPECT_NEAR(Acs(0.5), 60.0, 1e-12);
  EXPECT_THROW(Acs(1.0000001), Argument_Error);
  EXPECT_THROW(Asn(-1.0000001), Argument_Error);
  EXPECT_THROW(Cubr(-8.0), Argument_Error);
  EXPECT_EQ(Cubr(0.0), 0.0);
  EXPECT_NEAR(Cubr(27.0), 3.0, 1e-14);
}

TEST(Matlib, TrigonometryUsesTheLibrarysDegreeFactor) {
  // Exact equality ties the function to this very factor; a longer value of pi / 180 could change
  // last digits.
  EXPECT_EQ(Cs(60.0), std::cos(60.0 * 0.0174532925199433));
  EXPECT_EQ(Sn(30.0), std::sin(30.0 * 0.0174532925199433));
  EXPECT_NE(Cs(90.0), 0.0);
  EXPECT_NEAR(Tn(45.0), 1.0, 1e-14);
  EXPECT_NEAR(Ctn(45.0), 1.0, 1e-14);
  EXPECT_TRUE(std::isinf(Ctn(0.0)));
  EXPECT_NEAR(Atn(1.0), 45.0, 1e-13);
}

TEST(Matlib, Atn2ByQuadrant) {
  struct Case {
    double y, x, degrees;
  };
  // The last case has a negative zero for y. std::atan2 would give -180 there, but +180 is
  // required.
  const Case cases[] = {{0, 0, 0},    {0, -2, 180}, {-1, -1, -135}, {1, 0, 90},   {-1, 0, -90},
                        {0, -1, 180}, {1, 1, 45},   {1, -1, 135},   {-1, 1, -45}, {-0.0, -1, 180}};
  for (const Case& c : cases) EXPECT_NEAR(Atn2(c.y, c.x), c.degrees, 1e-12) << c.y << ", " << c.x;
}

TEST(Matlib, PolarAndCart) {
  struct Case {
    Vector v;
    double r, theta, phi;
  };
  // Theta is the latitude from -90 to 90 and Phi the longitude from 0 up to 360, hence 270 and not
  // -90. On the polar axis Phi is 0.
  const Case cases[] = {
      {{-1, 0, 0}, 1, 0, 180}, {{0, -1, 0}, 1, 0, 270}, {{0, 0, -2}, 2, -90, 0}, {{1, 1, 0}, std::sqrt(2.0), 0, 45}};
  for (const Case& c : cases) {
    const Polar_Coordinates p = Polar(c.v);
    EXPECT_NEAR(p.R, c.r, 1e-15);
    EXPECT_NEAR(p.Theta, c.theta, 1e-12);
    EXPECT_NEAR(p.Phi, c.phi, 1e-12);
    const Vector back = Cart(p.R, p.Theta, p.Phi);
    EXPECT_NEAR(back.X, c.v.X, 1e-15);
    EXPECT_NEAR(back.Y, c.v.Y, 1e-15);
    EXPECT_NEAR(back.Z, c.v.Z, 1e-15);
  }
  const Vector pole = Cart(1, 90, 0);
  // The degree factor is rounded, so the cosine of 90 degrees is tiny but not zero.
  EXPECT_NE(pole.X, 0.0);
  EXPECT_LT(std::abs(pole.X), 1e-15);
  EXPECT_EQ(pole.Z, 1.0);
  EXPECT_EQ(Dot({1, 2, 3}, {4, 5, 6}), 32.0);
  EXPECT_EQ(Norm({3, 4, 12}), 13.0);
  const Vector z = Cross({1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(z.X, 0.0);
  EXPECT_EQ(z.Y, 0.0);
  EXPECT_EQ(z.Z, 1.0);
}

TEST(Matlib, SexagesimalParts) {
  // A minus on one part makes the whole sum negative: -(1 + 30 / 60) = -1.5. The next case carries
  // it on the minutes because a zero degree cannot.
  EXPECT_EQ(Ddd(-1, 30, 0.0), -1.5);
  EXPECT_EQ(Ddd(0, -30, 0.0), -0.5);
  EXPECT_NEAR(Ddd(12, 30, 36.0), 12.51, 1e-14);
  // The magnitude of the smallest 32-bit integer does not fit in 32 bits.
  EXPECT_THROW(Ddd(std::numeric_limits<std::int32_t>::min(), 0, 0.0), Constraint_Error);
  struct Case {
    double dd;
    int d, m;
    double s;
  };
  // The sign goes to the first part that is not zero: -0.001 degrees is -3.6 seconds, with zero
  // degrees and minutes.
  const Case cases[] = {{-0.5, 0, -30, 0.0}, {-1.5, -1, 30, 0.0}, {12.51, 12, 30, 36.0}, {-0.001, 0, 0, -3.6}};
  for (const Case& c : cases) {
    const Sexagesimal r = Dms(c.dd);
    EXPECT_EQ(r.D, c.d) << c.dd;
    EXPECT_EQ(r.M, c.m) << c.dd;
    EXPECT_NEAR(r.S, c.s, 1e-9) << c.dd;
  }
}

TEST(Matlib, QuadFindsExtremumAndRoots) {
  // The arguments are the ordinates at -1, 0 and 1. Here the curvature is (1 + 1) / 2 + 1 = 2 and
  // the slope 0, so the roots are about -0.707 and 0.707.
  const Parabola p = Quad(1, -1, 1);  // 2x**2 - 1
  EXPECT_EQ(p.Xe, 0.0);
  EXPECT_EQ(p.Ye, -1.0);
  EXPECT_NEAR(p.Zero1, -std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(p.Zero2, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(p.Nz, 2);
  // Only roots within -1 to 1 count, and a single one is put in Zero1; -3 is dropped.
  const Parabola one = Quad(-2, 0, 4);  // x**2 + 3x: roots -3 and 0
  EXPECT_EQ(one.Nz, 1);
  EXPECT_EQ(one.Zero1, 0.0);
  EXPECT_EQ(Quad(3, 1, 3).Nz, 0);  // 2x**2 + 1 has no root
}

TEST(Matlib, LsqfitSolvesAnOverdeterminedSystem) {
  // y = 2 + 3x - 0.5x**2 sampled at x = -3 .. 4: the fit gives the coefficients back.
  Lsqmat a{};
  int m = 0;
  // Each row holds the three coefficients followed by the right-hand side, and m ends as the
  // number of rows, 8.
  for (int x = -3; x <= 4; ++x, ++m) a[m] = {1.0, double(x), double(x * x), 2.0 + 3.0 * x - 0.5 * x * x, 0.0};
  const Lsqvec s = Lsqfit(a, 3, m);
  EXPECT_NEAR(s[0], 2.0, 1e-12);
  EXPECT_NEAR(s[1], 3.0, 1e-12);
  EXPECT_NEAR(s[2], -0.5, 1e-12);
  EXPECT_THROW(Lsqfit(a, 4, m), Constraint_Error);
  EXPECT_THROW(Lsqfit(a, 3, 31), Constraint_Error);
}

TEST(Matlib, ChebyshevFitReproducesSmoothFunctions) {
  // The longitude jumps from 360 to 0 at t = 0.5. The fit has to remove that jump, since a
  // polynomial cannot follow it.
  const Position_Function position = [](Real t) {
    return Lbr{std::fmod(350.0 + 20.0 * t, 360.0), std::sin(t), 1.0 + t * t};
  };
  const Lbr_Polynomials fit = T_Fit_Lbr(position, 0.0, 2.0, 13);
  for (const double t : {0.0, 0.3, 1.0, 1.7, 2.0}) {
    // Both sides are reduced to one turn because the fitted longitude may run outside 0 to 360.
    EXPECT_NEAR(std::fmod(T_Eval(fit.L_Poly, t) + 720.0, 360.0), std::fmod(350.0 + 20.0 * t, 360.0), 1e-9) << t;
    EXPECT_NEAR(T_Eval(fit.B_Poly, t), std::sin(t), 1e-9) << t;
    EXPECT_NEAR(T_Eval(fit.R_Poly, t), 1.0 + t * t, 1e-12) << t;
  }
  // Evaluation is refused even slightly outside the fitted interval, where the polynomial is no
  // longer bound to the function.
  EXPECT_THROW(T_Eval(fit.B_Poly, 2.0000001), Program_Error);
  EXPECT_THROW(T_Eval(fit.B_Poly, -1e-9), Program_Error);
  EXPECT_THROW(T_Fit_Lbr(position, 0.0, 2.0, 14), Program_Error);
  EXPECT_THROW(T_Fit_Lbr(Position_Function{}, 0.0, 2.0, 5), Program_Error);
}

}  // namespace
