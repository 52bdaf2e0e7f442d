// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/astro_timlib.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Astro::Timlib;

// The date gives a whole day count and the hour adds hour / 24, so 19.5 h adds 0.8125. The hour
// may exceed 24: 12 December with 43.5 h equals 13 December with 19.5 h. 4 and 15 October 1582 are
// consecutive days; 5 October, which falls in the gap, is still accepted and counted as Gregorian,
// ten days before the 15th.
TEST(Timlib, MjdOfCalendarDates) {
  struct Case {
    int day, month, year;
    double hour, mjd;
  };
  const Case cases[] = {
      {1, 1, 2000, 12.0, 51544.5},      {17, 11, 1858, 0.0, 0.0},      {4, 10, 1582, 0.0, -100841.0},
      {15, 10, 1582, 0.0, -100840.0},   {5, 10, 1582, 0.0, -100850.0}, {13, 12, 2026, 19.5, 61387.8125},
      {12, 12, 2026, 43.5, 61387.8125}, {1, 3, 2000, 0.0, 51604.0},    {29, 2, 2000, 0.0, 51603.0},
  };
  // Exact comparison works because the day fractions used here, 0.5 and 0.8125, have exact binary
  // forms.
  for (const Case& c : cases)
    EXPECT_EQ(Mjd(c.day, c.month, c.year, c.hour), c.mjd) << c.day << "." << c.month << "." << c.year;
}

// The lower limit runs through year 0: its 1 January is refused, its 1 March accepted.
TEST(Timlib, MjdRangeErrors) {
  EXPECT_THROW(Mjd(1, 1, 0, 0.0), Constraint_Error);  // the year before 0
  EXPECT_THROW(Mjd(-1, 1, 2000, 0.0), Constraint_Error);
  EXPECT_THROW(Mjd(1, 1, 214749, 0.0), Constraint_Error);
  EXPECT_NO_THROW(Mjd(1, 3, 0, 0.0));
  EXPECT_NO_THROW(Mjd(31, 12, 9999, 0.0));
}

// The reverse of Mjd: the day fraction becomes the hour, so 51603.75 gives 18 h on 29 February.
// Only the hour needs a tolerance, the date fields being integers.
TEST(Timlib, CaldatOfMjds) {
  struct Case {
    double mjd;
    int day, month, year;
    double hour;
  };
  const Case cases[] = {{51544.5, 1, 1, 2000, 12.0},      {0.0, 17, 11, 1858, 0.0},
                        {-100841.0, 4, 10, 1582, 0.0},    {-100840.0, 15, 10, 1582, 0.0},
                        {61387.8125, 13, 12, 2026, 19.5}, {51603.75, 29, 2, 2000, 18.0}};
  for (const Case& c : cases) {
    const Calendar_Date d = Caldat(c.mjd);
    EXPECT_EQ(d.Day, c.day) << c.mjd;
    EXPECT_EQ(d.Month, c.month) << c.mjd;
    EXPECT_EQ(d.Year, c.year) << c.mjd;
    EXPECT_NEAR(d.Hour, c.hour, 1e-8) << c.mjd;
  }
  EXPECT_THROW(Caldat(-700000.0), Constraint_Error);  // before year 0
  EXPECT_THROW(Caldat(3e9), Constraint_Error);
}

// Against eraCal2jd and eraJd2cal (proleptic Gregorian) for every day of 1600 .. 2400 and
// 13 hours a day: no difference.
TEST(Timlib, CalendarAgreesWithErfaCal2jdAndJd2calExactly) {
  int differences = 0;
  for (int year = 1600; year <= 2400; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        double djm0, djm;
        // A nonzero status drops dates such as 30 February, for which there is nothing to compare.
        if (eraCal2jd(year, month, day, &djm0, &djm) != 0) continue;  // no such day
        if (Mjd(day, month, year, 0.0) != djm) ++differences;
        // The hour changes with the day (day 4 gives 28 % 24 + 0.25 = 4.25) and stays within 0.25
        // .. 23.25, so rounding cannot tip the date over midnight.
        const double hour = double((day * 7) % 24) + 0.25;
        const Calendar_Date d = Caldat(djm + hour / 24.0);
        int iy, im, id;
        double fd;
        eraJd2cal(ERFA_DJM0, djm + hour / 24.0, &iy, &im, &id, &fd);
        if (d.Year != iy || d.Month != im || d.Day != id || std::abs(d.Hour - fd * 24.0) > 1e-8) ++differences;
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

// Longitude counts positive to the west: -15 degrees adds an hour, +15 takes one off. The sweep
// covers negative and multiple turns, which must still reduce to 0 .. 24.
TEST(Timlib, LmstAtJ2000AndItsLongitudeConvention) {
  EXPECT_NEAR(Lmst(51544.5, 0.0), 18.697374557, 1e-9);
  EXPECT_NEAR(Lmst(51544.5, -15.0), 19.697374557, 1e-9);
  EXPECT_NEAR(Lmst(51544.5, 15.0), 17.697374557, 1e-9);
  for (double lambda = -720.0; lambda <= 720.0; lambda += 37.5) {
    const double h = Lmst(60000.3, lambda);
    EXPECT_GE(h, 0.0) << lambda;
    EXPECT_LT(h, 24.0) << lambda;
  }
}

// Greenwich mean sidereal time against eraGmst82 (IAU 1982, UT1 = UT) over 1950 .. 2100
// every 0.37 days: the library takes the time argument at 0h UT and a rounded rate, which
// leaves at most 1.1e-5 s (measured).
TEST(Timlib, GmstAgreesWithErfaGmst82Within0_00002Seconds) {
  double worst = 0.0;
  for (double mjd = 33282.0; mjd < 88069.0; mjd += 0.37) {
    const double reference = eraGmst82(ERFA_DJM0, mjd) * 12.0 / ERFA_DPI;
    // ERFA returns radians, hence 12 / pi for hours. The remainder keeps a pair such as 23.9999 h
    // and 0.0001 h close together instead of a day apart.
    const double difference = std::remainder(Lmst(mjd, 0.0) - reference, 24.0) * 3600.0;
    worst = std::max(worst, std::abs(difference));
  }
  EXPECT_LT(worst, 2e-5) << "measured " << worst << " s";
}

TEST(Timlib, EtminutWithinAndOutsideItsYears) {
  EXPECT_EQ(Etminut(0.0).Dtsec, 62.92);
  EXPECT_TRUE(Etminut(0.0).Valid);
  EXPECT_NEAR(Etminut(0.5).Dtsec, 93.001, 1e-12);
  EXPECT_TRUE(Etminut(0.5).Valid);
  EXPECT_NEAR(Etminut(0.26).Dtsec, 75.074584, 1e-12);
  // Both ends, 0 and 0.5, belong to the valid span; the smallest step beyond them clears Valid but
  // still yields a value.
  EXPECT_FALSE(Etminut(-1e-12).Valid);
  EXPECT_FALSE(Etminut(0.5 + 1e-12).Valid);
  // Continued outside: the same polynomial.
  EXPECT_NEAR(Etminut(1.0).Dtsec, 62.92 + 32.217 + 55.89, 1e-12);
  EXPECT_NEAR(Etminut(-0.5).Dtsec, 62.92 - 0.5 * 32.217 + 0.25 * 55.89, 1e-12);
}

}  // namespace
