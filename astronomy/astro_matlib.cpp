// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/astro_matlib.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace Astro::Matlib {

namespace {
// Works out angles, vectors, small fits and Chebyshev series for the astronomy code, keeping no
// state between calls. Angles pass in and out in degrees, and Radian_Per_Degree is applied right
// at the standard trigonometric calls. Polar builds on Atn2, while Asn and Acs share one arc sine
// expression. T_Fit_Lbr samples a function and fills the polynomials that T_Eval later sums, so
// both must agree on the scale of C[0]. Pi serves only the Chebyshev angles, which are in radians.
constexpr Real Pi = 3.141592653589793;

// The arc sine expression shared by Asn and Acs, for abs X /= 1.
Real Arc_Sine(Real x) {
  // The product (1 - x)(1 + x) keeps digits that 1 - x * x would lose near 1. Callers must take
  // out abs x = 1 first, where the root is 0.
  if (std::abs(x) > 1e-7) return std::atan(x / Sqrt((1.0 - x) * (1.0 + x))) / Radian_Per_Degree;
  return x / Radian_Per_Degree;
}
}  // namespace

Real Cs(Real x) { return std::cos(x * Radian_Per_Degree); }
Real Sn(Real x) { return std::sin(x * Radian_Per_Degree); }
Real Tn(Real x) { return Sn(x) / Cs(x); }
Real Ctn(Real x) { return Cs(x) / Sn(x); }

Real Asn(Real x) {
  if (std::abs(x) == 1.0) return 90.0 * x;
  if (std::abs(x) > 1.0) QV_RAISE(Argument_Error);
  return Arc_Sine(x);
}

Real Acs(Real x) {
  // Gives exactly 0 for 1 and 180 for -1, and keeps the zero divisor out of Arc_Sine.
  if (std::abs(x) == 1.0) return 90.0 - 90.0 * x;
  if (std::abs(x) > 1.0) QV_RAISE(Argument_Error);
  return 90.0 - Arc_Sine(x);
}

Real Atn(Real x) { return std::atan(x) / Radian_Per_Degree; }

Real Atn2(Real y, Real x) {
  if (x == 0.0 && y == 0.0) return 0.0;
  const Real ax = std::abs(x);
  const Real ay = std::abs(y);
  Real phi;
  // Dividing the smaller magnitude by the larger keeps the ratio within 0 .. 1 and the divisor
  // above 0.
  if (ax > ay) {
    phi = std::atan(ay / ax) / Radian_Per_Degree;
  } else {
    phi = 90.0 - std::atan(ax / ay) / Radian_Per_Degree;
  }
  // The reflection in x must come before the sign of y: (-1, -1) goes 45, 135, -135, while the
  // other order would give 225.
  if (x < 0.0) phi = 180.0 - phi;
  if (y < 0.0) phi = -phi;
  return phi;
}

Real Cubr(Real x) {
  if (x == 0.0) return 0.0;
  if (x < 0.0) QV_RAISE(Argument_Error);
  return std::exp(std::log(x) / 3.0);
}

Real Ddd(std::int32_t d, std::int32_t m, Real s) {
  constexpr std::int32_t Lowest = std::numeric_limits<std::int32_t>::min();
  // The lowest 32-bit value has no positive counterpart, so std::abs below would overflow on it.
  if (d == Lowest || m == Lowest) throw Constraint_Error("degrees or minutes out of range");
  // One negative part makes the whole angle negative, so (0, -30, 0) gives -0.5 and (-1, 30, 0)
  // gives -1.5.
  const Real sign = (d < 0 || m < 0 || s < 0.0) ? -1.0 : 1.0;
  return sign * (std::abs(d) + std::abs(m) / 60.0 + std::abs(s) / 3600.0);
}

