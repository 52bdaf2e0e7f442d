// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/numerics.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/exceptions.h"

namespace {

Angle::Value D(double degrees) { return Angle::Of_Degrees(degrees); }

// Distance in units, the shorter way round.
std::int64_t Units_Between(Angle::Value a, Angle::Value b) { return std::llabs(Angle::Signed_Difference(a, b)); }

TEST(Numerics, InterpolationAcrossAzimuths) {
  struct Case {
    double az, az1, az2, alt1, alt2, expected;
  };
  const Case cases[] = {
      {0.0, 350.0, 10.0, 10.0, 30.0, 20.0},    // through north, halfway
      {355.0, 350.0, 10.0, 10.0, 30.0, 15.0},  // before north
      {90.0, 0.0, 180.0, 10.0, 30.0, 20.0},    // plain interval
      {270.0, 180.0, 0.0, 30.0, 10.0, 20.0},   // from 180 eastward to 360
      {45.0, 0.0, 90.0, -2.0, 2.0, 0.0},       // negative altitudes in the signed view
      {123.0, 40.0, 40.0, 7.0, 50.0, 7.0},     // empty interval: the first altitude
      {10.0, 0.0, 10.0, 5.0, 6.0, 6.0},        // at the end of the interval
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.az);
    const Angle::Value result = Numerics::Interpolation_Of(D(c.az), D(c.az1), D(c.az2), D(c.alt1), D(c.alt2));
    EXPECT_LE(Units_Between(result, D(c.expected)), 1);
  }
}

TEST(Numerics, InterpolationInTime) {
  using std::chrono::seconds;
  const Time::Ut t1 = seconds(100);
  const Time::Ut t2 = seconds(110);
  // Between 350 and 10 degrees the value goes through 0, not through 180.
  EXPECT_LE(Units_Between(Numerics::Interpolation_Of(seconds(105), t1, t2, D(350.0), D(10.0)), D(0.0)), 1);
  EXPECT_LE(Units_Between(Numerics::Interpolation_Of(seconds(102), t1, t2, D(10.0), D(20.0)), D(12.0)), 1);
  EXPECT_EQ(Numerics::Interpolation_Of(seconds(500), t1, t1, D(33.0), D(44.0)), D(33.0));
  const double degrees = Numerics::Interpolation_Of(seconds(104), t1, t2, 350.0, 10.0);
  EXPECT_NEAR(degrees, 358.0, 1e-6);
  EXPECT_GE(Numerics::Interpolation_Of(seconds(105), t1, t2, 10.0, 350.0), 0.0);
  EXPECT_THROW((void)Numerics::Interpolation_Of(Time::Ut{0}, Time::Ut::min(), Time::Ut::max(), D(1.0), D(2.0)),
               Constraint_Error);
}

TEST(Numerics, EquhorCountsAzimuthFromNorth) {
  // On the meridian, due south at latitude 50: altitude 40, azimuth 180 from north.
  const Numerics::Horizontal south = Numerics::Equhor(D(0.0), D(0.0), D(50.0));
  EXPECT_LE(Units_Between(south.Alt, D(40.0)), 2);
  EXPECT_LE(Units_Between(south.Az, D(180.0)), 2);
  // Setting due west: azimuth 270 from north.
  const Numerics::Horizontal west = Numerics::Equhor(D(0.0), D(90.0), D(50.0));
  EXPECT_LE(Units_Between(west.Alt, D(0.0)), 2);
  EXPECT_LE(Units_Between(west.Az, D(270.0)), 2);
}

TEST(Numerics, HorequInvertsEquhor) {
  const double decs[] = {-20.0, 0.0, 35.5, 80.0};
  const double taus[] = {10.0, 100.0, 200.0, 330.0};
  for (double dec : decs) {
    for (double tau : taus) {
      const Numerics::Horizontal h = Numerics::Equhor(D(dec), D(tau), D(47.0));
      const Numerics::Equatorial e = Numerics::Horequ(h.Alt, h.Az, D(47.0));
      EXPECT_LE(Units_Between(e.Dec, D(dec)), 4) << dec << " " << tau;
      EXPECT_LE(Units_Between(e.Tau, D(tau)), 4) << dec << " " << tau;
    }
  }
}

}  // namespace

#include "foundation/application.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "tests/foundation/scratch.h"

namespace {

// At the site of the default parameter file (latitude 48.8534 north).
class NumericsAtTheSite : public testing::Test {
 protected:
  NumericsAtTheSite() {
    scratch_.Remember("STELLARIUM_DATA_PATH");
    ::setenv("STELLARIUM_DATA_PATH", scratch_.Path("planetarium").c_str(), 1);
    Application::Start();
    Stellarium::Start();
    Parameter::Read();
    Sky_Line::Start();
    Sky_Line::Read();  // the default horizon of 2 degrees
  }
  Fixture::Scratch scratch_;
};

TEST_F(NumericsAtTheSite, EquatorialToHorizontalAndBack) {
  const double phi = Angle::Degrees_Of(Parameter::Latitude());
  const Time::Value lmst = Angle::Of_Degrees(100.0);
  // On the meridian: due south at 90 - latitude + declination.
  const Earth::Direction south = Numerics::Direction_Of(Space::Direction_Of(D(10.0), lmst), lmst);
  EXPECT_TRUE(south.Is_Known);
  EXPECT_FALSE(south.Is_Inverse);
  EXPECT_LE(Units_Between(south.Alt, D(90.0 - phi + 10.0)), 4);
  EXPECT_LE(Units_Between(south.Az, D(180.0)), 4);
  EXPECT_EQ(Numerics::Direction_Of(Space::Unknown_Direction, lmst), Earth::Unknown_Direction);
  EXPECT_EQ(Numerics::Direction_Of(Earth::Unknown_Direction, Time::Ut{0}), Space::Unknown_Direction);

  const Time::Ut ut = std::chrono::hours(24 * 9000);
  const Space::Direction star = Space::Direction_Of(D(35.0), D(210.0));
  const Space::Direction back = Numerics::Direction_Of(Numerics::Direction_Of(star, Time::Lmst_Of(ut)), ut);
  EXPECT_LE(Units_Between(back.Dec, star.Dec), 8);
  EXPECT_LE(Units_Between(back.Ra, star.Ra), 8);
}

TEST_F(NumericsAtTheSite, EquatorialDirectionsAboveTheHorizon) {
  const Time::Value lmst = Angle::Of_Degrees(40.0);
  EXPECT_TRUE(Sky_Line::Is_Above(Space::Direction_Of(D(0.0), lmst), lmst));
  EXPECT_FALSE(Sky_Line::Is_Above(Space::Direction_Of(D(-45.0), lmst), lmst));
  EXPECT_FALSE(Sky_Line::Is_Above(Space::Unknown_Direction, lmst));
}

}  // namespace
