// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Calendar and sidereal time: the modified Julian date (MJD = JD - 2400000.5; J2000.0 is
// MJD 51544.5) of a calendar date and back (Gregorian calendar from 1582-10-15, Julian
// before), the local mean sidereal time, and TT - UT.
#pragma once

#include <cstdint>

#include "astronomy/astro.h"

namespace Astro::Timlib {

using Hours = Real;

struct Calendar_Date {
  std::int32_t Day = 0;
  std::int32_t Month = 0;
  std::int32_t Year = 0;
  Hours Hour = 0.0;  // 0 <= Hour < 24
};

struct Delta_T {
  Real Dtsec = 0.0;    // TT - UT in seconds
  bool Valid = false;  // T within 0 .. 0.5 (the years 2000 to 2050)
};

// The MJD of a date and an hour of that day (the hour may exceed 24). A negative part, a
// year that becomes negative (January or February of year 0) or a 32-bit overflow of the
// date arithmetic is a Constraint_Error.
Real Mjd(std::int32_t day, std::int32_t month, std::int32_t year, Hours hour);

// The calendar date and hour of an MJD; an instant before year 0 is a Constraint_Error.
Calendar_Date Caldat(Real mjd);

// Local mean sidereal time in hours, 0 <= result < 24, at an MJD of UT for a longitude in
// degrees counted positive toward the WEST (a site 15 degrees east passes -15).
Hours Lmst(Real mjd, Real lambda);

// TT - UT in seconds as the polynomial 62.92 + 32.217 T + 55.89 T**2, fitted to the years
// 2000 to 2050 (Valid). Outside them Dtsec holds the same polynomial continued and Valid
// is false.
Delta_T Etminut(Real t);

}  // namespace Astro::Timlib
