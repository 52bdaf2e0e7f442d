// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/time.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

#include "astronomy/astro_timlib.h"
#include "foundation/exceptions.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"

namespace Time {

namespace {

Log::Traces Trace{"Time"};

constexpr std::int64_t Nanoseconds_Per_Day = 86'400'000'000'000;

// These values are stored with relaxed order and independently of one another, so a reader on
// another thread gets each one whole but may combine the day of one Local_Time call with the month
// of the next.
std::atomic<std::uint32_t> the_lambda{0};
std::atomic<std::int64_t> the_time_offset{0};  // nanoseconds, local time minus UT
// Written by Local_Time alone and kept to the second, whereas the_time_offset comes from Clock_Mjd
// in whole minutes and is what Image_Of adds.
std::atomic<std::int64_t> the_time_shift{0};
std::atomic<int> the_actual_year{0};
std::atomic<int> the_actual_month{0};
std::atomic<int> the_actual_day{0};

struct Calendar_Split {
  int year, month, day;
  double seconds;  // of the day
};

Calendar_Split Split(Os::Clock::Time_Point instant) {
  using namespace std::chrono;
  // floor, not a truncating cast, keeps the time of day non-negative before 1970: one second
  // before the epoch is 31 December 1969 with 86399 s.
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const auto in_day = duration_cast<nanoseconds>(instant - day);
  return {int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())), double(in_day.count()) * 1e-9};
}

// The modified Julian date of the clock now (the zone offset is recorded on the way).
double Clock_Mjd() {
  const Os::Clock::Time_Point now = Os::Clock::Now();
  const auto offset = std::chrono::duration_cast<std::chrono::minutes>(Os::Clock::Utc_Offset(now));
  the_time_offset.store(std::chrono::duration_cast<Ut>(offset).count(), std::memory_order_relaxed);
  const Calendar_Split utc = Split(now);
  return Astro::Timlib::Mjd(utc.day, utc.month, utc.year, utc.seconds / 3600.0);
}

double Mjd_Of(std::int64_t nanoseconds) {
  return static_cast<double>(static_cast<long double>(nanoseconds) / Nanoseconds_Per_Day + 51544.5L);
}

// A count of 10**-9 day as Ut; a result beyond the 64-bit range is a range error.
Ut Ut_Of_Nanodays(double nanodays) {
  // One unit is 86400 ns, so the limit is about 1.07e14 units, or 292 years either side of
  // J2000.0. That is below 2**53, so the double holds it exactly and the product below cannot
  // overflow. The negated comparison also rejects NaN.
  const double d = std::round(nanodays);  // halves away from 0
  constexpr double Limit = double(std::numeric_limits<std::int64_t>::max() / 86400);
  if (!(std::abs(d) <= Limit)) throw Constraint_Error("time out of range");
  return Ut(static_cast<std::int64_t>(d) * 86400);
}

// N / D rounded to the nearest integer, halves away from 0.
std::int64_t Rounded_Quotient(std::int64_t n, std::int64_t d) {
  // The two cases in which 64-bit integer division is undefined in C++.
  if (d == 0 || (d == -1 && n == std::numeric_limits<std::int64_t>::min())) {
    throw Constraint_Error("division out of range");
  }
  std::int64_t q = n / d;
  const std::int64_t r = n % d;
  // Magnitudes are formed unsigned because the lowest 64-bit value has no positive signed
  // counterpart.
  const std::uint64_t abs_r = r < 0 ? 0 - std::uint64_t(r) : std::uint64_t(r);
  const std::uint64_t abs_d = d < 0 ? 0 - std::uint64_t(d) : std::uint64_t(d);
  // Asks whether twice the remainder reaches the divisor, without a doubling that could overflow.
  // For -7 / 2, q is -3 and the remainder 1 >= 2 - 1, giving -4. The sign comes from the operands
  // since q may be 0, as for -1 / 2.
  if (abs_r >= abs_d - abs_r) q += ((n < 0) != (d < 0)) ? -1 : 1;
  return q;
}

Ut Multiple_Nearest(std::int64_t item, std::int64_t base) {
  const std::int64_t q = Rounded_Quotient(item, base);
  // The bound limits how far from J2000.0 a base can reach: about 292 years for 1 s, 146 years for
  // 0.5 s.
  if (q < -9'223'372'036 || q > 9'223'372'036) throw Constraint_Error("period too small");
  std::int64_t result;
  if (__builtin_mul_overflow(q, base, &result)) throw Constraint_Error("time out of range");
  return Ut(result);
}

// Holds for 0 to 99 only; callers reduce their values first.
std::string Two_Digits(std::int64_t n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

}  // namespace

void Set(Value longitude) {
  Trace.Write("Lambda: " + Angle::Image_Of(longitude, Angle::Units::In_Degrees, 1, false));
  the_lambda.store(longitude.Units, std::memory_order_relaxed);
}

Ut Universal() { return Ut_Of_Nanodays((Clock_Mjd() - 51544.5) * 1e9); }

Ut Nearest_Universal(Ut base) { return Multiple_Nearest(Universal().count(), base.count()); }

