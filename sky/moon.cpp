// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/moon.h"

#include "astronomy/angle.h"
#include "astronomy/astro_matlib.h"
#include "astronomy/astro_moolib.h"
#include "astronomy/astro_sphlib.h"
#include "pointing/parameter.h"

namespace Moon {

Space::Direction Direction_Of(const Name::Id& /*id*/, Time::Ut ut) {
  const Time::T t = Time::Tet_Of(ut);
  const Astro::Moolib::Equatorial moon = Astro::Moolib::Moonequ(t);
  const Astro::Vector geocentric = Astro::Matlib::Cart(moon.R, moon.Dec, moon.Ra);
  // Only the sine and cosine of the latitude matter: a southern latitude enters as
  // 360 degrees less its size.
  const Astro::Sphlib::Geocentric_Site site = Astro::Sphlib::Site(Angle::Degrees_Of(Parameter::Latitude()));
  const Astro::Real lmst = Angle::Degrees_Of(Time::Lmst_Of(ut));
  const Astro::Vector observer{site.Rcphi * Astro::Matlib::Cs(lmst), site.Rcphi * Astro::Matlib::Sn(lmst), site.Rsphi};
  const Astro::Matlib::Polar_Coordinates topocentric =
      Astro::Matlib::Polar(geocentric.X - observer.X, geocentric.Y - observer.Y, geocentric.Z - observer.Z);
  return Space::Direction_Of(topocentric.Theta, topocentric.Phi);
}

}  // namespace Moon
