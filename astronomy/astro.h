// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The library of classical low-precision astronomical algorithms. Unlike the rest of the
// program, which passes angles as 32-bit Angle::Values, it works in 64-bit floating point
// with angles in DEGREES (hours only where a routine says so). Its groups:
// Astro::Matlib (trigonometry in degrees, vectors, fitting), Astro::Timlib (calendar and
// sidereal time), Astro::Sphlib (spherical astronomy), Astro::Pnulib (precession and
// nutation), Astro::Sunlib, Astro::Moolib and Astro::Plalib (sun, moon, planets).
//
// This header holds the shared types and the few routines of the top level.
// Failures: Astro::Argument_Error for an argument outside an elementary function's domain
// (the square root of a negative number, an arc sine beyond +-1), Astro::Program_Error for
// a call outside a routine's contract, Constraint_Error for a range error.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/exceptions.h"

namespace Astro {

QV_DECLARE_EXCEPTION(Argument_Error, "Astro.Argument_Error");
QV_DECLARE_EXCEPTION(Program_Error, "Astro.Program_Error");

using Real = double;

enum class Index : std::uint8_t { X = 0, Y = 1, Z = 2 };

// Cartesian components.
struct Vector {
  Real X = 0.0;
  Real Y = 0.0;
  Real Z = 0.0;

  Real& operator[](Index i) { return i == Index::X ? X : i == Index::Y ? Y : Z; }
  Real operator[](Index i) const { return i == Index::X ? X : i == Index::Y ? Y : Z; }
};

// A 3 x 3 matrix indexed [row][column] from 0: the element (i, j) of the usual 1-based
// notation is [i - 1][j - 1]. A matrix A maps a column vector v to A * v.
using Real33 = std::array<std::array<Real, 3>, 3>;

inline constexpr int Max_Tp_Deg = 13;  // the highest Chebyshev degree
using Tkoeff = std::array<Real, Max_Tp_Deg + 1>;

// A Chebyshev approximation of one function on [A, B], coefficients C[0 .. M].
struct Tpolynom {
  std::int32_t M = 0;
  Real A = 0.0;
  Real B = 0.0;
  Tkoeff C{};
};

inline constexpr Real Pi2 = 6.283185307179586;             // 2 pi
inline constexpr Real Earth_Equatorial_Radius = 6378.135;  // km

// X truncated toward 0; Constraint_Error ("overflow") outside
// -2147483648.9999995 .. 2147483647.9999998.
std::int32_t Trunc(Real x);

// X minus X truncated toward 0, plus 1 when that is negative: 0 <= result < 1.
Real Frac(Real x);

// Square root; a negative X is an Argument_Error.
Real Sqrt(Real x);

inline Vector operator+(const Vector& left, const Vector& right) {
  return {left.X + right.X, left.Y + right.Y, left.Z + right.Z};
}
inline Vector operator-(const Vector& left, const Vector& right) {
  return {left.X - right.X, left.Y - right.Y, left.Z - right.Z};
}

}  // namespace Astro
