// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/astro_timlib.h"

#include <limits>

namespace Astro::Timlib {

namespace {

// The date arithmetic is 32-bit: a result outside that range is a range error.
std::int32_t Checked(std::int64_t value) {
  // The comparison is made in 64 bits, before the narrowing could lose anything.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    throw Constraint_Error("date out of range");
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t Natural(std::int64_t value) {
  if (value < 0) throw Constraint_Error("negative date part");
  return Checked(value);
}

}  // namespace

Real Mjd(std::int32_t day, std::int32_t month, std::int32_t year, Hours hour) {
  Natural(day);
  Natural(month);
  Natural(year);
  // Packs the date as yyyymmdd so that one comparison selects the calendar; it must be taken
  // before the month and year are shifted below.
  const std::int32_t a = Checked(10000 * std::int64_t(year) + 100 * std::int64_t(month) + day);
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (month <= 2) {
    month += 12;
    year = Natural(std::int64_t(year) - 1);
  }
  std::int64_t b;
  if (a > 15821004) {
    b = year / 400 - year / 100 + year / 4;
  } else {
    b = (std::int64_t(year) + 4716) / 4 - 1181;
  }
  // For 2000-01-01 the shifted year is 1999 and the month 13: 729635 - 679004 + 484 + 428 + 1 =
  // 51544.
  const std::int32_t n = Checked(365 * std::int64_t(year) - 679004 + b + Trunc(30.6001 * (month + 1)) + day);
  return n + hour / 24.0;
}

Calendar_Date Caldat(Real mjd) {
  const Real jd = mjd + 2400000.5;
  const std::int32_t jd0 = Trunc(jd + 0.5);
  Real c;
  // Day 2299160 is 1582-10-04, the last Julian date, matching the limit in Mjd.
  if (jd0 > 2299160) {
    const std::int64_t b = Trunc((jd0 - 1867216.25) / 36524.25);
    c = jd0 + Real(b - b / 4) + 1525.0;
  } else {
    c = jd0 + 1524.0;
  }
  const std::int64_t d = Trunc((c - 122.1) / 365.25);
  const std::int64_t e = 365 * d + d / 4;
  const std::int64_t f = Trunc((c - Real(e)) / 30.6001);
  Calendar_Date result;
  result.Day = Natural(Trunc(c - Real(e) + 0.5) - std::int64_t(Trunc(30.6001 * Real(f))));
  // f is 14 for January and 15 for February, and f / 14 takes off the twelve months for just these
  // two.
  result.Month = Natural(f - 1 - 12 * (f / 14));
  result.Year = Natural(d - 4715 - (7 + result.Month) / 10);
  result.Hour = 24.0 * (jd + 0.5 - jd0);
  return result;
}

Hours Lmst(Real mjd, Real lambda) {
  // The polynomial in t is taken at 0h UT, and the hours since then are added at the sidereal
  // rate.
  const Real mjd0 = Trunc(mjd);
  const Real ut = (mjd - mjd0) * 24.0;
  const Real t = (mjd0 - 51544.5) / 36525.0;
  const Real gmst = 6.697374558 + 1.0027379093 * ut + (8640184.812866 + (0.093104 - 6.2e-6 * t) * t) * t / 3600.0;
  return 24.0 * Frac((gmst - lambda / 15.0) / 24.0);
}

Delta_T Etminut(Real t) { return {(t * 55.89 + 32.217) * t + 62.92, 0.0 <= t && t <= 0.5}; }

}  // namespace Astro::Timlib