Sexagesimal Dms(Real dd) {
  Sexagesimal result;
  const Real d1 = std::abs(dd);
  result.D = Trunc(d1);
  const Real d2 = (d1 - result.D) * 60.0;
  result.M = Trunc(d2);
  result.S = (d2 - result.M) * 60.0;
  // An integer 0 cannot carry a minus sign, so -0.5 becomes 0, -30, 0, which Ddd turns back into
  // -0.5.
  if (dd < 0.0) {
    if (result.D != 0) {
      result.D = -result.D;
    } else if (result.M != 0) {
      result.M = -result.M;
    } else {
      result.S = -result.S;
    }
  }
  return result;
}

Vector Cart(Real r, Real theta, Real phi) {
  const Real rcst = r * Cs(theta);
  return {rcst * Cs(phi), rcst * Sn(phi), r * Sn(theta)};
}

Polar_Coordinates Polar(Real x, Real y, Real z) {
  Polar_Coordinates result;
  const Real rho_square = x * x + y * y;
  result.R = std::sqrt(rho_square + z * z);
  result.Phi = Atn2(y, x);
  if (result.Phi < 0.0) result.Phi += 360.0;
  // The second argument is a root and so not negative, which holds Theta within -90 .. 90.
  result.Theta = Atn2(z, std::sqrt(rho_square));
  return result;
}

Polar_Coordinates Polar(const Vector& v) { return Polar(v.X, v.Y, v.Z); }