// For a positive base the result lies half to one and a half bases after the item: 10.3 s with
// base 0.5 s gives 10.8 / 0.5 = 21.6, rounded to 22, so 11.0 s.
Ut Synchronized_Universal_Of(Ut item, Ut base) {
  std::int64_t sum;
  if (__builtin_add_overflow(item.count(), base.count(), &sum)) throw Constraint_Error("time out of range");
  return Multiple_Nearest(sum, base.count());
}

Ut Synchronized_Universal(Ut base) { return Synchronized_Universal_Of(Universal(), base); }

namespace {
Value Lmst_At(double mjd) {
  const double lambda = Angle::Degrees_Of(Value{the_lambda.load(std::memory_order_relaxed)});
  // The stored longitude is east positive and goes in with its sign turned.
  return Angle::Of_Hours(Astro::Timlib::Lmst(mjd, -lambda));
}
}  // namespace

Value Lmst() { return Lmst_At(Clock_Mjd()); }
Value Lmst_Of(Ut item) { return Lmst_At(Mjd_Of(item.count())); }

T Tut() { return Tut_Of(Universal()); }

T Tut_Of(Ut item) {
  const double seconds = static_cast<double>(static_cast<long double>(item.count()) * 1e-9L);
  return seconds * T_Second;
}

T Tet_Of(Ut item) {
  const T t = Tut_Of(item);
  // The correction is evaluated at the universal time t and arrives in seconds, hence the scaling
  // to centuries.
  return t + Astro::Timlib::Etminut(t).Dtsec * T_Second;
}

double Julian_Date_Of(Ut utime) {
  return static_cast<double>(static_cast<long double>(utime.count()) / Nanoseconds_Per_Day + 2451545.0L);
}

Ut Ut_Of(const std::string& jd) {
  const std::size_t first = jd.find_first_not_of(' ');
  const std::size_t last = jd.find_last_not_of(' ');
  if (first == std::string::npos) throw Constraint_Error("Julian date expected");
  const char* begin = jd.data() + first;
  const char* end = jd.data() + last + 1;
  // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
  if (*begin == '+') ++begin;
  double value = 0.0;
  const auto result = std::from_chars(begin, end, value);
  // Comparing with end rejects trailing characters, and isfinite rejects "inf" and "nan", which
  // from_chars parses successfully.
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
    throw Constraint_Error("Julian date expected");
  }
  return Ut_Of_Nanodays((value - 2451545.0) * 1e9);
}

std::string Image_Of(Value item) { return Angle::Image_Of(item, Angle::Units::In_Hours, 1, false); }

std::string Image_Of(Ut item, bool time_only) {
  std::int64_t local;
  if (__builtin_add_overflow(item.count(), the_time_offset.load(std::memory_order_relaxed), &local)) {
    throw Constraint_Error("time out of range");
  }
  const Astro::Timlib::Calendar_Date date = Astro::Timlib::Caldat(Mjd_Of(local));
  const double tenths = std::round(date.Hour * 36000.0);
  if (!(tenths >= 0.0 && tenths <= 2147483647.0)) throw Constraint_Error("time of day out of range");
  const std::int64_t f = static_cast<std::int64_t>(tenths);
  // f counts tenths of a second: 07:05:09.3 is 255093, which leaves r = 3093 after 7 hours, then 5
  // minutes and 93 tenths.
  const std::int64_t r = f % 36000;
  const std::string time_text = Two_Digits(f / 36000 % 100) + ":" + Two_Digits(r / 600) + ":" +
                                Two_Digits((r % 600) / 10) + "." + char('0' + r % 10);
  if (time_only) return time_text;
  // Tests the item before the zone offset is added, so the local zone has no influence on what
  // counts as unset.
  if (item.count() == 0) return "<undefined>";
  return std::to_string(date.Day) + "." + std::to_string(date.Month) + "." + std::to_string(date.Year) + " " +
         time_text;
}

Value Local_Time() {
  const Os::Clock::Time_Point now = Os::Clock::Now();
  const std::chrono::seconds offset = Os::Clock::Utc_Offset(now);
  // Shifting the instant by the offset lets Split yield local fields: 22:30 UTC at +2 h becomes
  // 00:30 on the next day.
  const Calendar_Split local = Split(now + offset);
  the_actual_year.store(local.year, std::memory_order_relaxed);
  the_actual_month.store(local.month, std::memory_order_relaxed);
  the_actual_day.store(local.day, std::memory_order_relaxed);
  the_time_shift.store(std::chrono::duration_cast<Ut>(offset).count(), std::memory_order_relaxed);
  return Angle::Of_Hours(local.seconds / 3600.0);
}

Ut Local_Shift() { return Ut(the_time_shift.load(std::memory_order_relaxed)); }
int Local_Day() { return the_actual_day.load(std::memory_order_relaxed); }
int Local_Month() { return the_actual_month.load(std::memory_order_relaxed); }
int Local_Year() { return the_actual_year.load(std::memory_order_relaxed); }

void Reset_For_Tests() {
  the_lambda.store(0);
  the_time_offset.store(0);
  the_time_shift.store(0);
  the_actual_year.store(0);
  the_actual_month.store(0);
  the_actual_day.store(0);
}

}  // namespace Time
