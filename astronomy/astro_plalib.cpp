// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "astronomy/astro_plalib.h"

#include <cmath>

#include "astronomy/astro_matlib.h"
#include "astronomy/astro_series.h"
#include "foundation/exceptions.h"

namespace Astro::Plalib {

namespace S = Astro::Series;

namespace {

// cos and sin of one anomaly, computed once per call.
struct Trig {
  Real C;
  Real S;
  explicit Trig(Real m) : C(std::cos(m)), S(std::sin(m)) {}
};

// Each series sends one Sums through its blocks in turn, so the contributions of all perturbers
// gather there before the place is formed.
void Add(const S::Block& block, const S::Multiples& own, const Trig& perturber, Real t, S::Sums& sums) {
  S::Add(block, own, S::Perturber_Of(block, perturber.C, perturber.S), t, sums);
}

// L = 360 Frac (L0 + M / 2 pi + (Secular + DL) / 1296000) degrees.
Real Longitude(Real l0, Real m, Real secular, Real dl) {
  // The sum is in revolutions, 1296000 arc seconds each, and Frac drops the whole turns. With l0 =
  // 0.25, m = pi and 648000 arc seconds in all, 1.25 becomes 0.25, or 90 degrees.
  return 360.0 * Frac(l0 + m / S::Two_Pi + (secular + dl) / 1296000.0);
}

}  // namespace

Ecliptic Mer200(Real t) {
  const Real m1 = S::Anomaly(0.4855407, 415.2014314, t);
  const Trig m2(S::Anomaly(0.1394222, 162.5490444, t));
  const Trig m3(S::Anomaly(0.9937861, 99.9978139, t));
  const Trig m5(S::Anomaly(0.0558417, 8.4298417, t));
  const Trig m6(S::Anomaly(0.8823333, 3.3943333, t));
  // One table serves every block below, so its limits must cover the multiples of the planet's own
  // anomaly that any of them uses.
  const S::Multiples own(std::cos(m1), std::sin(m1), S::Mer200_Own_Min, S::Mer200_Own_Max);
  S::Sums sums;
  Add(S::Mer200_Venus, own, m2, t, sums);
  Add(S::Mer200_Earth, own, m3, t, sums);
  Add(S::Mer200_Jupiter, own, m5, t, sums);
  Add(S::Mer200_Saturn, own, m6, t, sums);
  // This correction in arc seconds must be in Dl before Longitude reads it.
  sums.Dl = sums.Dl + (2.8 + 3.2 * t);
  return {Longitude(0.2151379, m1, (5601.7 + 1.1 * t) * t, sums.Dl),
          (-2522.15 + (-30.18 + 0.04 * t) * t + sums.Db) / 3600.0, 0.3952829 + 0.0000016 * t + sums.Dr * 1e-6};
}

Ecliptic Ven200(Real t) {
  // Mercury's phase and rate differ slightly from those in Mer200. Such constants belong to their
  // own series, and sharing one set between the routines would shift the results.
  const Trig m1(S::Anomaly(0.4861431, 415.2018375, t));
  const Real m2 = S::Anomaly(0.1400197, 162.5494552, t);
  const Trig m3(S::Anomaly(0.9944153, 99.9982208, t));
  const Trig m4(S::Anomaly(0.0556297, 53.1674631, t));
  const Trig m5(S::Anomaly(0.0567028, 8.4305083, t));
  const Trig m6(S::Anomaly(0.8830539, 3.3947206, t));
  const S::Multiples own(std::cos(m2), std::sin(m2), S::Ven200_Own_Min, S::Ven200_Own_Max);
  S::Sums sums;
  Add(S::Ven200_Mercury, own, m1, t, sums);
  Add(S::Ven200_Earth, own, m3, t, sums);
  Add(S::Ven200_Mars, own, m4, t, sums);
  Add(S::Ven200_Jupiter, own, m5, t, sums);
  Add(S::Ven200_Saturn, own, m6, t, sums);
  // Only Dl is handed over, so the long-period terms change the longitude and leave latitude and
  // distance alone.
  S::Add_Long_Period(S::Ven200_Long_Period, t, sums.Dl);
  sums.Dl = sums.Dl + (1.9 + 1.8 * t);
  return {Longitude(0.3654783, m2, (5071.2 + 1.1 * t) * t, sums.Dl),
          (-67.70 + (0.04 + 0.01 * t) * t + sums.Db) / 3600.0, 0.7233482 - 0.0000002 * t + sums.Dr * 1e-6};
}

Ecliptic Mar200(Real t) {
  const Trig m2(S::Anomaly(0.1382208, 162.5482542, t));
  const Trig m3(S::Anomaly(0.9926208, 99.9970236, t));
  const Real m4 = S::Anomaly(0.0538553, 53.1662736, t);
  const Trig m5(S::Anomaly(0.0548944, 8.4290611, t));
  const Trig m6(S::Anomaly(0.8811167, 3.3935250, t));
  const S::Multiples own(std::cos(m4), std::sin(m4), S::Mar200_Own_Min, S::Mar200_Own_Max);
  S::Sums sums;
  Add(S::Mar200_Venus, own, m2, t, sums);
  Add(S::Mar200_Earth, own, m3, t, sums);
  Add(S::Mar200_Jupiter, own, m5, t, sums);
  Add(S::Mar200_Saturn, own, m6, t, sums);
  S::Add_Long_Period(S::Mar200_Long_Period, t, sums.Dl);
  // A quadratic in t, unlike the linear corrections for Mercury and Venus.
  sums.Dl = sums.Dl + (0.14 + 0.87 * t - 0.11 * t * t);
  return {Longitude(0.9334591, m4, (6615.5 + 1.1 * t) * t, sums.Dl),
          (596.32 + (-2.92 - 0.10 * t) * t + sums.Db) / 3600.0, 1.5303352 + 0.0000131 * t + sums.Dr * 1e-6};
}

Ecliptic Jup200(Real t) {
  // The anomalies stay plain angles here because the combined term below needs them as well as
  // their cosines and sines.
  const Real m5 = S::Anomaly(0.0565314, 8.4302963, t);
  const Real m6 = S::Anomaly(0.8829867, 3.3947688, t);
  const Real m7 = S::Anomaly(0.3969537, 1.1902586, t);
  const S::Multiples own(std::cos(m5), std::sin(m5), S::Jup200_Own_Min, S::Jup200_Own_Max);
  S::Sums sums;
  Add(S::Jup200_Saturn, own, Trig(m6), t, sums);
  Add(S::Jup200_Uranus, own, Trig(m7), t, sums);
  // The multipliers of the first entry set the angle for the whole table, so the entries must
  // share one combination of M5, M6 and M7.
  const S::Combined_Term& c = S::Jup200_Combined[0];
  // Takes the first multiple of the planet's own anomaly, so the range of own must include 1.
  S::Add_Combined(S::Jup200_Combined, c.C5 * m5 + c.C6 * m6 + c.C7 * m7, own.Cos(1), own.Sin(1), t, sums);
  return {Longitude(0.0388910, m5, (5025.2 + 0.8 * t) * t, sums.Dl), (227.3 - 0.3 * t + sums.Db) / 3600.0,
          5.208873 + 0.000041 * t + sums.Dr * 1e-5};
}

Ecliptic Sat200(Real t) {
  const Real m5 = S::Anomaly(0.0565314, 8.4302963, t);
  const Real m6 = S::Anomaly(0.8829867, 3.3947688, t);
  const Real m7 = S::Anomaly(0.3969537, 1.1902586, t);
  const Real m8 = S::Anomaly(0.7208473, 0.6068623, t);
  // Saturn is the body of this series, so M6 feeds the table of multiples and M5 moves to the
  // perturbers, the reverse of Jup200.
  const S::Multiples own(std::cos(m6), std::sin(m6), S::Sat200_Own_Min, S::Sat200_Own_Max);
  S::Sums sums;
  Add(S::Sat200_Jupiter, own, Trig(m5), t, sums);
  Add(S::Sat200_Uranus, own, Trig(m7), t, sums);
  Add(S::Sat200_Neptune, own, Trig(m8), t, sums);
  const S::Combined_Term& c = S::Sat200_Combined[0];
  S::Add_Combined(S::Sat200_Combined, c.C5 * m5 + c.C6 * m6 + c.C7 * m7, own.Cos(1), own.Sin(1), t, sums);
  return {Longitude(0.2561136, m6, (5018.6 + 1.9 * t) * t, sums.Dl), (175.1 - 10.2 * t + sums.Db) / 3600.0,
          9.557584 - 0.000186 * t + sums.Dr * 1e-5};
}

Ecliptic Ura200(Real t) {
  const Real m5 = S::Anomaly(0.0564472, 8.4302889, t);
  const Real m6 = S::Anomaly(0.8829611, 3.3947583, t);
  const Real m7 = S::Anomaly(0.3967117, 1.1902849, t);
  const Real m8 = S::Anomaly(0.7216833, 0.6068528, t);
  const S::Multiples own(std::cos(m7), std::sin(m7), S::Ura200_Own_Min, S::Ura200_Own_Max);
  // Kept under a name because it is used twice: as the perturber of its own block and as the step
  // between the angles of the last block.
  const Trig saturn(m6);
  S::Sums sums;
  Add(S::Ura200_Jupiter, own, Trig(m5), t, sums);
  Add(S::Ura200_Saturn, own, saturn, t, sums);
  Add(S::Ura200_Neptune, own, Trig(m8), t, sums);
  // The perturber's angle of the last block is 2 M5 + I M6 for I = -4 .. -6.
  const Real phi = 2.0 * m5 - 4.0 * m6;
  const S::Block& js = S::Ura200_Jupiter_Saturn;
  // Starts at phi for the multiple js.Max and steps down by M6 to js.Min. The factor -4 in phi
  // must therefore equal js.Max, or each term would get the wrong angle.
  S::Add(js, own, S::Multiples::Descending(std::cos(phi), std::sin(phi), js.Max, saturn.C, saturn.S, js.Min), t, sums);
  return {Longitude(0.4734843, m7, (5082.3 + 34.2 * t) * t, sums.Dl),
          (-130.61 + (-0.54 + 0.04 * t) * t + sums.Db) / 3600.0,
          19.211991 + (-0.000333 - 0.000005 * t) * t + sums.Dr * 1e-5};
}

Ecliptic Nep200(Real t) {
  const Real m5 = S::Anomaly(0.0563867, 8.4298907, t);
  const Real m6 = S::Anomaly(0.8825086, 3.3957748, t);
  const Real m7 = S::Anomaly(0.3965358, 1.1902851, t);
  const Real m8 = S::Anomaly(0.7214906, 0.6068526, t);
  const S::Multiples own(std::cos(m8), std::sin(m8), S::Nep200_Own_Min, S::Nep200_Own_Max);
  S::Sums sums;
  Add(S::Nep200_Jupiter, own, Trig(m5), t, sums);
  Add(S::Nep200_Saturn, own, Trig(m6), t, sums);
  Add(S::Nep200_Uranus, own, Trig(m7), t, sums);
  // There is no combined or long-period part, so the three blocks alone fill the sums.
  return {Longitude(0.1254046, m8, (4982.8 - 21.3 * t) * t, sums.Dl),
          (54.77 + (0.26 + 0.06 * t) * t + sums.Db) / 3600.0,
          30.072984 + (0.001234 + 0.000003 * t) * t + sums.Dr * 1e-5};
}

Ecliptic Plu200(Real t) {
  const Real m5 = S::Anomaly(0.0565314, 8.4302963, t);
  const Real m6 = S::Anomaly(0.8829867, 3.3947688, t);
  const Real m9 = S::Anomaly(0.0385795, 0.4026667, t);
  const S::Multiples own(std::cos(m9), std::sin(m9), S::Plu200_Own_Min, S::Plu200_Own_Max);
  S::Sums sums;
  Add(S::Plu200_Jupiter, own, Trig(m5), t, sums);
  Add(S::Plu200_Saturn, own, Trig(m6), t, sums);
  const S::Combined_Term& c = S::Plu200_Combined[0];
  // The third angle is Pluto's own M9, weighted by C9, where Jup200 and Sat200 use M7 and C7.
  S::Add_Combined(S::Plu200_Combined, c.C5 * m5 + c.C6 * m6 + c.C9 * m9, own.Cos(1), own.Sin(1), t, sums);

  // The series give the place in the ecliptic and equinox of 1950.
  const Real l1950 = Frac(0.6232469 + m9 / S::Two_Pi + sums.Dl / 1296000.0);  // revolutions
  // The constant part of the latitude is already in degrees, so only the sum is divided by 3600.
  const Real b1950 = sums.Db / 3600.0 - 3.909434;                             // degrees
  const Real r = 40.7247248 + sums.Dr * 1e-5;

  // Reduction to the ecliptic and equinox of date.
  constexpr Real deg = 57.2957795;  // degrees per radian
  constexpr Real node = 3.044;      // radians
  // At t = -0.5 this is 0, so inclination and precession vanish and the reduction returns the 1950
  // place unchanged.
  const Real d = t + 0.5;           // centuries since 1950.0
  const Real incl = 2.28e-4 * d;
  const Real prec = (0.0243764 + 5.39e-6 * d) * d;
  const Real b = b1950 / deg;
  // Measures the longitude backwards from the node, in radians. The longitude is in revolutions,
  // hence the factor 360 before the division by deg.
  const Real rr = node - l1950 * 360.0 / deg;
  // w, x and y are the direction of Pluto after a turn by incl about the line of the node. w lies
  // along that line and so does not depend on incl, and y is the sine of the new latitude.
  const Real w = std::cos(b) * std::cos(rr);
  const Real x = std::sin(rr) * std::cos(incl) * std::cos(b) - std::sin(incl) * std::sin(b);
  const Real y = std::sin(rr) * std::cos(b) * std::sin(incl) + std::cos(incl) * std::sin(b);
  Ecliptic e;
  // Arc sine of y written as an arc tangent, in the same form as Arc_Sine in Astro::Matlib.
  e.B = deg * std::atan(y / std::sqrt((1.0 - y) * (1.0 + y)));
  const Real turn = (prec + node - std::atan(x / w)) / S::Two_Pi;
  // The arc tangent covers only half a circle, so a w that is not positive needs half a revolution
  // more. For rr = 3 it returns 3 - pi, which puts turn half a revolution too high; the added half
  // completes a whole one, and Frac removes it.
  e.L = 360.0 * Frac(w > 0.0 ? turn : turn + 0.5);
  e.R = r;
  return e;
}

namespace {

// The position is in AU. The velocity keeps the scale of the rates passed in, 1e-4 AU per day, and
// the factor 1e-4 is applied only in Geocen.
struct Motion {
  Real X, Y, Z;     // position
  Real Vx, Vy, Vz;  // velocity
};

// Position and velocity from (L, B, R) in degrees and AU and their rates.
Motion Position_And_Velocity(Real l, Real b, Real r, Real dl, Real db, Real dr) {
  const Real cl = Matlib::Cs(l);
  const Real sl = Matlib::Sn(l);
  const Real cb = Matlib::Cs(b);
  const Real sb = Matlib::Sn(b);
  Motion m;
  m.X = r * cl * cb;
  // The velocities are the product rule applied to the position, one term for each rate. Z does
  // not depend on the longitude, so Vz has no term in dl.
  m.Vx = dr * cl * cb - dl * r * sl * cb - db * r * cl * sb;
  m.Y = r * sl * cb;
  m.Vy = dr * sl * cb + dl * r * cl * cb - db * r * sl * sb;
  m.Z = r * sb;
  m.Vz = dr * sb + db * r * cb;
  return m;
}

}  // namespace

Geocentric Geocen(Real t, Real lp, Real bp, Real rp, Real ls, Real bs, Real rs, Planet plan, Modus mode) {
  // The underlying type is unsigned, so one upper bound for each value is enough. The switches
  // below have no default and rely on this check.
  if (static_cast<std::uint8_t>(plan) > static_cast<std::uint8_t>(Planet::Pluto) ||
      static_cast<std::uint8_t>(mode) > static_cast<std::uint8_t>(Modus::Apparent)) {
    throw Constraint_Error("invalid planet or mode");
  }

  // Rates of the planet and of the Sun: longitude and latitude in 1e-4 radians per
  // day, distance in 1e-4 AU per day.
  Real dl = 0.0, db = 0.0, dr = 0.0;
  // The rates stay 0 in geometric mode, and the planet's own rates also stay 0 when plan is the
  // Sun.
  Real dls = 0.0, dbs = 0.0, drs = 0.0;
  if (mode != Modus::Geometric) {
    Real m = S::Anomaly(0.9931266, 99.9973604, t);
    dls = 172.00 + 5.75 * std::sin(m);
    drs = 2.87 * std::cos(m);
    dbs = 0.0;
    // The cases reuse m for the planet's anomaly, so the Sun's rates must be finished before this
    // point.
    switch (plan) {
      case Planet::Sun:
        break;
      case Planet::Mercury:
        m = S::Anomaly(0.4855407, 415.2014314, t);
        // The constant is the mean motion: 714e-4 radians per day is a turn in about 88 days. The
        // harmonics up to 4 M follow the strongly eccentric orbit.
        dl = 714.00 + 292.66 * std::cos(m) + 71.96 * std::cos(2 * m) + 18.16 * std::cos(3 * m) +
             4.61 * std::cos(4 * m) + 3.81 * std::sin(2 * m) + 2.43 * std::sin(3 * m) + 1.08 * std::sin(4 * m);
        dr = 55.94 * std::sin(m) + 11.36 * std::sin(2 * m) + 2.60 * std::sin(3 * m);
        db = 73.40 * std::cos(m) + 29.82 * std::cos(2 * m) + 10.22 * std::cos(3 * m) + 3.28 * std::cos(4 * m) -
             40.44 * std::sin(m) - 16.55 * std::sin(2 * m) - 5.56 * std::sin(3 * m) - 1.72 * std::sin(4 * m);
        break;
      case Planet::Venus:
        m = S::Anomaly(0.1400197, 162.5494552, t);
        dl = 280.00 + 3.79 * std::cos(m);
        dr = 1.37 * std::sin(m);
        db = 9.54 * std::cos(m) - 13.57 * std::sin(m);
        break;
      case Planet::Earth:
        // Seen from the Sun, the Earth lies opposite to the Sun's geocentric place: longitude and
        // distance change at the same rate, and latitude at the opposite one.
        dl = dls;
        dr = drs;
        db = -dbs;
        break;
      case Planet::Mars:
        m = S::Anomaly(0.0538553, 53.1662736, t);
        dl = 91.50 + 17.07 * std::cos(m) + 2.03 * std::cos(2 * m);
        dr = 12.98 * std::sin(m) + 1.21 * std::cos(2 * m);
        db = 0.83 * std::cos(m) + 2.80 * std::sin(m);
        break;
      case Planet::Jupiter:
        m = S::Anomaly(0.0565314, 8.4302963, t);
        dl = 14.50 + 1.41 * std::cos(m);
        dr = 3.66 * std::sin(m);
        db = 0.33 * std::sin(m);
        break;
      case Planet::Saturn:
        m = S::Anomaly(0.8829867, 3.3947688, t);
        dl = 5.84 + 0.65 * std::cos(m);
        dr = 3.09 * std::sin(m);
        db = 0.24 * std::cos(m);
        break;
      case Planet::Uranus:
        m = S::Anomaly(0.3967117, 1.1902849, t);
        dl = 2.05 + 0.19 * std::cos(m);
        dr = 1.86 * std::sin(m);
        db = -0.03 * std::sin(m);
        break;
      case Planet::Neptune:
        m = S::Anomaly(0.7214906, 0.6068526, t);
        dl = 1.04 + 0.02 * std::cos(m);
        dr = 0.27 * std::sin(m);
        db = 0.03 * std::sin(m);
        break;
      case Planet::Pluto:
        m = S::Anomaly(0.0385795, 0.4026667, t);
        // Pluto's eccentric orbit again needs harmonics of M, here up to the third.
        dl = 0.69 + 0.34 * std::cos(m) + 0.12 * std::cos(2 * m) + 0.05 * std::cos(3 * m);
        dr = 6.66 * std::sin(m) + 1.64 * std::sin(2 * m);
        db = -0.08 * std::cos(m) - 0.17 * std::sin(m) - 0.09 * std::sin(2 * m);
        break;
    }
  }

  const Motion sun = Position_And_Velocity(ls, bs, rs, dls, dbs, drs);
  const Motion planet = Position_And_Velocity(lp, bp, rp, dl, db, dr);
  Geocentric g;
  g.Xs = sun.X;
  g.Ys = sun.Y;
  g.Zs = sun.Z;
  g.Xp = planet.X;
  g.Yp = planet.Y;
  g.Zp = planet.Z;
  // Sun to planet plus Earth to Sun gives Earth to planet. For the Sun itself the planet part is 0
  // and the Sun's place remains.
  g.X = planet.X + sun.X;
  g.Y = planet.Y + sun.Y;
  g.Z = planet.Z + sun.Z;
  g.Delta0 = std::sqrt(g.X * g.X + g.Y * g.Y + g.Z * g.Z);
  // The two opposite vectors may not cancel exactly, so the result is set to 0. A Delta0 of 0 also
  // makes fac 0, which keeps the corrections below from moving it.
  if (plan == Planet::Earth) {
    g.X = 0.0;
    g.Y = 0.0;
    g.Z = 0.0;
    g.Delta0 = 0.0;
  }

  // Light time: 0.00578 days per AU, scaled for the unit of the rates.
  const Real fac = 0.00578 * g.Delta0 * 1e-4;
  // fac is the light time in days times 1e-4: at 5 AU the light takes 0.0289 days, about 42
  // minutes. It comes from the geometric distance in a single step, and Delta0 keeps that distance
  // after the correction.
  switch (mode) {
    case Modus::Geometric:
      break;
    case Modus::Astrometric:
      // Moves the planet back along its own velocity to where it was when the light left it.
      g.X = g.X - fac * planet.Vx;
      g.Y = g.Y - fac * planet.Vy;
      g.Z = g.Z - fac * planet.Vz;
      break;
    case Modus::Apparent:
      // The sum of both velocities is the planet's motion relative to the Earth, so this one step
      // covers light time and aberration together.
      g.X = g.X - fac * (planet.Vx + sun.Vx);
      g.Y = g.Y - fac * (planet.Vy + sun.Vy);
      g.Z = g.Z - fac * (planet.Vz + sun.Vz);
      break;
  }
  return g;
}

}  // namespace Astro::Plalib
