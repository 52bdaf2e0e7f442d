// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The program's clock and its time scales. Universal time is counted in nanoseconds from
// J2000.0 (2000-01-01 12:00 UT, MJD 51544.5); a time of day or a sidereal time is an
// Angle::Value with 24 h = 2**32. The clock and the local time-zone offset are read only
// through Os::Clock, so tests set them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "astronomy/angle.h"

namespace Time {

using Ut = std::chrono::nanoseconds;  // since J2000.0; also the type of durations
using Value = Angle::Value;           // time of day or sidereal time, 24 h = 2**32
using T = double;                     // Julian centuries of 36525 days since J2000.0

inline constexpr Ut One_Second = std::chrono::seconds(1);
inline constexpr Ut One_Minute = std::chrono::minutes(1);
inline constexpr Ut One_Hour = std::chrono::hours(1);
inline constexpr Ut One_Day = std::chrono::hours(24);
inline constexpr Ut In_The_Past{0};  // J2000.0 itself; also a time that is not set
inline constexpr Ut In_The_Future = Ut::max();

struct Period {
  Ut Arrival_Time = In_The_Future;
  Ut Leaving_Time = In_The_Past;

  friend bool operator==(const Period&, const Period&) = default;
};
inline constexpr Period Undefined{In_The_Future, In_The_Past};

inline constexpr T T_J2000 = 0.0;
inline constexpr T T_Second = 1.0 / (86400.0 * 36525.0);  // Julian centuries per second
inline constexpr double Mjd_J2000 = 51544.5;
inline constexpr double Jd_J2000 = 2451545.0;

// The observer's longitude, east positive; logs "Lambda: 8°30'00.0\"". Until it is called
// the longitude is 0 (Greenwich).
void Set(Value longitude);

// The current universal time, in steps of 86.4 microseconds (10**-9 day); records the
// local time-zone offset for the images.
Ut Universal();

// The multiple of Base nearest to Universal (halves away from 0).
Ut Nearest_Universal(Ut base);
// The multiple of Base nearest to Item + Base (halves away from 0). The quotient must lie
// within +-9,223,372,036 and Item + Base must not overflow, else Constraint_Error.
Ut Synchronized_Universal_Of(Ut item, Ut base);
Ut Synchronized_Universal(Ut base);

// The local mean sidereal time now, or at Item, for the longitude of Set.
Value Lmst();
Value Lmst_Of(Ut item);

// Universal time in Julian centuries, now or at Item.
T Tut();
T Tut_Of(Ut item);

// Dynamical time (TT) at Item in Julian centuries: Item plus TT - UT. TT - UT is the
// polynomial of Astro::Timlib::Etminut, which is fitted to the years 2000 to 2050 and is
// continued unchanged outside them (smooth, and no worse than a frozen end value for the
// decades around that span).
T Tet_Of(Ut item);

// Utime / 86400 s + 2451545.0.
double Julian_Date_Of(Ut utime);

// The time of a Julian date given as decimal text (surrounding blanks allowed); a text
// that is not a number, or a date beyond the range of Ut, is a Constraint_Error.
Ut Ut_Of(const std::string& jd);

// Hours, minutes and seconds with one decimal: "5h07m09.1s".
std::string Image_Of(Value item);

// The local date and time "9.3.2026 07:05:09.3", or the time "07:05:09.3" alone, with the
// zone offset of the last clock reading; "<undefined>" for In_The_Past unless Time_Only.
std::string Image_Of(Ut item, bool time_only);

// The local time of day now; stores the local date and the zone offset for the getters.
Value Local_Time();
Ut Local_Shift();
int Local_Day();
int Local_Month();
int Local_Year();

// For tests: the longitude, the zone offsets and the local date as before any call.
void Reset_For_Tests();

}  // namespace Time
