// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/solar_system.h"

#include <exception>
#include <string>

#include "astronomy/astro_matlib.h"
#include "astronomy/astro_plalib.h"
#include "astronomy/astro_pnulib.h"
#include "astronomy/astro_sphlib.h"
#include "astronomy/astro_sunlib.h"
#include "foundation/log.h"
#include "sky/lexicon.h"

namespace Solar_System {

namespace {

// Turns the name of a solar system body and a time into the direction in which it is seen from the
// earth. The name is looked up as a lexicon word and mapped to a planet; the heliocentric place of
// that planet and the place of the sun are then combined into a geocentric one, turned to
// equatorial axes and reduced to two angles. A failure on the way is logged and answered with
// Space::Unknown_Direction.
Log::Traces Trace{"Solar_System"};

using Astro::Plalib::Planet;

QV_DECLARE_EXCEPTION(No_Body, "Solar_System.No_Body");

Planet Planet_Of(Lexicon::Word word) {
  switch (word) {
    case Lexicon::Word::Sun:
      return Planet::Sun;
    case Lexicon::Word::Mercury:
      return Planet::Mercury;
    case Lexicon::Word::Venus:
      return Planet::Venus;
    case Lexicon::Word::Mars:
      return Planet::Mars;
    case Lexicon::Word::Jupiter:
      return Planet::Jupiter;
    case Lexicon::Word::Saturn:
      return Planet::Saturn;
    case Lexicon::Word::Uranus:
      return Planet::Uranus;
    case Lexicon::Word::Neptune:
      return Planet::Neptune;
    case Lexicon::Word::Pluto:
      return Planet::Pluto;
    default:
      // Raised for a word that is no body of this list; Direction_Of catches it, so it does not
      // leave this file.
      QV_RAISE(No_Body);
  }
}

// The planet's heliocentric ecliptic place at T (the sun's is 0).
Astro::Plalib::Ecliptic Heliocentric_Of(Planet body, Astro::Real t) {
  switch (body) {
    case Planet::Mercury:
      return Astro::Plalib::Mer200(t);
    case Planet::Venus:
      return Astro::Plalib::Ven200(t);
    case Planet::Mars:
      return Astro::Plalib::Mar200(t);
    case Planet::Jupiter:
      return Astro::Plalib::Jup200(t);
    case Planet::Saturn:
      return Astro::Plalib::Sat200(t);
    case Planet::Uranus:
      return Astro::Plalib::Ura200(t);
    case Planet::Neptune:
      return Astro::Plalib::Nep200(t);
    case Planet::Pluto:
      return Astro::Plalib::Plu200(t);
    default:
      return {0.0, 0.0, 0.0};
  }
}

}  // namespace

Space::Direction Direction_Of(const Name::Id& item, Time::Ut ut) {
  // Declared outside the try block so that the handler can log it; it is still empty there when
  // Image_Of itself raises.
  std::string planet_name;
  try {
    planet_name = Name::Image_Of(item);
    const Planet body = Planet_Of(Lexicon::Word_Of(planet_name));
    const Astro::Real t = Time::Tet_Of(ut);
    // Sun and planet are taken at the same t, since Geocen combines the two places into one.
    const Astro::Sunlib::Ecliptic sun = Astro::Sunlib::Sun200(t);
    const Astro::Plalib::Ecliptic planet = Heliocentric_Of(body, t);
    const Astro::Plalib::Geocentric place = Astro::Plalib::Geocen(t, planet.L, planet.B, planet.R, sun.L, sun.B, sun.R,
                                                                  body, Astro::Plalib::Modus::Apparent);
    // The order matters: Eclequ first turns the ecliptic vector to equatorial axes, and Nutequ
    // then applies the nutation to a vector that is already equatorial.
    const Astro::Vector equatorial = Astro::Pnulib::Nutequ(t, Astro::Sphlib::Eclequ(t, {place.X, place.Y, place.Z}));
    const Astro::Matlib::Polar_Coordinates polar = Astro::Matlib::Polar(equatorial);
    return Space::Direction_Of(polar.Theta, polar.Phi);
  } catch (const std::exception&) {
    Trace.Write("Unknown Planet: " + planet_name);
    return Space::Unknown_Direction;
  }
}

}  // namespace Solar_System
