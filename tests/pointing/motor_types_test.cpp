// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/motor_types.h"

#include <gtest/gtest.h>

namespace {

// Checks the value types for motor positions, speeds, board temperatures and states: their start
// values, wrapping angle arithmetic, range limits and images.
TEST(Motor_Types, FreshPositionsAreZeroAndUndefined) {
  const Motor::Position position;
  EXPECT_EQ(position.First, Angle::Zero);
  EXPECT_EQ(position.Second, Angle::Zero);
  EXPECT_FALSE(Motor::Is_Defined(position));
  const Motor::Position_Data data;
  EXPECT_FALSE(data.Positions.Is_Defined);
  EXPECT_FALSE(data.Offsets.Is_Defined);
  EXPECT_FALSE(data.Inverted);
}

TEST(Motor_Types, PositionDifferences) {
  const Motor::Position a = Motor::Position_Of(Angle::Of_Degrees(10.0), Angle::Of_Degrees(350.0));
  const Motor::Position b = Motor::Position_Of(Angle::Of_Degrees(350.0), Angle::Of_Degrees(10.0));
  // Each axis is subtracted modulo the full circle: 10 - 350 gives 20, and 350 - 10 stays 340,
  // which the speed below reads as -20.
  const Motor::Position d = a - b;
  EXPECT_TRUE(d.Is_Defined);
  EXPECT_NEAR(Angle::Degrees_Of(d.First), 20.0, 1e-6);
  EXPECT_NEAR(Angle::Degrees_Of(d.Second), 340.0, 1e-6);
  // One undefined operand is enough to make the difference undefined.
  EXPECT_FALSE((a - Motor::Position{}).Is_Defined);
  // The speed takes the shorter way round.
  const Motor::Speed s = Motor::Speed_Of(a, b);
  EXPECT_NEAR(Angle::Degrees_Of(s.First), 20.0, 1e-6);
  EXPECT_NEAR(Angle::Degrees_Of(s.Second), -20.0, 1e-6);
}

TEST(Motor_Types, CelsiusHoldsItsWholeRangeAndNoMore) {
  EXPECT_EQ(Motor::Unknown_Board_Temperature.Degrees(), -273.25);
  EXPECT_EQ(Motor::Celsius::Of_Degrees(3276.75).Degrees(), 3276.75);
  EXPECT_EQ(Motor::Celsius::Of_Degrees(21.5).Image(), "21.5");
  // One step of 1/16 degree above the highest value; the raw count -4373 below is -273.3125, one
  // step under the lowest.
  EXPECT_THROW(Motor::Celsius::Of_Degrees(3276.8125), Constraint_Error);
  EXPECT_THROW(Motor::Celsius{-4373}, Constraint_Error);
}

TEST(Motor_Types, StateImages) {
  EXPECT_EQ(Motor::Image_Of(Motor::State::Positioned), "POSITIONED");
  EXPECT_EQ(Motor::Image_Of(Motor::State::Terminated), "TERMINATED");
  // Pins the number too, so a state inserted before Terminated fails here.
  EXPECT_EQ(static_cast<int>(Motor::State::Terminated), 10);
}

}  // namespace