Real Dot(const Vector& a, const Vector& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
Real Norm(const Vector& a) { return std::sqrt(Dot(a, a)); }
Vector Cross(const Vector& a, const Vector& b) {
  return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

Parabola Quad(Real y_minus, Real y_0, Real y_plus) {
  Parabola result;
  const Real a = 0.5 * (y_minus + y_plus) - y_0;
  const Real b = 0.5 * (y_plus - y_minus);
  const Real c = y_0;
  result.Xe = -b / (2.0 * a);
  result.Ye = (a * result.Xe + b) * result.Xe + c;
  const Real dis = b * b - 4.0 * a * c;
  result.Nz = 0;
  if (dis >= 0.0) {
    // Taking abs a keeps Zero1 <= Zero2 whichever way the parabola opens. For -1, 0.5, 1: a =
    // -0.5, b = 1, dx = 1.414, roots -0.414 and 2.414, Nz = 1.
    const Real dx = 0.5 * std::sqrt(dis) / std::abs(a);
    result.Zero1 = result.Xe - dx;
    result.Zero2 = result.Xe + dx;
    if (std::abs(result.Zero1) <= 1.0) ++result.Nz;
    if (std::abs(result.Zero2) <= 1.0) ++result.Nz;
    // With Nz = 1 the root inside the interval is thus found in Zero1. A double root inside counts
    // twice.
    if (result.Zero1 < -1.0) result.Zero1 = result.Zero2;
  }
  return result;
}

Lsqvec Lsqfit(const Lsqmat& a_in, int n, int m) {
  if (n < 1 || n > 3 || m < 0 || m > 30) throw Constraint_Error("least-squares size");
  Lsqmat a = a_in;
  for (int j = 0; j < n; ++j) {
    for (int i = j + 1; i < m; ++i) {
      if (a[i][j] == 0.0) continue;
      Real p, q;
      // A negligible pivot is replaced by a quarter turn, which swaps the two rows and negates the
      // one moved up.
      if (std::abs(a[j][j]) < 1e-10 * std::abs(a[i][j])) {
        p = 0.0;
        q = 1.0;
        a[j][j] = -a[i][j];
      } else {
        Real h = std::sqrt(a[j][j] * a[j][j] + a[i][j] * a[i][j]);
        if (a[j][j] < 0.0) h = -h;
        // Pivot 3 over 4 gives h = 5, p = 0.6, q = -0.8: the new pivot is 5 and the entry below it
        // becomes 0.
        p = a[j][j] / h;
        q = -a[i][j] / h;
        a[j][j] = h;
      }
      a[i][j] = 0.0;
      // Runs through column n so that the right-hand side is rotated along with the coefficients.
      for (int k = j + 1; k <= n; ++k) {
        const Real h = p * a[j][k] - q * a[i][k];
        a[i][k] = q * a[j][k] + p * a[i][k];
        a[j][k] = h;
      }
    }
  }
  Lsqvec s{};
  // The matrix is now upper triangular, so the unknowns are solved from the last one back.
  for (int i = n - 1; i >= 0; --i) {
    Real h = a[i][n];
    for (int k = i + 1; k < n; ++k) h -= a[i][k] * s[k];
    s[i] = h / a[i][i];
  }
  return s;
}

Real T_Eval(const Tpolynom& f, Real x) {
  if (x < f.A || x > f.B) QV_RAISE(Program_Error);
  if (f.M > Max_Tp_Deg) throw Constraint_Error("Chebyshev degree");
  const Real xx = (2.0 * x - f.A - f.B) / (f.B - f.A);
  Real f1 = 0.0;
  Real f2 = 0.0;
  // Clenshaw's recurrence runs from the highest coefficient down, so no Chebyshev polynomial is
  // formed explicitly.
  for (int i = f.M; i >= 1; --i) {
    const Real old_f1 = f1;
    f1 = 2.0 * xx * f1 - f2 + f.C[i];
    f2 = old_f1;
  }
  return xx * f1 - f2 + 0.5 * f.C[0];
}

Lbr_Polynomials T_Fit_Lbr(const Position_Function& position, Real ta, Real tb, int n) {
  if (n > Max_Tp_Deg || n < 0) QV_RAISE(Program_Error);
  if (!position) QV_RAISE(Program_Error);
  const int nodes = 2 * n + 2;
  std::array<Real, 2 * Max_Tp_Deg + 2> h{};
  // Sets h[j] to the cosine of j times the angle whose cosine is first, by the recurrence for
  // multiple angles.
  auto fill = [&](Real first) {
    h[0] = 1.0;
    h[1] = first;
    for (int j = 2; j < nodes; ++j) h[j] = 2.0 * h[1] * h[j - 1] - h[j - 2];
  };
  fill(std::cos(Pi / nodes));

  std::array<Lbr, Max_Tp_Deg + 1> values{};
  for (int k = 0; k <= n; ++k) {
    // The odd entries of h are the Chebyshev nodes, falling from near +1 to near -1, so the
    // samples run from Tb back towards Ta.
    values[k] = position((ta + tb) / 2.0 + (tb - ta) / 2.0 * h[2 * k + 1]);
  }
  for (int k = 1; k <= n; ++k) {
    // Going back in time the angle must fall, so a rise means a crossing of 360: 2, 358, 350
    // becomes 2, -2, -10.
    if (values[k].L > values[k - 1].L) values[k].L -= 360.0;
  }

  Lbr_Polynomials result;
  for (Tpolynom* p : {&result.L_Poly, &result.B_Poly, &result.R_Poly}) {
    p->M = n;
    p->A = ta;
    p->B = tb;
  }
  for (int j = 0; j <= n; ++j) {
    // Overwrites the nodes, which is why all sampling comes first. Now h[2k + 1] is the Chebyshev
    // polynomial of degree j at node k.
    fill(std::cos(j * Pi / nodes));
    Real l = 0.0, b = 0.0, r = 0.0;
    for (int k = 0; k <= n; ++k) {
      l += values[k].L * h[2 * k + 1];
      b += values[k].B * h[2 * k + 1];
      r += values[k].R * h[2 * k + 1];
    }
    result.L_Poly.C[j] = 2.0 / (n + 1) * l;
    result.B_Poly.C[j] = 2.0 / (n + 1) * b;
    result.R_Poly.C[j] = 2.0 / (n + 1) * r;
  }
  return result;
}

}  // namespace Astro::Matlib
