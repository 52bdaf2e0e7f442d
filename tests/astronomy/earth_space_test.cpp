// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include "astronomy/earth.h"
#include "astronomy/space.h"
#include "foundation/error.h"

namespace {

using Angle::Of_Degrees;

// Shorthand for a known direction given in degrees; the inverse flag is off unless asked for.
Earth::Direction Known(double alt, double az, bool inv = false) {
  return Earth::Direction_Of(Of_Degrees(alt), Of_Degrees(az), inv);
}

// A default-constructed direction is unknown, which is distinct from the known direction at zero.
TEST(Earth, ConstantsAndConstructor) {
  EXPECT_FALSE(Earth::Direction_Is_Known(Earth::Unknown_Direction));
  EXPECT_TRUE(Earth::Direction_Is_Known(Earth::Zero_Direction));
  EXPECT_EQ(Earth::Direction{}, Earth::Unknown_Direction);
  const Earth::Direction d = Known(10, 20, true);
  EXPECT_EQ(Earth::Alt_Of(d), Of_Degrees(10));
  EXPECT_EQ(Earth::Az_Of(d), Of_Degrees(20));
  EXPECT_TRUE(Earth::Direction_Is_Inverse(d));
}

// One unknown operand makes the result unknown. Otherwise the angles combine on the circle, so
// azimuth 350 + 20 comes to 10, and the inverse flag is taken from the left operand, which makes a
// - b and b - a differ in it.
TEST(Earth, SumAndDifferenceNeedBothValues) {
  const Earth::Direction a = Known(10, 350, true);
  const Earth::Direction b = Known(5, 20, false);
  EXPECT_EQ(a + Earth::Unknown_Direction, Earth::Unknown_Direction);
  EXPECT_EQ(Earth::Unknown_Direction + a, Earth::Unknown_Direction);
  EXPECT_EQ(a - Earth::Unknown_Direction, Earth::Unknown_Direction);
  const Earth::Direction sum = a + b;
  EXPECT_EQ(sum, Earth::Direction_Of(Of_Degrees(10) + Of_Degrees(5), Of_Degrees(350) + Of_Degrees(20), true));
  const Earth::Direction difference = b - a;  // keeps the left operand's flag
  EXPECT_EQ(difference, Earth::Direction_Of(Of_Degrees(5) - Of_Degrees(10), Of_Degrees(20) - Of_Degrees(350), false));
  EXPECT_EQ((a - b).Is_Inverse, true);
}

// The altitude is held to 0 .. 90 and the offset is rewritten to the part actually applied: 80 +
// 15 stops at 90 and leaves an offset of 10. With 10 + 200 the sum of 210 degrees lies in the
// lower half circle, so it stops at 0 and the offset becomes -10. Azimuth has no such limit.
TEST(Earth, AddToClampsTheAltitudeAndCorrectsTheOffset) {
  struct Case {
    double alt, offset, new_alt, new_offset;
  };
  const Case cases[] = {{80, 15, 90, 10}, {5, -8, 0, -5}, {45, 20, 65, 20}, {10, 200, 0, -10}};
  for (const Case& c : cases) {
    Earth::Direction d = Known(c.alt, 100, true);
    Earth::Direction offset = Known(c.offset, 3);
    Earth::Add_To(d, offset);
    EXPECT_EQ(d.Alt, Of_Degrees(c.new_alt)) << c.alt << " + " << c.offset;
    EXPECT_EQ(offset.Alt, Of_Degrees(c.new_offset)) << c.alt << " + " << c.offset;
    EXPECT_EQ(d.Az, Of_Degrees(100) + Of_Degrees(3));
    EXPECT_TRUE(d.Is_Inverse);
  }
  Earth::Direction d = Known(10, 10);
  // An unknown offset makes the target unknown and is itself left untouched, without the altitude
  // correction.
  Earth::Direction unknown_offset{Of_Degrees(5), Of_Degrees(5), false, false};
  Earth::Add_To(d, unknown_offset);
  EXPECT_EQ(d, Earth::Unknown_Direction);
  EXPECT_EQ(unknown_offset.Alt, Of_Degrees(5));
}

// Starting from an unknown direction, adding plain degrees makes it known. The altitude may pass
// 90 here, unlike with Add_To, while -10 in azimuth wraps to 350.
TEST(Earth, AddAzAndAltDoNotClamp) {
  Earth::Direction d;
  Earth::Add_Alt_To(d, 100.0);
  Earth::Add_Az_To(d, -10.0);
  EXPECT_TRUE(d.Is_Known);
  EXPECT_EQ(d.Alt, Of_Degrees(100));
  EXPECT_EQ(d.Az, Of_Degrees(350));
}

TEST(Earth, BelowHorizonAndImages) {
  // The altitude alone decides, even in a direction not marked known: the largest angle counts as
  // negative, zero as on the horizon and not below it.
  EXPECT_TRUE(Earth::Is_Below_Horizon({Angle::Maximum, Angle::Zero, false, false}));
  EXPECT_FALSE(Earth::Is_Below_Horizon(Known(0, 0)));
  // Azimuth 350 separates the two forms: the plain image runs through the full circle, the offset
  // image is signed and shows -10. A negative altitude reads the same in both.
  const Earth::Direction d = Known(-12.5, 350);
  EXPECT_EQ(Earth::Alt_Image_Of(d), "-12°30'00.0\"");
  EXPECT_EQ(Earth::Alt_Offset_Image_Of(d), "-12°30'00.0\"");
  EXPECT_EQ(Earth::Az_Image_Of(d), "350°00'00.0\"");
  EXPECT_EQ(Earth::Az_Offset_Image_Of(d), "-10°00'00.0\"");
}

TEST(Space, ConstructorsAndImages) {
  EXPECT_EQ(Space::Direction{}, Space::Unknown_Direction);
  const Space::Direction d = Space::Direction_Of(-5.119, 76.7881);
  EXPECT_TRUE(Space::Direction_Is_Known(d));
  EXPECT_EQ(Space::Dec_Of(d), Of_Degrees(-5.119));
  EXPECT_EQ(Space::Ra_Of(d), Of_Degrees(76.7881));
  // The minus sign applies to the whole value, not just the degrees. Declination seconds show one
  // decimal, right ascension seconds two.
  EXPECT_EQ(Space::Dec_Image_Of(Space::Direction_Of(Of_Degrees(-(5 + 7 / 60.0 + 9.1 / 3600)), Angle::Zero)),
            "-5°07'09.1\"");
  EXPECT_EQ(Space::Ra_Image_Of(Space::Direction_Of(Angle::Zero, Angle::Of_Hours(5 + 7 / 60.0 + 9.12 / 3600))),
            "5h07m09.12s");
}

TEST(Space, DirectionFromTexts) {
  const Space::Direction d = Space::Direction_Of(std::string("12°30'"), std::string("5h30m"));
  // Right ascension is read in hours: 5h30m is 5.5 * 15 = 82.5 degrees.
  EXPECT_EQ(d, Space::Direction_Of(Of_Degrees(12.5), Of_Degrees(82.5)));
  (void)Error::Message();
  // A right ascension written with a degree sign is refused, not converted.
  EXPECT_THROW(Space::Direction_Of(std::string("12°30'"), std::string("5°30'")), Error::Occurred);
  EXPECT_EQ(Error::Message(), "h, m or s expected");
  // A bad declination is reported before the right ascension is read.
  EXPECT_THROW(Space::Direction_Of(std::string("x"), std::string("5°30'")), Error::Occurred);
  EXPECT_EQ(Error::Message(), "x is not a number");
}

// Declination includes both poles, but right ascension excludes 24h. The limits apply to the value
// as written, before it wraps on the circle: +300 would otherwise pass as -60 and 25h as 1h.
TEST(Space, DirectionFromTextsStaysOnTheSky) {
  const struct {
    std::string dec, ra, message;  // "" for a direction
  } cases[] = {
      {"+90", "0h", ""},
      {"-90°00'00\"", "23h59m59.99s", ""},
      {"+90°00'01\"", "5h", "declination out of range: +90°00'01\""},
      {"+100", "5h", "declination out of range: +100"},
      {"-95", "5h", "declination out of range: -95"},
      {"+300", "5h", "declination out of range: +300"},
      {"+10", "24h", "right ascension out of range: 24h"},
      {"+10", "25h", "right ascension out of range: 25h"},
      {"+10", "-1h", "right ascension out of range: -1h"},
  };
  for (const auto& c : cases) {
    (void)Error::Message();
    try {
      const Space::Direction d = Space::Direction_Of(c.dec, c.ra);
      // Reaching this line with a message expected means that a bad text was accepted, so the
      // comparison with "" fails the case.
      EXPECT_EQ(c.message, "") << c.dec << " " << c.ra;
      EXPECT_EQ(d.Dec, Angle::Value_Of(c.dec, Angle::Units::In_Degrees)) << c.dec;
      EXPECT_EQ(d.Ra, Angle::Value_Of(c.ra, Angle::Units::In_Hours)) << c.ra;
    } catch (const Error::Occurred&) {
      EXPECT_EQ(Error::Message(), c.message) << c.dec << " " << c.ra;
    }
  }
}

// The difference is marked unknown, yet its angles are still computed from both operands: -5
// degrees in declination and 15 in right ascension. Earth's operators return the unknown direction
// instead.
TEST(Space, DifferenceKeepsTheValuesWhenOneIsUnknown) {
  const Space::Direction a = Space::Direction_Of(10.0, 20.0);
  const Space::Direction b{Of_Degrees(15.0), Of_Degrees(5.0), false};
  const Space::Direction d = a - b;
  EXPECT_FALSE(d.Is_Known);
  EXPECT_EQ(d.Dec, Of_Degrees(10.0) - Of_Degrees(15.0));
  EXPECT_EQ(d.Ra, Of_Degrees(20.0) - Of_Degrees(5.0));
  EXPECT_TRUE((a - a).Is_Known);
}

}  // namespace
