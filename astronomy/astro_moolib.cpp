// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "astronomy/astro_moolib.h"

#include <cmath>

#include "astronomy/astro_series.h"

namespace Astro::Moolib {

namespace S = Astro::Series;

namespace {

constexpr Real Arc = 206264.81;  // arc seconds per radian

// sin (2 pi Frac (X))
Real Sinus(Real x) { return std::sin(S::Two_Pi * Frac(x)); }

// The four tables of multiples (l, l', F, D) and the product of their entries.
struct Arguments {
  S::Multiples Table[4];

  // cos and sin of P l + Q l' + R F + S D, multiples of 0 skipped.
  void Term(int p, int q, int r, int s, Real& x, Real& y) const {
    const int k[4] = {p, q, r, s};
    x = 1.0;
    y = 0.0;
    for (int i = 0; i < 4; ++i) {
      if (k[i] == 0) continue;
      const Real c = Table[i].Cos(k[i]);
      const Real sn = Table[i].Sin(k[i]);
      const Real xn = x * c - y * sn;
      y = y * c + x * sn;
      x = xn;
    }
  }
};

}  // namespace

Ecliptic Moon(Real t) {
  const Real t2 = t * t;

  // Long-period perturbations of the mean arguments (arc seconds) and of the
  // inclination.
  Real dl0 = 0.0, dl = 0.0, dls = 0.0, df = 0.0;
  for (const S::Moon_Long_Period& p : S::Moon_Long_Period_Terms) {
    const Real s = Sinus(p.A + p.B * t);
    dl0 = dl0 + p.Dl0 * s;
    dl = dl + p.Dl * s;
    dls = dls + p.Dls * s;
    df = df + p.Df * s;
  }
  const Real dd = dl0 - dls;
  Real dgam = 0.0;
  for (const S::Periodic& p : S::Moon_Dgam_Terms) dgam = dgam + p.Coeff * Sinus(p.A + p.B * t);

  // Mean longitude, Moon's anomaly, Sun's anomaly, argument of latitude, elongation.
  const Real l0 = S::Two_Pi * Frac(0.60643382 + 1336.85522467 * t - 0.00000313 * t2) + dl0 / Arc;
  const Real l = S::Two_Pi * Frac(0.37489701 + 1325.55240982 * t + 0.00002565 * t2) + dl / Arc;
  const Real ls = S::Two_Pi * Frac(0.99312619 + 99.99735956 * t - 0.00000044 * t2) + dls / Arc;
  const Real f = S::Two_Pi * Frac(0.25909118 + 1342.2278298 * t - 0.00000892 * t2) + df / Arc;
  const Real d = S::Two_Pi * Frac(0.82736186 + 1236.85308708 * t - 0.00000397 * t2) + dd / Arc;

  // The first harmonic of each table is scaled; the addition theorem carries the
  // scale's powers into the higher multiples.
  const Real gamma_scale = 1.000002708 + 139.978 * dgam;
  const auto table = [](Real arg, Real scale, int max) {
    return S::Multiples(std::cos(arg) * scale, std::sin(arg) * scale, -max, max);
  };
  Arguments args;
  args.Table[0] = table(l, 1.000002208, 4);
  args.Table[1] = table(ls, 0.997504612 - 0.002495388 * t, 3);
  args.Table[2] = table(f, gamma_scale, 4);
  args.Table[3] = table(d, 1.0, 6);

  // Solar perturbations.
  Real dlam = 0.0, ds = 0.0, gam1c = 0.0, sinpi = 3422.7;
  for (const S::Moon_Solar_Term& term : S::Moon_Solar_Terms) {
    Real x, y;
    args.Term(term.P, term.Q, term.R, term.S, x, y);
    dlam = dlam + term.Coeffl * y;
    ds = ds + term.Coeffs * y;
    gam1c = gam1c + term.Coeffg * x;
    sinpi = sinpi + term.Coeffp * x;
  }
  // The terms in the latitude.
  Real n = 0.0;
  for (const S::Moon_Term& term : S::Moon_Latitude_Terms) {
    Real x, y;
    args.Term(term.P, term.Q, term.R, term.S, x, y);
    n = n + term.Coeff * y;
  }
  // Planetary perturbations.
  for (const S::Periodic& p : S::Moon_Planetary_Terms) dlam = dlam + p.Coeff * Sinus(p.A + p.B * t);

  Ecliptic e;
  e.Lambda = 360.0 * Frac((l0 + dlam / Arc) / S::Two_Pi);
  const Real s = f + ds / Arc;
  e.Beta = (gamma_scale * (18519.7 + gam1c) * std::sin(s) - 6.24 * std::sin(3.0 * s) + n) / 3600.0;
  e.R = Arc / (0.999953253 * sinpi);
  return e;
}

Equatorial Moonequ(Real t) {
  const Ecliptic e = Moon(t);
  return S::True_Equatorial(t, e.R, e.Beta, e.Lambda);
}

Low_Precision Mini_Moon(Real t) {
  constexpr Real arc = 206264.8062;
  constexpr Real cos_eps = 0.91748;
  constexpr Real sin_eps = 0.39778;

  const auto& a = S::Mini_Moon_Arguments;
  const Real l0 = Frac(a[0].A + a[0].B * t);  // revolutions
  const Real args[4] = {
      S::Anomaly(a[1].A, a[1].B, t),  // Moon's anomaly
      S::Anomaly(a[2].A, a[2].B, t),  // Sun's anomaly
      S::Anomaly(a[4].A, a[4].B, t),  // argument of latitude
      S::Anomaly(a[3].A, a[3].B, t),  // elongation
  };
  const auto sum = [&args](const auto& terms) {
    Real total = 0.0;
    for (const S::Moon_Term& term : terms) {
      total = total + term.Coeff * std::sin(term.P * args[0] + term.Q * args[1] + term.R * args[2] + term.S * args[3]);
    }
    return total;
  };
  const Real dl = sum(S::Mini_Moon_Longitude);
  const Real s = args[2] + (dl + sum(S::Mini_Moon_Latitude_Argument)) / arc;
  const Real n = sum(S::Mini_Moon_Latitude);

  const Real lambda = S::Two_Pi * Frac(l0 + dl / 1296000.0);
  const Real beta = (18520.0 * std::sin(s) + n) / arc;

  const Real cb = std::cos(beta);
  const Real x = cb * std::cos(lambda);
  const Real v = cb * std::sin(lambda);
  const Real w = std::sin(beta);
  return S::Half_Angle(x, cos_eps * v - sin_eps * w, sin_eps * v + cos_eps * w);
}

Equatorial_Polynomials T_Fit_Moon(Real ta, Real tb, int n) { return S::Fit(Moonequ, ta, tb, n); }

}  // namespace Astro::Moolib
