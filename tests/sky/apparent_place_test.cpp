// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The apparent places of the object table against ERFA's full apparent place (ICRS to
// CIRS with eraAtci13, then the equation of the origins for right ascension of date).

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "astronomy/angle.h"
#include "foundation/os_clock.h"
#include "sky/data.h"

namespace {

constexpr double Mas_To_Radians = ERFA_DAS2R / 1000.0;
constexpr double Radians_To_Arcsec = 1.0 / ERFA_DAS2R;

struct Date {
  int year, month, day, hour;
};

struct Place {
  double ra;   // radians
  double dec;  // radians
};

// ERFA's apparent place of an object of the table at a UTC moment, its proper motion in
// right ascension taken as mu_alpha when Per_Cos_Dec is false (the table's model) or as
// mu_alpha * cos(dec) (the catalogue's convention) when true.
Place Erfa_Place(Data::Object id, const Date& date, bool per_cos_dec) {
  double utc1 = 0.0, utc2 = 0.0, tai1 = 0.0, tai2 = 0.0, tt1 = 0.0, tt2 = 0.0;
  eraDtf2d("UTC", date.year, date.month, date.day, date.hour, 0, 0.0, &utc1, &utc2);
  eraUtctai(utc1, utc2, &tai1, &tai2);
  eraTaitt(tai1, tai2, &tt1, &tt2);
  const double rc = Data::Ra_J2000_Of(id) * ERFA_DD2R;
  const double dc = Data::Dec_J2000_Of(id) * ERFA_DD2R;
  double pr = Data::Ra_Motion_Of(id) * Mas_To_Radians;
  if (per_cos_dec) pr /= std::cos(dc);
  const double pd = Data::Dec_Motion_Of(id) * Mas_To_Radians;
  double ri = 0.0, di = 0.0, eo = 0.0;
  eraAtci13(rc, dc, pr, pd, 0.0, 0.0, tt1, tt2, &ri, &di, &eo);
  return {eraAnp(ri - eo), di};
}

Time::Ut Ut_Of(const Date& date) {
  const auto since_j2000 = Os::Clock::Utc(date.year, date.month, date.day, date.hour) - Os::Clock::Utc(2000, 1, 1, 12);
  return std::chrono::duration_cast<Time::Ut>(since_j2000);
}

TEST(Apparent_Place, Bright_Stars_Agree_With_Erfa) {
  const struct {
    const char* name;
    std::uint32_t hr;
  } stars[] = {{"Sirius", 2491}, {"Vega", 7001}, {"Polaris", 424}, {"Betelgeuse", 2061}};
  const Date dates[] = {{2026, 3, 20, 21}, {2041, 9, 1, 3}};

  for (const Date& date : dates) {
    Os::Clock::Manual clock(Os::Clock::Utc(date.year, date.month, date.day, date.hour));
    const Os::Clock::Scoped_Source scope(clock);
    Data::Start();  // the matrix and aberration vector of that moment
    const double years = std::chrono::duration<double>(Ut_Of(date)).count() / 31'557'600.0;
    for (const auto& star : stars) {
      const Data::Object id = Data::Object_Of(star.hr, Data::Kind::Hr);
      const auto direction = Data::Direction_Of(id, Ut_Of(date));
      const double ra = Angle::Degrees_Of(Space::Ra_Of(direction)) * ERFA_DD2R;
      const double dec = Angle::Degrees_Of(Angle::Signed_Of(Space::Dec_Of(direction))) * ERFA_DD2R;

      // Same proper-motion convention as the table's model: what remains is the model's
      // precession, nutation and aberration (no light deflection, no parallax).
      const Place same = Erfa_Place(id, date, false);
      const double model_error = eraSeps(ra, dec, same.ra, same.dec) * Radians_To_Arcsec;
      // The catalogue's convention: the model moves a star along right ascension by
      // mu_alpha* t instead of mu_alpha* t / cos(dec), i.e. (1 - cos(dec)) mu_alpha* t short.
      const Place true_place = Erfa_Place(id, date, true);
      const double total_error = eraSeps(ra, dec, true_place.ra, true_place.dec) * Radians_To_Arcsec;
      const double motion_shortfall =
          std::abs(Data::Ra_Motion_Of(id)) * years * (1.0 - std::cos(Data::Dec_J2000_Of(id) * ERFA_DD2R)) / 1000.0;

      std::printf("%d-%02d-%02d %-10s model %.3f\"  with cos(dec) %.3f\"  (motion shortfall %.3f\")\n", date.year,
                  date.month, date.day, star.name, model_error, total_error, motion_shortfall);
      EXPECT_LT(model_error, 2.0) << star.name;
      EXPECT_LT(total_error, model_error + motion_shortfall + 0.05) << star.name;
      EXPECT_LT(total_error, 4.0) << star.name;
    }
  }
}

}  // namespace
