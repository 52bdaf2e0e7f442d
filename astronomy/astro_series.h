// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The machinery shared by the Sun, Moon and planet series: tables of the cosines and
// sines of the multiples of an anomaly, built with the addition theorem from one cosine
// and one sine, the summation of a block of periodic terms over two such tables, and the
// conversions and fits common to the Sun and the Moon.
#pragma once

#include <cmath>

#include "astronomy/astro.h"
#include "astronomy/astro_matlib.h"
#include "astronomy/astro_pnulib.h"
#include "astronomy/astro_series_tables.h"
#include "astronomy/astro_sphlib.h"
#include "astronomy/astro_sunlib.h"

namespace Astro::Series {

inline constexpr double Two_Pi = Pi2;

// 2 pi Frac (A + B T): an anomaly in radians.
inline double Anomaly(double a, double b, double t) { return Two_Pi * Frac(a + b * t); }

// cos and sin of K M for Min <= K <= Max (Min <= 0 <= Max); cos (0) = 1, sin (0) = 0.
class Multiples {
 public:
  static constexpr int Lowest = -16;
  static constexpr int Highest = 16;

  Multiples() = default;

  // From C1 = cos M and S1 = sin M, upward by the addition theorem; the negative
  // multiples mirror the positive ones.
  Multiples(double c1, double s1, int min, int max) {
    C(0) = 1.0;
    S(0) = 0.0;
    if (max >= 1 || min <= -1) {
      C(1) = c1;
      S(1) = s1;
    }
    const int top = max > -min ? max : -min;
    for (int k = 2; k <= top; ++k) {
      C(k) = C(k - 1) * c1 - S(k - 1) * s1;
      S(k) = S(k - 1) * c1 + C(k - 1) * s1;
    }
    for (int k = 1; k <= -min; ++k) {
      C(-k) = C(k);
      S(-k) = -S(k);
    }
  }

  // Entries From down to Min of an angle Base + K M: the entry From holds (Cb, Sb),
  // each lower one is the one above it turned by -M.
  static Multiples Descending(double cb, double sb, int from, double c1, double s1, int min) {
    Multiples m;
    m.C(from) = cb;
    m.S(from) = sb;
    for (int k = from; k > min; --k) {
      m.C(k - 1) = m.C(k) * c1 + m.S(k) * s1;
      m.S(k - 1) = m.S(k) * c1 - m.C(k) * s1;
    }
    return m;
  }

  double Cos(int k) const { return c_[k - Lowest]; }
  double Sin(int k) const { return s_[k - Lowest]; }

 private:
  double& C(int k) { return c_[k - Lowest]; }
  double& S(int k) { return s_[k - Lowest]; }

  double c_[Highest - Lowest + 1]{};
  double s_[Highest - Lowest + 1]{};
};

// The sums of the periodic terms: longitude and latitude in arc seconds, distance in
// the unit of the series.
struct Sums {
  double Dl = 0.0;
  double Dr = 0.0;
  double Db = 0.0;
};

// Adds the terms of one block; Own holds the multiples of the series' own anomaly,
// Perturber those of the block's perturber.
inline void Add(const Block& block, const Multiples& own, const Multiples& perturber, double t, Sums& sums) {
  double u = 0.0;
  double v = 0.0;
  for (const Term& term : block.Terms) {
    if (term.It == 0) {
      const double c1 = own.Cos(term.I1);
      const double s1 = own.Sin(term.I1);
      const double c2 = perturber.Cos(term.I);
      const double s2 = perturber.Sin(term.I);
      u = c1 * c2 - s1 * s2;
      v = s1 * c2 + c1 * s2;
    } else {
      u *= t;
      v *= t;
    }
    sums.Dl = sums.Dl + term.Dlc * u + term.Dls * v;
    sums.Dr = sums.Dr + term.Drc * u + term.Drs * v;
    sums.Db = sums.Db + term.Dbc * u + term.Dbs * v;
  }
}

// The table of a block's perturber from the cosine and sine of its anomaly.
inline Multiples Perturber_Of(const Block& block, double c1, double s1) {
  return Multiples(c1, s1, block.Min < 0 ? block.Min : 0, block.Max > 0 ? block.Max : 0);
}

// Adds Coeff sin (2 pi (A + B T)) of each long-period term to Dl, in order.
template <std::size_t N>
void Add_Long_Period(const Periodic (&terms)[N], double t, double& dl) {
  for (const Periodic& p : terms) dl = dl + p.Coeff * std::sin(Two_Pi * (p.A + p.B * t));
}

// Adds the terms in a combined argument: the first argument from its own cosine and
// sine, each following one turned by the own anomaly (Cown, Sown).
template <std::size_t N>
void Add_Combined(const Combined_Term (&terms)[N], double phi, double cown, double sown, double t, Sums& sums) {
  double x = std::cos(phi);
  double y = std::sin(phi);
  bool first = true;
  for (const Combined_Term& c : terms) {
    if (!first) {
      const double xn = x * cown - y * sown;
      y = y * cown + x * sown;
      x = xn;
    }
    first = false;
    sums.Dl = sums.Dl + (c.Dlc + c.Dlc_T * t) * x + (c.Dls + c.Dls_T * t) * y;
    sums.Dr = sums.Dr + c.Drc * x + c.Drs * y;
    sums.Db = sums.Db + c.Dbc * x + c.Dbs * y;
  }
}

// (R, B, L) on the ecliptic of date at T to (Ra, Dec, R) on the true equator of date.
inline Sunlib::Equatorial True_Equatorial(Real t, Real r, Real b, Real l) {
  Vector v = Matlib::Cart(r, b, l);
  v = Sphlib::Eclequ(t, v);
  v = Pnulib::Nutequ(t, v);
  const Matlib::Polar_Coordinates p = Matlib::Polar(v);
  return {p.Phi, p.Theta, p.R};
}

// Right ascension in hours and declination of the unit vector (X, Y, Z) on the equator,
// the right ascension by the half-angle formula.
inline Sunlib::Low_Precision Half_Angle(Real x, Real y, Real z) {
  const Real rho = std::sqrt(1.0 - z * z);
  Sunlib::Low_Precision p;
  p.Dec = (360.0 / Two_Pi) * std::atan(z / rho);
  p.Ra = (48.0 / Two_Pi) * std::atan(y / (x + rho));
  if (p.Ra < 0.0) p.Ra += 24.0;
  return p;
}

// Chebyshev fits of an equatorial position on [Ta, Tb].
inline Sunlib::Equatorial_Polynomials Fit(Sunlib::Equatorial (*position)(Real), Real ta, Real tb, int n) {
  const Matlib::Lbr_Polynomials fit = Matlib::T_Fit_Lbr(
      [position](Real t) {
        const Sunlib::Equatorial e = position(t);
        return Matlib::Lbr{e.Ra, e.Dec, e.R};
      },
      ta, tb, n);
  return {fit.L_Poly, fit.B_Poly, fit.R_Poly};
}

}  // namespace Astro::Series
