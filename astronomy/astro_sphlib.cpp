// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/astro_sphlib.h"

#include <cmath>

#include "astronomy/astro_matlib.h"
#include "astronomy/astro_pnulib.h"

namespace Astro::Sphlib {

using Matlib::Cs;
using Matlib::Sn;

// Converts directions between the horizontal, equatorial, ecliptic, tangent-plane and orbital
// frames. Equhor, Horequ and Apparent form a Cartesian vector and let Matlib::Polar recover the
// angles, so no quadrant is chosen by hand. Eclequ and Equecl are opposite rotations by one shared
// obliquity, and Gausvec supplies the matrix that Orbecl applies. No state is kept between calls.
Horizontal Equhor(Real dec, Real tau, Real phi) {
  const Real cs_phi = Cs(phi), sn_phi = Sn(phi);
  const Real cs_dec = Cs(dec), sn_dec = Sn(dec);
  const Real cs_tau = Cs(tau);
  const Real x = sn_phi * cs_dec * cs_tau - cs_phi * sn_dec;
  const Real y = cs_dec * Sn(tau);
  const Real z = sn_phi * sn_dec + cs_phi * cs_dec * cs_tau;
  const Matlib::Polar_Coordinates p = Matlib::Polar(x, y, z);
  return {p.Theta, p.Phi};
}

Equatorial Horequ(Real h, Real az, Real phi) {
  const Real cs_phi = Cs(phi), sn_phi = Sn(phi);
  const Real cs_h = Cs(h), sn_h = Sn(h);
  const Real cs_az = Cs(az);
  // This is the rotation of Equhor reversed, so the cs_phi terms change sign. At phi = 50, h = 40
  // and az = 0 give x = 1, y = 0, z = 0, that is declination 0 on the meridian.
  const Real x = sn_phi * cs_h * cs_az + cs_phi * sn_h;
  const Real y = cs_h * Sn(az);
  const Real z = sn_phi * sn_h - cs_phi * cs_h * cs_az;
  const Matlib::Polar_Coordinates p = Matlib::Polar(x, y, z);
  return {p.Theta, p.Phi};
}

namespace {
// The polynomial is in arc seconds and the result in degrees, as Cs and Sn need.
Real Obliquity(Real t) { return 23.43929111 - (46.8150 + (0.00059 - 0.001813 * t) * t) * t / 3600.0; }
}  // namespace

Vector Eclequ(Real t, const Vector& v) {
  const Real eps = Obliquity(t);
  const Real c = Cs(eps), s = Sn(eps);
  return {v.X, c * v.Y - s * v.Z, s * v.Y + c * v.Z};
}

Vector Equecl(Real t, const Vector& v) {
  const Real eps = Obliquity(t);
  const Real c = Cs(eps), s = Sn(eps);
  return {v.X, c * v.Y + s * v.Z, -s * v.Y + c * v.Z};
}

Vector Aberrat(Real t) {
  const Real l = Pi2 * Frac(0.27908 + 100.00214 * t);
  const Real cl = std::cos(l);
  // The y and z factors are 0.994e-4 times the cosine and sine of about 23.44 degrees, so the
  // velocity is already turned from the ecliptic to the equator.
  return {-0.994e-4 * std::sin(l), +0.912e-4 * cl, +0.395e-4 * cl};
}

Place Apparent(const Real33& pnmat, const Vector& v, Real ra, Real dec) {
  // The sum is no longer a unit vector, which does no harm because only its direction is used.
  const Vector k = Pnulib::Precart(pnmat, Matlib::Cart(1.0, dec, ra)) + v;
  const Matlib::Polar_Coordinates p = Matlib::Polar(k);
  return {p.Phi, p.Theta};
}

Geocentric_Site Site(Real phi) {
  const Real s = Sn(phi);
  const Real n = 1.0 / std::sqrt(1.0 - 0.006694 * s * s);
  // The factor 0.993306 is 1 - 0.006694, the flattening of the ellipsoid. The equator gives (1,
  // 0), a pole a distance of about 0.99665 from the equator plane.
  return {n * Cs(phi), 0.993306 * n * s};
}

Standard_Coordinates Equstd(Real ra0, Real dec0, Real ra, Real dec) {
  // This is the cosine of the angle from the centre; the projection needs it positive, so the
  // point must lie less than 90 degrees away.
  const Real c = Cs(dec0) * Cs(dec) * Cs(ra - ra0) + Sn(dec0) * Sn(dec);
  return {-(Cs(dec) * Sn(ra - ra0)) / c, -(Sn(dec0) * Cs(dec) * Cs(ra - ra0) - Cs(dec0) * Sn(dec)) / c};
}

Place Stdequ(Real ra0, Real dec0, Real xx, Real yy) {
  const Real ra = ra0 + Matlib::Atn(-xx / (Cs(dec0) - yy * Sn(dec0)));
  const Real dec = Matlib::Asn((Sn(dec0) + yy * Cs(dec0)) / std::sqrt(1.0 + xx * xx + yy * yy));
  return {ra, dec};
}

Real33 Gausvec(Real lan, Real inc, Real aop) {
  const Real c1 = Cs(aop), s1 = Sn(aop);
  const Real c2 = Cs(inc), s2 = Sn(inc);
  const Real c3 = Cs(lan), s3 = Sn(lan);
  Real33 pqr;
  pqr[0] = {c1 * c3 - s1 * c2 * s3, -s1 * c3 - c1 * c2 * s3, s2 * s3};
  pqr[1] = {c1 * s3 + s1 * c2 * c3, -s1 * s3 + c1 * c2 * c3, -s2 * c3};
  pqr[2] = {s1 * s2, c1 * s2, c2};
  return pqr;
}

Vector Orbecl(Real xx, Real yy, const Real33& pqr) {
  // A point of the orbital plane has no component along the third column, the plane's normal, so
  // two columns suffice.
  return {pqr[0][0] * xx + pqr[0][1] * yy, pqr[1][0] * xx + pqr[1][1] * yy, pqr[2][0] * xx + pqr[2][1] * yy};
}

}  // namespace Astro::Sphlib
