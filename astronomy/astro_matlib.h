// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Trigonometry in degrees, Cartesian and polar vectors, a parabola through three points,
// a least-squares solver and Chebyshev fitting. The degree factor is the library's own
// 0.0174532925199433 (slightly less than pi/180); every conversion here uses it, so
// Cs (90) is not exactly 0.
//
// Routines of several results return a small struct; Cart returns a Vector (its X, Y, Z
// are the three results).
#pragma once

#include <array>
#include <functional>

#include "astronomy/astro.h"

namespace Astro::Matlib {

inline constexpr Real Radian_Per_Degree = 0.0174532925199433;

Real Cs(Real x);   // cosine of X degrees
Real Sn(Real x);   // sine of X degrees
Real Tn(Real x);   // tangent of X degrees (IEEE infinity at 90)
Real Ctn(Real x);  // cotangent of X degrees (IEEE infinity at 0)
Real Asn(Real x);  // arc sine in degrees, -90 .. 90; abs X > 1 is an Argument_Error
Real Acs(Real x);  // arc cosine in degrees, 0 .. 180; abs X > 1 is an Argument_Error
Real Atn(Real x);  // arc tangent in degrees, -90 .. 90
// Arc tangent of Y / X in degrees, -180 .. 180, by quadrant; Atn2 (0, 0) = 0, a Y of -0.0
// counts as positive (Atn2 (-0.0, -1) = 180).
Real Atn2(Real y, Real x);
Real Cubr(Real x);  // cube root; a negative X is an Argument_Error

// Degrees, minutes, seconds to decimal degrees; negative when any part is negative.
Real Ddd(std::int32_t d, std::int32_t m, Real s);

struct Sexagesimal {
  std::int32_t D = 0;
  std::int32_t M = 0;
  Real S = 0.0;
};
// Decimal degrees to degrees, minutes, seconds; the sign goes on the first part that is not 0.
Sexagesimal Dms(Real dd);

struct Polar_Coordinates {
  Real R = 0.0;
  Real Theta = 0.0;  // latitude, -90 .. 90
  Real Phi = 0.0;    // longitude, 0 <= Phi < 360
};

// Theta the latitude (declination, altitude), Phi the longitude (right ascension, azimuth).
Vector Cart(Real r, Real theta, Real phi);
Polar_Coordinates Polar(Real x, Real y, Real z);
Polar_Coordinates Polar(const Vector& v);

Real Dot(const Vector& a, const Vector& b);
Real Norm(const Vector& a);
Vector Cross(const Vector& a, const Vector& b);

// Extremum and roots of the parabola through (-1, Y_Minus), (0, Y_0), (+1, Y_Plus).
// Nz counts the roots within -1 .. 1; Zero1, Zero2 carry no value when there is no root.
struct Parabola {
  Real Xe = 0.0;
  Real Ye = 0.0;
  Real Zero1 = 0.0;
  Real Zero2 = 0.0;
  int Nz = 0;
};
Parabola Quad(Real y_minus, Real y_0, Real y_plus);

// Least squares by Givens rotations: M equations (rows, M <= 30) for N sought values
// (N <= 3); each row holds the N coefficients and then the right-hand side. Indexed from 0:
// A[i][j] is row i + 1, column j + 1. Other sizes are a Constraint_Error.
using Lsqvec = std::array<Real, 3>;
using Lsqmat = std::array<std::array<Real, 5>, 30>;
Lsqvec Lsqfit(const Lsqmat& a, int n, int m);

// The value of a Chebyshev approximation; X outside [F.A, F.B] is a Program_Error, a
// degree above 13 a Constraint_Error.
Real T_Eval(const Tpolynom& f, Real x);

// Chebyshev fits of degree N of the three outputs of Position on [Ta, Tb]. The first output
// is an angle in degrees that grows with time; it is kept continuous across 360. N above 13
// is a Program_Error.
struct Lbr {
  Real L = 0.0;
  Real B = 0.0;
  Real R = 0.0;
};
struct Lbr_Polynomials {
  Tpolynom L_Poly;
  Tpolynom B_Poly;
  Tpolynom R_Poly;
};
using Position_Function = std::function<Lbr(Real t)>;
Lbr_Polynomials T_Fit_Lbr(const Position_Function& position, Real ta, Real tb, int n);

}  // namespace Astro::Matlib
