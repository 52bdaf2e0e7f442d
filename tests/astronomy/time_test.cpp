// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/time.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>

#include "astronomy/astro_timlib.h"
#include "foundation/os_clock.h"

namespace {

using namespace std::chrono_literals;
using Os::Clock::Utc;

// A manual clock for the life of a test, and Greenwich as the longitude.
class Clock_Test : public ::testing::Test {
 protected:
  // The body runs after both members exist, so the manual clock is already the source when the
  // longitude is set to zero.
  Clock_Test() : scoped_(clock_) { Time::Set(Angle::Zero); }
  // The longitude outlives the fixture; without this reset a test that sets 345 degrees would
  // leave it to the tests after it. The members go afterwards, the scoped source before the clock
  // it refers to.
  ~Clock_Test() override { Time::Set(Angle::Zero); }
  // Must stay declared before scoped_, which takes it in its constructor. The start is the epoch
  // itself, so an untouched clock reads as universal time 0.
  Os::Clock::Manual clock_{Utc(2000, 1, 1, 12)};
  Os::Clock::Scoped_Source scoped_;
};

using TimeClock = Clock_Test;

TEST_F(TimeClock, UniversalCountsFromJ2000InStepsOf86_4Microseconds) {
  EXPECT_EQ(Time::Universal(), Time::Ut(0));
  clock_.Set(Utc(2000, 1, 2, 12));
  EXPECT_EQ(Time::Universal(), Time::One_Day);
  clock_.Set(Utc(1999, 12, 31, 0));
  // From midnight on 31 December to noon on 1 January is a day and a half, so times before the
  // epoch are negative.
  EXPECT_EQ(Time::Universal(), -1.5 * Time::One_Day);
  for (int i = 0; i < 50; ++i) {
    // 13.7 ms is no whole number of steps, so the readings fall at varying places within a step.
    clock_.Set(Utc(2026, 3, 9, 6, 5, 9.3 + i * 0.0137));
    // A step is 86,400 counts of a nanosecond, a thousand-millionth of a day.
    EXPECT_EQ(Time::Universal().count() % 86'400, 0) << i;
    const auto exact =
        std::chrono::duration_cast<Time::Ut>(Utc(2026, 3, 9, 6, 5, 9.3 + i * 0.0137) - Utc(2000, 1, 1, 12));
    // Half a step is 43,200 ns; the bound leaves 800 ns more for rounding.
    EXPECT_LE(std::abs((Time::Universal() - exact).count()), 44'000) << i;  // within half a step
  }
}

TEST_F(TimeClock, RoundingToPeriods) {
  // The clock's universal time moves in steps of 86.4 microseconds: 10.25 s reads as
  // 10.2499776 s, so the tie is decided a step later.
  clock_.Set(Utc(2000, 1, 1, 12, 0, 10.2501));
  EXPECT_EQ(Time::Nearest_Universal(500ms), 10500ms);
  clock_.Set(Utc(2000, 1, 1, 12, 0, 10.25));
  EXPECT_EQ(Time::Nearest_Universal(500ms), 10000ms);
  clock_.Set(Utc(2000, 1, 1, 12, 0, 10.24));
  EXPECT_EQ(Time::Nearest_Universal(500ms), 10000ms);
  // Synchronized means the nearest multiple plus one period, so the result lies between half a
  // period and one and a half periods ahead. Here the nearest is 10 s, which gives 10.5 s.
  EXPECT_EQ(Time::Synchronized_Universal(500ms), 10500ms);
  EXPECT_EQ(Time::Synchronized_Universal_Of(10240ms, 500ms), 10500ms);
  // 10250 / 500 = 20.5 rounds to 21, and one more period makes 22 * 500 = 11000.
  EXPECT_EQ(Time::Synchronized_Universal_Of(10250ms, 500ms), 11000ms);
  // -20.5 rounds away from zero to -21; adding one period gives -20, that is -10000 ms.
  EXPECT_EQ(Time::Synchronized_Universal_Of(-10250ms, 500ms), -10000ms);
  EXPECT_EQ(Time::Synchronized_Universal_Of(-10750ms, 500ms), -10500ms);  // halves away from 0
  clock_.Set(Utc(2026, 12, 13, 19, 30, 29.9));
  EXPECT_EQ(Time::Nearest_Universal(60s) % 60s, 0s);
  // These inputs throw instead of returning a time: 10^18 periods of one nanosecond, the
  // In_The_Future mark, and a period of zero. The first is an ordinary date, about 31.7 years
  // after the epoch, combined with a very fine period.
  EXPECT_THROW(Time::Synchronized_Universal_Of(Time::Ut(1'000'000'000'000'000'000), 1ns), Constraint_Error);
  EXPECT_THROW(Time::Synchronized_Universal_Of(Time::In_The_Future, 1s), Constraint_Error);
  EXPECT_THROW(Time::Synchronized_Universal_Of(10s, 0s), Constraint_Error);
}

TEST_F(TimeClock, SiderealTimeFollowsTheLongitude) {
  // J2000.0 at Greenwich: 18.697374557 h.
  EXPECT_LE(std::abs(Angle::Signed_Difference(Time::Lmst(), Angle::Of_Hours(18.697374557))), 1);
  EXPECT_LE(std::abs(Angle::Signed_Difference(Time::Lmst_Of(Time::Ut(0)), Angle::Of_Hours(18.697374557))), 1);
  clock_.Set(Utc(2026, 12, 13, 19, 30));
  const Time::Value greenwich = Time::Lmst();
  // Exact equality holds because the manual clock stands still between the two readings.
  EXPECT_EQ(greenwich, Time::Lmst_Of(Time::Universal()));
  Time::Set(Angle::Of_Degrees(15.0));
  // 15 degrees of longitude are one hour, and a positive longitude puts the local time ahead. The
  // signed difference keeps the comparison valid across the 24 h wrap.
  EXPECT_LE(std::abs(Angle::Signed_Difference(Time::Lmst(), greenwich + Angle::Of_Hours(1.0))), 1);
  Time::Set(Angle::Of_Degrees(345.0));  // 15 degrees west
  EXPECT_LE(std::abs(Angle::Signed_Difference(Time::Lmst(), greenwich - Angle::Of_Hours(1.0))), 1);
}

TEST_F(TimeClock, ImagesInLocalTime) {
  // With the date wanted, time 0 prints as undefined; the time of day alone still prints, as noon,
  // because the epoch is at 12:00.
  EXPECT_EQ(Time::Image_Of(Time::Ut(0), false), "<undefined>");
  EXPECT_EQ(Time::Image_Of(Time::Ut(0), true), "12:00:00.0");
  clock_.Set_Utc_Offset(60min);
  clock_.Set(Utc(2026, 3, 9, 6, 5, 9.3));
  const Time::Ut now = Time::Universal();  // the clock reading records the zone offset
  EXPECT_EQ(Time::Image_Of(now, false), "9.3.2026 07:05:09.3");
  EXPECT_EQ(Time::Image_Of(now, true), "07:05:09.3");
  // 0.04 s before local midnight rounds up without carrying into the date.
  clock_.Set(Utc(2026, 3, 9, 22, 59, 59.96));
  EXPECT_EQ(Time::Image_Of(Time::Universal(), false), "9.3.2026 24:00:00.0");
  EXPECT_EQ(Time::Image_Of(Angle::Of_Hours(5 + 7 / 60.0 + 9.1 / 3600)), "5h07m09.1s");
  EXPECT_THROW(Time::Image_Of(Time::In_The_Future, false), Constraint_Error);
}

TEST_F(TimeClock, LocalTimeOfDay) {
  clock_.Set_Utc_Offset(-5h);
  clock_.Set(Utc(2026, 1, 1, 3, 30));
  // 03:30 less five hours is 22:30 of the day before, so on 1 January the day, the month and the
  // year all change.
  EXPECT_EQ(Time::Local_Time(), Angle::Of_Hours(22.5));
  EXPECT_EQ(Time::Local_Day(), 31);
  EXPECT_EQ(Time::Local_Month(), 12);
  EXPECT_EQ(Time::Local_Year(), 2025);
  EXPECT_EQ(Time::Local_Shift(), -5h);
}

TEST(Time, JulianDatesAndCenturies) {
  EXPECT_EQ(Time::Julian_Date_Of(Time::Ut(0)), 2451545.0);
  // Multiplying before dividing keeps the day and a half in whole counts.
  EXPECT_EQ(Time::Julian_Date_Of(Time::One_Day * 3 / 2), 2451546.5);
  EXPECT_EQ(Time::Ut_Of("2451545.0"), Time::Ut(0));
  EXPECT_EQ(Time::Ut_Of("2451546.5"), Time::One_Day * 3 / 2);
  EXPECT_EQ(Time::Ut_Of(" 2451544 "), -Time::One_Day);
  // Text that is no number, empty text, trailing characters and a number too large for a time are
  // all refused.
  for (const char* bad : {"abc", "", "2451545.0x", "1e300"}) EXPECT_THROW(Time::Ut_Of(bad), Constraint_Error) << bad;
  EXPECT_EQ(Time::Tut_Of(Time::Ut(0)), 0.0);
  EXPECT_NEAR(Time::Tut_Of(Time::One_Day * 36525), 1.0, 1e-15);
  EXPECT_NEAR(Time::Tut_Of(Time::One_Second), 3.168808781402895e-10, 1e-24);
}

TEST(Time, DynamicalTimeAddsDeltaT) {
  // 2026: within the polynomial's years.
  const Time::Ut item = Time::One_Day * 9500;
  const double t = Time::Tut_Of(item);
  // The times are in centuries, and dividing by T_Second turns their difference into seconds.
  // Neighbouring doubles near 0.26 are about 2e-7 s apart, which limits how tight the tolerance
  // can be.
  EXPECT_NEAR((Time::Tet_Of(item) - t) / Time::T_Second, Astro::Timlib::Etminut(t).Dtsec, 1e-6);
  // Universal time is 0 here, so the result is the added difference itself and allows a much finer
  // tolerance.
  EXPECT_NEAR((Time::Tet_Of(Time::Ut(0))) / Time::T_Second, 62.92, 1e-9);
  // Beyond 2050 the polynomial goes on: 2100 (T = 1) gets 151.027 s.
  EXPECT_NEAR((Time::Tet_Of(Time::One_Day * 36525) - 1.0) / Time::T_Second, 151.027, 1e-5);
  // Before 2000 as well: 1990 (T = -0.1).
  EXPECT_NEAR((Time::Tet_Of(-Time::One_Day * 3652) - Time::Tut_Of(-Time::One_Day * 3652)) / Time::T_Second, 60.26,
              0.01);
}

// Sidereal time against ERFA's GMST (IAU 1982): the library's 1.1e-5 s plus the rounding to
// an angle unit (2e-5 s).
TEST_F(TimeClock, LmstAgreesWithErfaGmst82) {
  for (int day = 0; day < 400; day += 7) {
    // The extra 311 s per day move each sample about 36 minutes later in the day, so the series
    // passes through all hours.
    const Time::Ut item = Time::One_Day * (9000 + day) + std::chrono::seconds(day * 311);
    const double jd = Time::Julian_Date_Of(item);
    const double reference = eraGmst82(jd, 0.0) * 12.0 / ERFA_DPI;
    const double hours = Angle::Hours_Of(Time::Lmst_Of(item));
    // The remainder brings the difference into -12 to 12 h, so 23.9999 h and 0.0001 h count as
    // close; the factor 3600 makes it seconds.
    EXPECT_LT(std::abs(std::remainder(hours - reference, 24.0)) * 3600.0, 4e-5) << day;
  }
}

}  // namespace
