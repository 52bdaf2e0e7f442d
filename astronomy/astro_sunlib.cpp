// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "astronomy/astro_sunlib.h"

#include <cmath>

#include "astronomy/astro_series.h"

namespace Astro::Sunlib {

namespace S = Astro::Series;

Ecliptic Sun200(Real t) {
  // Mean anomalies of Venus, the Earth, Mars, Jupiter and Saturn, and the Moon's
  // elongation D, anomaly A and argument of latitude Uu.
  const Real m2 = S::Anomaly(0.1387306, 162.5485917, t);
  const Real m3 = S::Anomaly(0.9931266, 99.9973604, t);
  const Real m4 = S::Anomaly(0.0543250, 53.1666028, t);
  const Real m5 = S::Anomaly(0.0551750, 8.4293972, t);
  const Real m6 = S::Anomaly(0.8816500, 3.3938722, t);
  const Real d = S::Anomaly(0.8274, 1236.8531, t);
  const Real a = S::Anomaly(0.3749, 1325.5524, t);
  const Real uu = S::Anomaly(0.2591, 1342.2278, t);

  S::Sums sums;
  const S::Multiples earth(std::cos(m3), std::sin(m3), S::Sun200_Own_Min, S::Sun200_Own_Max);
  const auto block = [&](const S::Block& b, Real m) {
    S::Add(b, earth, S::Perturber_Of(b, std::cos(m), std::sin(m)), t, sums);
  };
  block(S::Sun200_Venus, m2);
  block(S::Sun200_Mars, m4);
  block(S::Sun200_Jupiter, m5);
  block(S::Sun200_Saturn, m6);

  // The Moon's pull on the Earth, each argument evaluated on its own.
  for (const S::Sun_Moon_Term& term : S::Sun200_Moon_Terms) {
    const Real arg = term.Kd * d + term.Ka * a + term.Km3 * m3 + term.Kuu * uu;
    const Real value = term.Coeff * (term.Sine ? std::sin(arg) : std::cos(arg));
    switch (term.Target) {
      case S::Quantity::DL:
        sums.Dl = sums.Dl + value;
        break;
      case S::Quantity::DR:
        sums.Dr = sums.Dr + value;
        break;
      case S::Quantity::DB:
        sums.Db = sums.Db + value;
        break;
    }
  }
  S::Add_Long_Period(S::Sun200_Long_Period, t, sums.Dl);

  Ecliptic e;
  e.L = 360.0 * Frac(0.7859453 + m3 / S::Two_Pi + ((6191.2 + 1.1 * t) * t + sums.Dl) / 1296000.0);
  e.R = 1.0001398 - 0.0000007 * t + sums.Dr * 1e-6;
  e.B = sums.Db / 3600.0;
  return e;
}

Equatorial Sunequ(Real t) {
  // 8.32 minutes of light time, in centuries.
  const Ecliptic e = Sun200(t - 1.581869343676325e-7);
  return S::True_Equatorial(t, e.R, e.B, e.L);
}

Low_Precision Mini_Sun(Real t) {
  constexpr Real cos_eps = 0.91748;
  constexpr Real sin_eps = 0.39778;
  const Real m = S::Anomaly(0.993133, 99.997361, t);
  const Real dl = 6893.0 * std::sin(m) + 72.0 * std::sin(2.0 * m);
  const Real l = S::Two_Pi * Frac(0.7859453 + m / S::Two_Pi + (6191.2 * t + dl) / 1296000.0);
  return S::Half_Angle(std::cos(l), cos_eps * std::sin(l), sin_eps * std::sin(l));
}

Equatorial_Polynomials T_Fit_Sun(Real ta, Real tb, int n) { return S::Fit(Sunequ, ta, tb, n); }

}  // namespace Astro::Sunlib
