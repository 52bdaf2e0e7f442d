// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/astro_pnulib.h"

#include <cmath>

#include "astronomy/astro_matlib.h"

namespace Astro::Pnulib {

using Matlib::Cs;
using Matlib::Sn;

namespace {

// Builds precession matrices for the equator and the ecliptic and adds nutation as a small
// first-order rotation. The precession angles are polynomials in degrees passed to Cs and Sn,
// whereas the nutation works in radians with the standard sine and cosine. Pn_Matrix chains the
// two by sending each column of the equatorial matrix through Nutequ, and Precart applies a
// finished matrix to a vector. No state is kept between calls.
constexpr Real Arc = 206264.8062;  // arc seconds per radian

// The nutation in longitude and in obliquity at T, in radians.
struct Nutation_Angles {
  Real Dpsi = 0.0;
  Real Deps = 0.0;
};

Nutation_Angles Nutation_Of(Real t);

}  // namespace

Real33 Pmatequ(Real t1, Real t2) {
  // Each of the three angles carries a factor dt, so equal epochs give zero angles and the
  // identity matrix.
  const Real dt = t2 - t1;
  // The polynomials are in arc seconds, and 3600 brings them to degrees. From t1 = 0 to t2 = 1,
  // zeta is 2306.537978 / 3600, about 0.6407 degrees.
  const Real zeta =
      ((2306.2181 + (1.39656 - 0.000139 * t1) * t1) + ((0.30188 - 0.000345 * t1) + 0.017998 * dt) * dt) * dt / 3600.0;
  const Real z = zeta + ((0.79280 + 0.000411 * t1) + 0.000205 * dt) * dt * dt / 3600.0;
  const Real theta =
      ((2004.3109 - (0.85330 + 0.000217 * t1) * t1) - ((0.42665 + 0.000217 * t1) + 0.041833 * dt) * dt) * dt / 3600.0;
  const Real c1 = Cs(z), s1 = Sn(z);
  const Real c2 = Cs(theta), s2 = Sn(theta);
  const Real c3 = Cs(zeta), s3 = Sn(zeta);
  Real33 a;
  a[0] = {-s1 * s3 + c1 * c2 * c3, -s1 * c3 - c1 * c2 * s3, -c1 * s2};
  a[1] = {c1 * s3 + s1 * c2 * c3, c1 * c3 - s1 * c2 * s3, -s1 * s2};
  a[2] = {s2 * c3, -s2 * s3, c2};
  return a;
}

Real33 Pmatecl(Real t1, Real t2) {
  const Real dt = t2 - t1;
  // Unlike the other two angles this one does not vanish with dt. Equal epochs still give the
  // identity, because pi and pa are then zero and the two turns by ppi cancel.
  const Real ppi =
      174.876383889 + (((3289.4789 + 0.60622 * t1) * t1) + ((-869.8089 - 0.50491 * t1) + 0.03536 * dt) * dt) / 3600.0;
  const Real pi =
      ((47.0029 - (0.06603 - 0.000598 * t1) * t1) + ((-0.03302 + 0.000598 * t1) + 0.000060 * dt) * dt) * dt / 3600.0;
  const Real pa =
      ((5029.0966 + (2.22226 - 0.000042 * t1) * t1) + ((1.11113 - 0.000042 * t1) - 0.000006 * dt) * dt) * dt / 3600.0;
  const Real c1 = Cs(ppi + pa), s1 = Sn(ppi + pa);
  const Real c2 = Cs(pi), s2 = Sn(pi);
  const Real c3 = Cs(ppi), s3 = Sn(ppi);
  Real33 a;
  a[0] = {c1 * c3 + s1 * c2 * s3, c1 * s3 - s1 * c2 * c3, -s1 * s2};
  a[1] = {s1 * c3 - c1 * c2 * s3, s1 * s3 + c1 * c2 * c3, c1 * s2};
  a[2] = {s2 * s3, -s2 * c3, c2};
  return a;
}

namespace {
Nutation_Angles Nutation_Of(Real t) {
  // The arguments are counted in revolutions; Frac drops the whole turns before the scaling to
  // radians.
  const Real ls = Pi2 * Frac(0.993133 + 99.997306 * t);
  const Real d = Pi2 * Frac(0.827362 + 1236.853087 * t);
  const Real f = Pi2 * Frac(0.259089 + 1342.227826 * t);
  const Real n = Pi2 * Frac(0.347346 - 5.372447 * t);
  Nutation_Angles result;
  // The coefficients are arc seconds, so Arc must divide the whole sum; the leading 17.200 becomes
  // about 8.34e-5 radians.
  result.Dpsi = (-17.200 * std::sin(n) - 1.319 * std::sin(2.0 * (f - d + n)) - 0.227 * std::sin(2.0 * (f + n)) +
                 0.206 * std::sin(2.0 * n) + 0.143 * std::sin(ls)) /
                Arc;
  result.Deps = (+9.203 * std::cos(n) + 0.574 * std::cos(2.0 * (f - d + n)) + 0.098 * std::cos(2.0 * (f + n)) -
                 0.090 * std::cos(2.0 * n)) /
                Arc;
  return result;
}
}  // namespace

Vector Nutequ(Real t, const Vector& v) {
  const Nutation_Angles nutation = Nutation_Of(t);
  // The obliquity is in radians here (0.4090928 is about 23.439 degrees), hence std::cos and
  // std::sin instead of Cs and Sn.
  const Real eps = 0.4090928 - 2.2696e-4 * t;
  const Real c = nutation.Dpsi * std::cos(eps);
  const Real s = nutation.Dpsi * std::sin(eps);
  const Real deps = nutation.Deps;
  return {v.X - (c * v.Y + s * v.Z), v.Y + (c * v.X - deps * v.Z), v.Z + (s * v.X + deps * v.Y)};
}

Real33 Pn_Matrix(Real t0, Real t) {
  Real33 a = Pmatequ(t0, t);
  for (int j = 0; j < 3; ++j) {
    // Nutating the columns one by one equals multiplying the nutation matrix by the precession
    // matrix. Precession has to come first, since Nutequ expects a vector already referred to the
    // mean equator of t.
    const Vector column = Nutequ(t, Vector{a[0][j], a[1][j], a[2][j]});
    a[0][j] = column.X;
    a[1][j] = column.Y;
    a[2][j] = column.Z;
  }
  return a;
}

Vector Precart(const Real33& a, const Vector& v) {
  return {a[0][0] * v.X + a[0][1] * v.Y + a[0][2] * v.Z, a[1][0] * v.X + a[1][1] * v.Y + a[1][2] * v.Z,
          a[2][0] * v.X + a[2][1] * v.Y + a[2][2] * v.Z};
}

}  // namespace Astro::Pnulib
