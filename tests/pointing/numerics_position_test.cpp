// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The sky-to-mount conversion at the parameters' start values: a site on the equator,
// the pole height 0, no correction grid, refraction at 1019 hPa and 10 degrees Celsius.

#include <gtest/gtest.h>

#include "pointing/numerics.h"
#include "pointing/parameter.h"

namespace {

const Time::Ut Moment{std::chrono::hours(24 * 9000 + 5)};

double Degrees(Angle::Value item) { return Angle::Degrees_Of(item); }
double Signed_Degrees(Angle::Value item) { return Angle::Degrees_Of(Angle::Signed_Of(item)); }

// The altitude and azimuth (from the north) a mount position points to at the pole height.
Numerics::Horizontal Pointing_Of(const Motor::Position& p) {
  return Numerics::Equhor(p.Second, p.First + Angle::Semi_Circle, Parameter::Pole_Height());
}

TEST(Numerics_Position_Of, ATargetOnTheMeridianHasHourAngleZero) {
  ASSERT_EQ(Parameter::Latitude(), Angle::Zero);
  const Angle::Value lmst = Time::Lmst_Of(Moment);
  // At the zenith of the equator refraction adds nothing.
  const Space::Direction target = Space::Direction_Of(Angle::Zero, lmst);
  const Motor::Position p = Numerics::Position_Of(target, Space::Unknown_Direction, Moment, false);
  ASSERT_TRUE(p.Is_Defined);
  EXPECT_NEAR(Signed_Degrees(p.First - Angle::Semi_Circle), 0.0, 1e-4);
  EXPECT_NEAR(Signed_Degrees(p.Second), 0.0, 1e-4);
}

TEST(Numerics_Position_Of, UnknownRotationsAreNoRotations) {
  const Space::Direction target = Space::Direction_Of(Angle::Of_Degrees(20.0), Angle::Of_Degrees(75.0));
  const Motor::Position without = Numerics::Position_Of(target, Space::Unknown_Direction, Moment, false);
  const Motor::Position zero =
      Numerics::Position_Of(target, Space::Direction_Of(Angle::Zero, Angle::Zero), Moment, false);
  EXPECT_EQ(without, zero);
  // Known rotations are taken off the hour angle and the declination.
  const Space::Direction rotations = Space::Direction_Of(Angle::Of_Degrees(1.0), Angle::Of_Degrees(2.0));
  const Space::Direction moved = Space::Direction_Of(Angle::Of_Degrees(21.0), Angle::Of_Degrees(73.0));
  const Motor::Position rotated = Numerics::Position_Of(moved, rotations, Moment, false);
  EXPECT_NEAR(Signed_Degrees(rotated.First - without.First), 0.0, 1e-6);
  EXPECT_NEAR(Signed_Degrees(rotated.Second - without.Second), 0.0, 1e-6);
}

TEST(Numerics_Position_Of, ATargetBelowTheHorizonGoesToTheRefractedHorizon) {
  // Hour angle 100 degrees at the equator: 10 degrees below the western horizon.
  const Angle::Value lmst = Time::Lmst_Of(Moment);
  const Space::Direction target = Space::Direction_Of(Angle::Zero, lmst - Angle::Of_Degrees(100.0));
  const Motor::Position p = Numerics::Position_Of(target, Space::Unknown_Direction, Moment, false);
  const Numerics::Horizontal h = Pointing_Of(p);
  EXPECT_NEAR(Signed_Degrees(h.Alt), 0.487, 0.002);
  const Numerics::Horizontal truth = Numerics::Equhor(Angle::Zero, Angle::Of_Degrees(100.0), Angle::Zero);
  EXPECT_NEAR(Degrees(h.Az), Degrees(truth.Az), 1e-6);
}

TEST(Numerics_Position_Of, AnUnknownDirectionIsAProgramError) {
  EXPECT_THROW(Numerics::Position_Of(Space::Unknown_Direction, Space::Unknown_Direction, Moment, false),
               Numerics::Program_Error);
  EXPECT_THROW(Numerics::Position_Of(Earth::Unknown_Direction), Numerics::Program_Error);
}

TEST(Numerics_Position_Of, ALandmarkKeepsItsAltitudeAndAzimuth) {
  const struct {
    double alt;
    double az;
  } cases[] = {{30.0, 120.0}, {5.0, 270.0}, {60.0, 10.0}};
  for (const auto& c : cases) {
    const Motor::Position p =
        Numerics::Position_Of(Earth::Direction_Of(Angle::Of_Degrees(c.alt), Angle::Of_Degrees(c.az), false));
    const Numerics::Horizontal h = Pointing_Of(p);
    EXPECT_NEAR(Signed_Degrees(h.Alt), c.alt, 1e-6);
    EXPECT_NEAR(Degrees(h.Az), c.az, 1e-6);
  }
}

TEST(Numerics_Horizontal_Coordinates, PositionAndAdjustmentOffset) {
  Earth::Direction positions;
  Earth::Direction offsets;
  Numerics::Calculate_Horizontal_Coordinates_For(Motor::Position_Data{}, positions, offsets);
  EXPECT_FALSE(positions.Is_Known);
  EXPECT_FALSE(offsets.Is_Known);

  Motor::Position_Data data;
  data.Positions = Motor::Position_Of(Angle::Of_Degrees(200.0), Angle::Of_Degrees(30.0));
  data.Offsets = Motor::Position_Of(Angle::Zero, Angle::Zero);
  data.Inverted = true;
  Numerics::Calculate_Horizontal_Coordinates_For(data, positions, offsets);
  const Numerics::Horizontal h = Pointing_Of(data.Positions);
  EXPECT_TRUE(positions.Is_Known);
  EXPECT_TRUE(positions.Is_Inverse);
  EXPECT_EQ(positions.Alt, h.Alt);
  EXPECT_EQ(positions.Az, h.Az);
  EXPECT_EQ(offsets.Alt, Angle::Zero);
  EXPECT_EQ(offsets.Az, Angle::Zero);

  // Half a degree of declination offset at the equator's pole height 0, on the meridian
  // (hour angle 20 degrees): the offset is the difference of the two pointings.
  data.Offsets = Motor::Position_Of(Angle::Zero, Angle::Of_Degrees(0.5));
  Numerics::Calculate_Horizontal_Coordinates_For(data, positions, offsets);
  const Numerics::Horizontal plain = Pointing_Of(Motor::Position_Of(Angle::Of_Degrees(200.0), Angle::Of_Degrees(29.5)));
  EXPECT_EQ(offsets.Alt, h.Alt - plain.Alt);
  EXPECT_EQ(offsets.Az, h.Az - plain.Az);
  EXPECT_NE(offsets.Alt, Angle::Zero);
}

}  // namespace
