// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The moon, the sun and the planets as targets, against apparent places of an
// independent numerical ephemeris (tests/astronomy/data/apparent-places.csv: geocentric,
// true equator and equinox of date, from JPL DE431). The moon's topocentric place is the
// ephemeris' geocentric place moved by the observer's place as ERFA computes it
// (WGS84 site, Greenwich apparent sidereal time) at ERFA's lunar distance.

#include "sky/solar_system.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "astronomy/angle.h"
#include "astronomy/astro_moolib.h"
#include "pointing/language.h"
#include "sky/lexicon.h"
#include "sky/moon.h"
#include "sky/name.h"
#include "tests/astronomy/apparent_places.h"
#include "tests/sky/site.h"

namespace {

using Reference = Fixture::Apparent_Place;

// The universal time the program takes for a moment of Terrestrial Time: the targets
// compute in TT through Time::Tet_Of, whose Delta T is the time unit's own business, so
// the reference's TT is mapped back through it.
Time::Ut Ut_Of_Tt(double jd_tt) {
  const double t = (jd_tt - 2451545.0) / 36525.0;
  Time::Ut ut = Time::Ut(static_cast<std::int64_t>(std::llround((jd_tt - 2451545.0) * 86400e9)));
  for (int i = 0; i < 3; ++i) {
    const double excess = (Time::Tet_Of(ut) - t) / Time::T_Second;  // seconds
    ut -= Time::Ut(static_cast<std::int64_t>(std::llround(excess * 1e9)));
  }
  return ut;
}

double Ra_Degrees(const Space::Direction& d) { return Angle::Degrees_Of(Space::Ra_Of(d)); }
double Dec_Degrees(const Space::Direction& d) { return Angle::Degrees_Of(Angle::Signed_Of(Space::Dec_Of(d))); }

// The angle between two directions given in degrees, in arc seconds.
double Separation(double ra1, double dec1, double ra2, double dec2) {
  return eraSeps(ra1 * ERFA_DD2R, dec1 * ERFA_DD2R, ra2 * ERFA_DD2R, dec2 * ERFA_DD2R) / ERFA_DAS2R;
}

// A favorites entry of that kind and display text, as the favorites reader makes it.
Name::Id Entry(Name::Object_Kind kind, const std::string& text) {
  const Name::Element_Access element = Name::New_Element(false);
  element->Kind = kind;
  element->Name = text;
  return Name::Id{Data::Kind::Favorites, false, false, element, 0};
}

class Solar_System_Targets : public Fixture::At_Site {};

TEST_F(Solar_System_Targets, SunAndPlanetsAgreeWithTheEphemeris) {
  Enter();
  // What the series reach against this ephemeris (arc seconds), plus a small margin for
  // the 32-bit angles and the time mapping.
  const std::map<std::string, double> bounds = {{"Sun", 1.6},    {"Mercury", 1.9},  {"Venus", 4.1},
                                                {"Mars", 2.4},   {"Jupiter", 2.6},  {"Saturn", 4.5},
                                                {"Uranus", 6.6}, {"Neptune", 19.3}, {"Pluto", 7.8}};
  // Each body named in another language, as a favorites file in that language names it.
  const std::map<std::string, Lexicon::Word> words = {
      {"Sun", Lexicon::Word::Sun},       {"Mercury", Lexicon::Word::Mercury}, {"Venus", Lexicon::Word::Venus},
      {"Mars", Lexicon::Word::Mars},     {"Jupiter", Lexicon::Word::Jupiter}, {"Saturn", Lexicon::Word::Saturn},
      {"Uranus", Lexicon::Word::Uranus}, {"Neptune", Lexicon::Word::Neptune}, {"Pluto", Lexicon::Word::Pluto}};
  std::map<std::string, double> worst;
  int language = 0;
  for (const Reference& row : Fixture::Apparent_Places()) {
    if (row.Body == "Moon") continue;
    const Language::Kind in = Language::Kinds[static_cast<std::size_t>(language++ % 6)];
    const Name::Object_Kind kind = row.Body == "Sun" ? Name::Object_Kind::Sun : Name::Object_Kind::Planet;
    const Name::Id item = Entry(kind, std::string(Lexicon::Text_Of(words.at(row.Body), in)));
    const Space::Direction place = Solar_System::Direction_Of(item, Ut_Of_Tt(row.Jd_Tt));
    ASSERT_TRUE(Space::Direction_Is_Known(place)) << row.Body;
    const double error = Separation(Ra_Degrees(place), Dec_Degrees(place), row.Ra, row.Dec);
    EXPECT_LE(error, bounds.at(row.Body) + 0.3) << row.Body << " JD " << row.Jd_Tt;
    worst[row.Body] = std::max(worst[row.Body], error);
  }
  ASSERT_EQ(worst.size(), 9u);
  for (const auto& [body, error] : worst) std::printf("%-8s within %5.2f\"\n", body.c_str(), error);
}

// The topocentric reference of the moon at the site of the parameter file.
struct Topocentric {
  double Ra, Dec;  // degrees
  double Shift;    // arc seconds between the geocentric and the topocentric place
};

Topocentric Moon_Reference(const Reference& row, Time::Ut ut, double latitude, double longitude, double height) {
  // ERFA's lunar distance (au) at that moment.
  double pv[2][3];
  eraMoon98(row.Jd_Tt, 0.0, pv);
  const double distance = eraPm(pv[0]) * ERFA_DAU;  // metres
  double geocentric[3];
  eraS2p(row.Ra * ERFA_DD2R, row.Dec * ERFA_DD2R, distance, geocentric);
  // The observer in the frame of the true equator and equinox of date.
  double site[3];
  eraGd2gc(ERFA_WGS84, longitude * ERFA_DD2R, latitude * ERFA_DD2R, height, site);
  const double ut1 = 2451545.0 + std::chrono::duration<double>(ut).count() / 86400.0;
  const double gast = eraGst06a(ut1, 0.0, row.Jd_Tt, 0.0);
  double observer[3];
  eraCp(site, observer);
  double rotation[3][3];
  eraIr(rotation);
  eraRz(-gast, rotation);
  eraRxp(rotation, site, observer);
  double topocentric[3];
  eraPmp(geocentric, observer, topocentric);
  double ra = 0.0, dec = 0.0;
  eraC2s(topocentric, &ra, &dec);
  ra = eraAnp(ra) / ERFA_DD2R;
  dec = dec / ERFA_DD2R;
  return {ra, dec, Separation(ra, dec, row.Ra, row.Dec)};
}

TEST_F(Solar_System_Targets, MoonIsTopocentricAndAgreesWithTheEphemeris) {
  for (const Fixture::Site_Values& site : {Fixture::Site_Values{}, Fixture::Site_Values{-33.8568, 151.2153, 58}}) {
    Enter(site);
    double worst = 0.0;
    double largest_shift = 0.0;
    for (const Reference& row : Fixture::Apparent_Places()) {
      if (row.Body != "Moon") continue;
      const Time::Ut ut = Ut_Of_Tt(row.Jd_Tt);
      const Topocentric reference = Moon_Reference(row, ut, site.Latitude, site.Longitude, site.Height);
      const Space::Direction place = Moon::Direction_Of(Name::No_Id, ut);
      ASSERT_TRUE(Space::Direction_Is_Known(place));
      const double error = Separation(Ra_Degrees(place), Dec_Degrees(place), reference.Ra, reference.Dec);
      // The series' own 2.1" and the simpler observer model (mean sidereal time,
      // spherical-ellipsoid formula): a small fraction of the parallax on top.
      EXPECT_LE(error, 3.0) << "JD " << row.Jd_Tt;
      worst = std::max(worst, error);
      largest_shift = std::max(largest_shift, reference.Shift);
    }
    std::printf("moon at latitude %+.1f: topocentric place within %.2f\" (parallax up to %.0f\")\n", site.Latitude,
                worst, largest_shift);
    EXPECT_GT(largest_shift, 2000.0);  // the observer's place matters far beyond the bound
  }
}

TEST_F(Solar_System_Targets, MoonIgnoresItsIdAndIsUnmovedOverhead) {
  Enter();
  const Time::Ut ut = Ut_Of_Tt(2460713.72312);
  const Space::Direction any = Moon::Direction_Of(Name::No_Id, ut);
  EXPECT_EQ(Moon::Direction_Of(Entry(Name::Object_Kind::Moon, "Moon"), ut), any);
  EXPECT_EQ(Moon::Direction_Of(Name::Id{Data::Kind::Messier, false, false, nullptr, 31}, ut), any);

  // Where the moon stands in the zenith the observer's place does not move it: at the
  // latitude of its declination and the longitude that puts it on the meridian.
  const double t = Time::Tet_Of(ut);
  const Astro::Moolib::Equatorial geocentric = Astro::Moolib::Moonequ(t);
  Time::Set(Angle::Of_Degrees(0.0));
  const double longitude = geocentric.Ra - Angle::Degrees_Of(Time::Lmst_Of(ut));
  Fixture::Site_Values overhead;
  overhead.Latitude = geocentric.Dec;
  overhead.Longitude = std::remainder(longitude, 360.0);
  Enter(overhead);
  const Space::Direction zenith = Moon::Direction_Of(Name::No_Id, ut);
  EXPECT_LT(Separation(Ra_Degrees(zenith), Dec_Degrees(zenith), geocentric.Ra, geocentric.Dec), 40.0);
}

TEST_F(Solar_System_Targets, NamesThatAreNoBodiesGiveNoDirection) {
  Enter();
  Start_Log("Solar_System");
  const Time::Ut ut = Ut_Of_Tt(2460713.72312);
  for (const char* text : {"Mars", "Marte", "\xCE\x86\xCF\x81\xCE\xB7\xCF\x82"}) {  // Άρης
    EXPECT_TRUE(Space::Direction_Is_Known(Solar_System::Direction_Of(Entry(Name::Object_Kind::Planet, text), ut)))
        << text;
  }
  EXPECT_EQ(Solar_System::Direction_Of(Entry(Name::Object_Kind::Planet, "Red planet"), ut), Space::Unknown_Direction);
  EXPECT_EQ(Solar_System::Direction_Of(Entry(Name::Object_Kind::Moon, "Moon"), ut), Space::Unknown_Direction);
  EXPECT_EQ(Solar_System::Direction_Of(Entry(Name::Object_Kind::Planet, "mars"), ut), Space::Unknown_Direction);
  EXPECT_EQ(Solar_System::Direction_Of(Name::No_Id, ut), Space::Unknown_Direction);
  EXPECT_TRUE(Logged("Solar_System - Unknown Planet: Red planet"));
  EXPECT_TRUE(Logged("Solar_System - Unknown Planet: Moon"));
  EXPECT_TRUE(Logged("Solar_System - Unknown Planet: "));
}

}  // namespace
