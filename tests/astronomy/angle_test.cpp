// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "foundation/error.h"
#include "foundation/strings.h"

namespace {

using Angle::Value;

// Exercises a binary angle in which the full circle is 2**32 units, so that sums wrap by plain
// unsigned overflow and the same bits can be read as signed or unsigned. The tests go from
// conversion and arithmetic to printed images, interpolation and the text parser, and end by
// feeding images back into the parser. Values out of range are expected as Constraint_Error;
// refused texts are expected as Error::Occurred, with the wording fetched afterwards through
// Error::Message(). The helper here truncates, which loses nothing for 45 degrees: 45 / 360 *
// 2**32 is exactly 2**29.
constexpr std::uint32_t Units_Of_Degrees(double degrees) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(degrees / 360.0 * 4294967296.0));
}

TEST(Angle, DegreesWrapOntoTheCircle) {
  struct Case {
    double degrees;
    std::uint32_t units;
  };
  // Whole turns drop out and negative angles count back from the full circle: -450 degrees is 270
  // after two turns are added, which is 3 * 2**30 units. +180 and -180 share the one pattern
  // 2**31.
  const Case cases[] = {
      {0.0, 0},
      {360.0, 0},
      {-360.0, 0},
      {720.0, 0},
      {-90.0, 3u << 30},
      {90.0, 1u << 30},
      {180.0, 1u << 31},
      {-180.0, 1u << 31},
      {450.0, 1u << 30},
      {-450.0, 3u << 30},
      {45.0, Units_Of_Degrees(45.0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Angle::Of_Degrees(c.degrees).Units, c.units) << c.degrees;
    EXPECT_EQ(Angle::Unsigned_Of_Degrees(c.degrees), c.units) << c.degrees;
    // For 180 degrees the cast gives the most negative signed value, so the signed conversion has
    // to wrap there and not throw.
    EXPECT_EQ(Angle::Signed_Of_Degrees(c.degrees), static_cast<Angle::Signed>(c.units)) << c.degrees;
  }
  EXPECT_EQ(Angle::Of_Hours(24.0), Angle::Zero);
  EXPECT_EQ(Angle::Of_Hours(6.0), Angle::Quadrant);
  EXPECT_EQ(Angle::Of_Hours(-12.0), Angle::Semi_Circle);
}

TEST(Angle, ConversionsRoundHalvesAwayFromZero) {
  // Dividing by a power of two is exact in a double, so 0.5 * unit is a true half and not a value
  // slightly to one side of it.
  const double unit = 360.0 / 4294967296.0;
  EXPECT_EQ(Angle::Of_Degrees(0.5 * unit).Units, 1u);
  EXPECT_EQ(Angle::Of_Degrees(0.49 * unit).Units, 0u);
  // Minus half a unit rounds to -1, which wraps to the last unit before the full circle.
  EXPECT_EQ(Angle::Of_Degrees(-0.5 * unit).Units, 0xFFFF'FFFFu);
  EXPECT_EQ(Angle::Of_Degrees(-0.49 * unit).Units, 0u);
  // Tells this rounding from the round-half-to-even rule, which would give 2.
  EXPECT_EQ(Angle::Of_Degrees(2.5 * unit).Units, 3u);
}

TEST(Angle, NanAndHugeValuesAreRangeErrors) {
  // The fourth value lies just above 2**63 units when read as degrees. Read as hours it is 15
  // times larger, so one list serves both conversions.
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        9223372036854775808.0 / 11930464.711111112 * 1.0000001, -1e300};
  for (const double d : bad) {
    EXPECT_THROW(Angle::Of_Degrees(d), Constraint_Error) << d;
    EXPECT_THROW(Angle::Of_Hours(d), Constraint_Error) << d;
  }
  // Just below 2**63 units is still accepted.
  EXPECT_NO_THROW(Angle::Of_Degrees(9.2e18 / 11930464.711111112));
}

// Every value survives degrees and back: a sweep over the whole circle in steps of a
// prime, all values near the edges, and random values.
TEST(Angle, DegreesRoundTripProperty) {
  // Nearly nine million values are checked three ways each, so failures are only counted and a
  // single assertion follows. To find a failing value, report it from inside the lambda.
  std::uint64_t failures = 0;
  auto check = [&](std::uint32_t u) {
    const Value v{u};
    if (Angle::Of_Degrees(Angle::Degrees_Of(v)) != v) ++failures;
    if (Angle::Of_Hours(Angle::Hours_Of(v)) != v) ++failures;
    if (Angle::Signed_Of_Degrees(Angle::Degrees_Of(Angle::Signed_Of(v))) != Angle::Signed_Of(v)) ++failures;
  };
  // The counter is 64 bits wide because the end of the sweep, 2**32, does not fit in 32 bits; a
  // narrower counter would wrap and the loop would not end.
  for (std::uint64_t u = 0; u < (1ull << 32); u += 997) check(static_cast<std::uint32_t>(u));
  for (std::uint32_t u = 0; u < 1u << 16; ++u) {
    check(u);
    // The complement walks down from the top of the circle, and the next two calls walk away from
    // the half circle on both sides, where the signed view changes sign.
    check(~u);
    check((1u << 31) + u);
    check((1u << 31) - u);
  }
  // The fixed seed makes each run test the same values, so a failure can be repeated.
  std::mt19937 random(4711);
  for (int i = 0; i < 1 << 22; ++i) check(random());
  EXPECT_EQ(failures, 0u);
}

TEST(Angle, ViewsShareTheBits) {
  EXPECT_EQ(Angle::Signed_Of(Angle::Maximum), -1);
  EXPECT_EQ(Angle::Signed_Of(Angle::Semi_Circle), std::numeric_limits<Angle::Signed>::min());
  EXPECT_EQ(Angle::Value_Of(Angle::Signed{-1}), Angle::Maximum);
  EXPECT_EQ(Angle::Unsigned_Of(Angle::Quadrant), 1u << 30);
  EXPECT_DOUBLE_EQ(Angle::Degrees_Of(Angle::Signed_Of(Angle::Of_Degrees(270.0))), -90.0);
  EXPECT_DOUBLE_EQ(Angle::Degrees_Of(Angle::Of_Degrees(270.0)), 270.0);
  EXPECT_DOUBLE_EQ(Angle::Degrees_Of(Angle::Semi_Circle), 180.0);
  // Half a circle is +180 in the unsigned view and -180 in the signed one; the argument's type
  // alone selects the result.
  EXPECT_DOUBLE_EQ(Angle::Degrees_Of(Angle::Signed_Of(Angle::Semi_Circle)), -180.0);
  EXPECT_DOUBLE_EQ(Angle::Hours_Of(Angle::Quadrant), 6.0);
  // The last unit is about 359.99999992 degrees. The conversion must not round it up to a full
  // circle.
  EXPECT_LT(Angle::Degrees_Of(Angle::Maximum), 360.0);
  EXPECT_LT(Angle::Hours_Of(Angle::Maximum), 24.0);
}

TEST(Angle, ArithmeticWrapsAndSignedDifferenceIsTheShorterWay) {
  const Value a10 = Angle::Of_Degrees(10.0);
  const Value a350 = Angle::Of_Degrees(350.0);
  // Holds exactly because the two roundings cancel: 350 degrees is 4175662649 units and 10 degrees
  // is 119304647, together 2**32.
  EXPECT_EQ(a350 + a10, Angle::Zero);
  EXPECT_EQ(a10 - a350, Angle::Of_Degrees(20.0));
  // Compared with 20 degrees after conversion to units, because the difference is a whole number
  // of units and 20 degrees is not.
  EXPECT_DOUBLE_EQ(Angle::Degrees_Difference(a10, a350), Angle::Degrees_Of(Angle::Of_Degrees(20.0)));
  EXPECT_DOUBLE_EQ(Angle::Degrees_Difference(a350, a10), -Angle::Degrees_Of(Angle::Of_Degrees(20.0)));
  // At exactly half a circle both ways are equally long. The result is the signed minimum in
  // either order, so swapping the operands does not change the sign here.
  EXPECT_EQ(Angle::Signed_Difference(Angle::Zero, Angle::Semi_Circle), std::numeric_limits<Angle::Signed>::min());
  EXPECT_EQ(Angle::Signed_Difference(Angle::Semi_Circle, Angle::Zero), std::numeric_limits<Angle::Signed>::min());
  EXPECT_EQ(Angle::Maximum + Angle::Epsilon, Angle::Zero);
  EXPECT_EQ(Angle::Zero - Angle::Signed{1}, Angle::Maximum);
  EXPECT_EQ(Angle::Maximum + Angle::Signed{2}, Angle::Epsilon);
  // Ordering uses the unsigned view; in the signed view Maximum is -1 and would sort below Zero.
  EXPECT_LT(Angle::Zero, Angle::Maximum);
  EXPECT_LT(Angle::Semi_Circle, Angle::Of_Degrees(270.0));
}

TEST(Angle, NegationOfTheSemiCircleIsARangeError) {
  // The result is signed, and +2**31 is one more than the largest signed value. This is the one
  // angle whose negation does not fit.
  EXPECT_THROW(Angle::Negated(Angle::Semi_Circle), Constraint_Error);
  EXPECT_EQ(Angle::Negated(Angle::Epsilon), -1);
  EXPECT_EQ(Angle::Negated(Angle::Maximum), 1);
  EXPECT_EQ(Angle::Negated(Angle::Quadrant), -(1 << 30));
}

// Angle of whole degrees, minutes and seconds (arc seconds may be fractional).
Value Dms(double d, double m, double s) { return Angle::Of_Degrees(d + m / 60.0 + s / 3600.0); }
// One hour is 15 degrees. Both helpers add up the fields first and convert once, so there is only
// one rounding. A minus on the first field does not reach the others, which is why the parser
// cases write -12°30' as Dms(347, 30, 0).
Value Hms(double h, double m, double s) { return Angle::Of_Hours(h + m / 60.0 + s / 3600.0); }

TEST(Angle, ImagesRoundOnceAndCarry) {
  struct Case {
    Value value;
    Angle::Units unit;
    int decimals;
    // True prints the signed view with a leading + or -, so 350 degrees becomes -10. False prints
    // the unsigned view without a sign.
    bool show_signed;
    const char* image;
  };
  using U = Angle::Units;
  // Rounding happens on the whole value before it is split into fields, so 59.96 seconds become
  // one minute and no field shows 60. A value rounded up to the full circle stays 360° or 24h and
  // is not wrapped to 0. A negative value keeps its minus even when all digits are zero, as with
  // Maximum, which is -1 unit.
  const Case cases[] = {
      {Dms(12, 3, 4.5), U::In_Degrees, 1, true, "+12°03'04.5\""},
      {Hms(5, 7, 9.12), U::In_Hours, 2, false, "5h07m09.12s"},
      {Angle::Maximum, U::In_Degrees, 1, false, "360°00'00.0\""},
      {Angle::Maximum, U::In_Degrees, 1, true, "-0°00'00.0\""},
      {Angle::Maximum, U::In_Hours, 1, false, "24h00m00.0s"},
      {Angle::Semi_Circle, U::In_Degrees, 1, true, "+180°00'00.0\""},
      {Angle::Semi_Circle + Angle::Epsilon, U::In_Degrees, 1, true, "-180°00'00.0\""},
      {Dms(0, 0, 59.96), U::In_Degrees, 1, false, "0°01'00.0\""},
      {Dms(0, 0, 59.94), U::In_Degrees, 1, false, "0°00'59.9\""},
      {Angle::Of_Degrees(-0.5 / 3600.0), U::In_Degrees, 0, true, "-0°00'01\""},
      {Angle::Zero, U::In_Hours, 3, true, "+0h00m00.000s"},
      {Angle::Semi_Circle, U::In_Hours, 1, true, "+12h00m00.0s"},
      {Angle::Of_Degrees(350.0), U::In_Degrees, 1, true, "-10°00'00.0\""},
      {Dms(359, 59, 59.96), U::In_Degrees, 1, false, "360°00'00.0\""},
      {Dms(7, 0, 5.0), U::In_Degrees, 3, false, "7°00'05.000\""},
      {Hms(23, 59, 59.0), U::In_Hours, 0, true, "-0h00m01s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Angle::Image_Of(c.value, c.unit, c.decimals, c.show_signed), c.image) << c.image;
  }
}

TEST(Angle, ImagesRefuseOtherUnitsAndDecimals) {
  // A Default_ unit is only a fallback for reading text; an image needs a definite unit. The next
  // two calls step outside the range of 0 to 3 decimals used above.
  EXPECT_THROW(Angle::Image_Of(Angle::Zero, Angle::Units::Default_Degrees, 1, false), Constraint_Error);
  EXPECT_THROW(Angle::Image_Of(Angle::Zero, Angle::Units::In_Degrees, 4, false), Constraint_Error);
  EXPECT_THROW(Angle::Image_Of(Angle::Zero, Angle::Units::In_Degrees, -1, false), Constraint_Error);
}

TEST(Angle, DecimalImages) {
  // A value that is not negative gets a space where the minus would stand.
  EXPECT_EQ(Angle::Hours_Image_Of(Angle::Of_Hours(5.1192)), " 5.119200");
  EXPECT_EQ(Angle::Hours_Image_Of(Angle::Maximum), " 24.000000");
  EXPECT_EQ(Angle::Hours_Image_Of(Angle::Zero), " 0.000000");
  EXPECT_EQ(Angle::Signed_Degrees_Image_Of(Angle::Of_Degrees(12.345678)), " 12.345678");
  EXPECT_EQ(Angle::Signed_Degrees_Image_Of(Angle::Of_Degrees(-5.0)), "-5.000000");
  EXPECT_EQ(Angle::Signed_Degrees_Image_Of(Angle::Quadrant), " 90.000000");
  EXPECT_EQ(Angle::Signed_Degrees_Image_Of(Angle::Zero - Angle::Quadrant), "-90.000000");
  // The accepted range is -90 to +90 degrees, ends included, and the check is on the units, not
  // the text: one unit more is about 90.00000008 and would still print as 90.000000.
  EXPECT_THROW(Angle::Signed_Degrees_Image_Of(Angle::Quadrant + Angle::Epsilon), Constraint_Error);
  EXPECT_THROW(Angle::Signed_Degrees_Image_Of(Angle::Semi_Circle), Constraint_Error);
  EXPECT_EQ(Angle::Unsigned_Degrees_Image_Of(Angle::Of_Degrees(270.5)), " 270.500000");
  EXPECT_EQ(Angle::Unsigned_Degrees_Image_Of(Angle::Maximum), " 360.000000");
  // The overload follows the integer type: Signed goes through the signed image, Unsigned through
  // the unsigned one.
  EXPECT_EQ(Angle::Appended("Alt:", Angle::Signed_Of_Degrees(-5.0)), "Alt:-5.000000");
  EXPECT_EQ(Angle::Appended("Az:", Angle::Unsigned_Of_Degrees(10.0)), "Az: 10.000000");
}

TEST(Angle, InterpolationOverAWrappingInterval) {
  // The arguments are the position, the two ends of the interval and the values at those ends.
  // Distances are taken modulo the circle: from 350 to 0 is 10 degrees out of 20, so the result is
  // 100 + 100 / 2 = 150.
  const Angle::Unsigned a350 = Angle::Unsigned_Of_Degrees(350.0);
  const Angle::Unsigned a10 = Angle::Unsigned_Of_Degrees(10.0);
  const Angle::Unsigned a0 = 0;
  // Halfway from 350 to 10 degrees is 0 degrees.
  EXPECT_EQ(Angle::Interpolation_Of(a0, a350, a10, 100, 200), 150);
  EXPECT_EQ(Angle::Interpolation_Of(a350, a350, a10, 100, 200), 100);
  EXPECT_EQ(Angle::Interpolation_Of(a10, a350, a10, -100, -200), -200);
  // An interval of zero width yields the first value; dividing by the width would divide by zero.
  EXPECT_EQ(Angle::Interpolation_Of(a0, a10, a10, 7, 9), 7);
  // The quotient is truncated toward 0: one third of -100 is -33.
  EXPECT_EQ(Angle::Interpolation_Of(1, 0, 3, 0, -100), -33);
  constexpr Angle::Signed Low = std::numeric_limits<Angle::Signed>::min();
  constexpr Angle::Signed High = std::numeric_limits<Angle::Signed>::max();
  // Each of the three calls overflows at a different step. The last one gets as far as the sum: 10
  // * 4 / 2 = 20, and High - 10 + 20 no longer fits.
  EXPECT_THROW(Angle::Interpolation_Of(1, 0, 2, Low, High), Constraint_Error);        // V2 - V1
  EXPECT_THROW(Angle::Interpolation_Of(4, 0, 2, 0, High), Constraint_Error);          // quotient
  EXPECT_THROW(Angle::Interpolation_Of(4, 0, 2, High - 10, High), Constraint_Error);  // sum
}

// The parser: each text with its expected value, or the message it is refused with.
struct Parse_Case {
  const char* text;
  // The In_ units refuse marks of the other kind. The Default_ units apply only to text without
  // marks, so 12°30' is read as degrees even under Default_Hours.
  Angle::Units units;
  Value value;
};

TEST(Angle, ParserReadsFieldsUnitsAndFractions) {
  using U = Angle::Units;
  // A number with a fraction is always seconds, whatever fields precede it: "12.5" is 12.5 seconds
  // and "12°30.5" has no minutes. Minutes and seconds may exceed 59 and carry over, so 0°90' is
  // 1°30'. A leading sign covers all fields.
  const Parse_Case cases[] = {
      {"12", U::In_Degrees, Dms(12, 0, 0)},
      {"12", U::Default_Degrees, Dms(12, 0, 0)},
      {"12", U::In_Hours, Hms(12, 0, 0)},
      {"12", U::Default_Hours, Hms(12, 0, 0)},
      {"12 30 15.5", U::In_Degrees, Dms(12, 30, 15.5)},
      {"12°30'15.5\"", U::In_Degrees, Dms(12, 30, 15.5)},
      {"  12°30'15.5\"  ", U::Default_Degrees, Dms(12, 30, 15.5)},
      {"12d30'", U::In_Degrees, Dms(12, 30, 0)},
      {"12°30'", U::Default_Hours, Dms(12, 30, 0)},
      {"5h07m09.12s", U::In_Hours, Hms(5, 7, 9.12)},
      {"5h07m09.12s", U::Default_Degrees, Hms(5, 7, 9.12)},
      {"5 07 09.12", U::In_Hours, Hms(5, 7, 9.12)},
      {"5h07m09.12 s", U::In_Hours, Hms(5, 7, 9.12)},
      {"12.5", U::In_Degrees, Dms(0, 0, 12.5)},
      {"12.5", U::In_Hours, Hms(0, 0, 12.5)},
      {"12°30.5", U::In_Degrees, Dms(12, 0, 30.5)},
      {"12.25\"", U::Default_Hours, Dms(0, 0, 12.25)},
      {"0°90'", U::In_Degrees, Dms(1, 30, 0)},
      {"0 0 75", U::In_Degrees, Dms(0, 1, 15)},
      {"30m", U::In_Hours, Dms(7, 30, 0)},
      {"24h", U::In_Hours, Angle::Zero},
      {"-12°30'", U::In_Degrees, Dms(347, 30, 0)},
      {"- 12", U::In_Degrees, Dms(-12, 0, 0)},
      {"+ 12", U::In_Degrees, Dms(12, 0, 0)},
      {"360", U::In_Degrees, Angle::Zero},
      {"-360", U::In_Degrees, Angle::Zero},
      {"45\"", U::In_Degrees, Dms(0, 0, 45)},
      {"2m30s", U::Default_Degrees, Hms(0, 2, 30)},
      {"12 30\"", U::In_Degrees, Dms(12, 0, 30)},
  };
  for (const Parse_Case& c : cases) {
    // An exception leaving the loop would end the test at the first refused text; caught here, it
    // is reported with its message and the remaining cases still run.
    try {
      EXPECT_EQ(Angle::Value_Of(c.text, c.units).Units, c.value.Units) << c.text;
    } catch (const Error::Occurred&) {
      ADD_FAILURE() << c.text << ": " << Error::Message();
    }
  }
}

TEST(Angle, TheTextsAngleBeforeItIsWrapped) {
  using U = Angle::Units;
  // This overload returns plain degrees without wrapping, so 25h stays 375 and the sign of
  // "-1h30m" covers the minutes too: -(15 + 7.5) = -22.5.
  const struct {
    const char* text;
    U units;
    double degrees;
  } cases[] = {
      {"-95", U::In_Degrees, -95.0},    {"+100°30'", U::In_Degrees, 100.5}, {"360", U::In_Degrees, 360.0},
      {"25h", U::In_Hours, 375.0},      {"-1h30m", U::In_Hours, -22.5},     {"24h", U::In_Hours, 360.0},
      {"5h", U::Default_Degrees, 75.0}, {"12", U::Default_Hours, 180.0},    {"45\"", U::In_Degrees, 0.0125},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(Angle::Degrees_Of(c.text, c.units), c.degrees, 1e-9) << c.text;
  }
  (void)Error::Message();
  EXPECT_THROW((void)Angle::Degrees_Of("5°", U::In_Hours), Error::Occurred);
  EXPECT_EQ(Error::Message(), "h, m or s expected");
}

// An accepted text is returned as "accepted" with its units, so that a missing refusal fails the
// comparison and shows the value that was read.
std::string Refusal_Of(const std::string& text, Angle::Units units) {
  (void)Error::Message();
  try {
    const Value v = Angle::Value_Of(text, units);
    return "accepted " + std::to_string(v.Units);
  } catch (const Error::Occurred&) {
    return Error::Message();
  }
}

TEST(Angle, ParserRefusesWithTheUsersMessage) {
  using U = Angle::Units;
  struct Case {
    const char* text;
    Angle::Units units;
    const char* message;  // UTF-8: a character quoted as written, whole
  };
  // The list of expected marks shrinks as fields are used up: after h only m or s, after m only s.
  // "illegal value" quotes the whole text and covers sums beyond one turn, such as 359 59 60.5,
  // which is half a second over. After a space a new number is due while a field is still open;
  // once seconds are read, anything further is "unexpected".
  const Case cases[] = {
      {"", U::In_Degrees, "Number expected"},
      {"   ", U::In_Degrees, "Number expected"},
      {"-", U::In_Degrees, "Number expected"},
      {"abc", U::In_Degrees, "a is not a number"},
      {"12x", U::In_Degrees, "unexpected: x"},
      {"12 30x", U::In_Degrees, "unexpected: x"},
      {"12 30 15x", U::In_Degrees, "unexpected: x"},
      {"12°30'15\" x", U::In_Degrees, "unexpected: x"},
      {"12 °", U::In_Degrees, "° is not a number"},
      {"12 \xB0", U::In_Degrees, "° is not a number"},  // Latin-1
      {"12 ′", U::In_Degrees, "′ is not a number"},
      {"400", U::In_Degrees, "illegal value: 400"},
      {"0.", U::In_Degrees, "illegal value: 0."},
      {"99999999999", U::In_Degrees, "illegal value: 99999999999"},
      {"359 59 60.5", U::In_Degrees, "illegal value: 359 59 60.5"},
      {"-400°", U::Default_Degrees, "illegal value: -400°"},
      {"12.5 30", U::In_Degrees, "unexpected: 30"},
      // A message quotes the start of a long text only.
      {"12.5 3000000000000000000000000000000000000000000000000000000000000000000000", U::In_Degrees,
       "unexpected: 3000000000000000000000000000000000000000000000000000000000000000..."},
      {"4000000000000000000000000000000000000000000000000000000000000000000000", U::In_Degrees,
       "illegal value: 4000000000000000000000000000000000000000000000000000000000000000..."},
      {"12.5°", U::In_Degrees, "unexpected: °"},
      {"12.5\xB0", U::In_Degrees, "unexpected: °"},
      {"12.5′", U::In_Degrees, "unexpected: ′"},
      {"12°30′", U::In_Degrees, "unexpected: ′"},
      {"12°30'15″", U::In_Degrees, "unexpected: ″"},
      {"12°30'15\" ′x", U::In_Degrees, "unexpected: ′x"},
      {"30'", U::In_Hours, "h, m or s expected"},
      {"12°", U::In_Hours, "h, m or s expected"},
      {"12°30'15\"", U::In_Hours, "h, m or s expected"},
      {"12h30'", U::In_Hours, "m or s expected"},
      {"12h30m15\"", U::In_Hours, "s expected"},
      {"12h30m15.5\"", U::Default_Degrees, "s expected"},
      {"30m", U::In_Degrees, "°, ' or \" expected"},
      {"12h", U::In_Degrees, "°, ' or \" expected"},
      {"12°30m", U::Default_Degrees, "' or \" expected"},
      {"12°30'15s", U::In_Degrees, "\" expected"},
      {"12 30 15.5s", U::In_Degrees, "\" expected"},
      {"12\" xyz", U::In_Degrees, "unexpected: xyz"},
      {"12h30s x", U::In_Hours, "unexpected: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal_Of(c.text, c.units), c.message) << c.text;
}

TEST(Angle, ParsedImagesGiveTheirValueBack) {
  std::mt19937 random(17);
  for (int i = 0; i < 2000; ++i) {
    // The cast is needed because the generator's result type may be wider than 32 bits, and braces
    // do not allow narrowing.
    const Value v{static_cast<std::uint32_t>(random())};
    // Three decimals of an arc second are within 0.0005" (< 2 units) of the value.
    const Value degrees =
        Angle::Value_Of(Angle::Image_Of(v, Angle::Units::In_Degrees, 3, true), Angle::Units::In_Degrees);
    // The signed difference keeps values near the top of the circle close: their image may round
    // to a full turn, which is read back as 0.
    EXPECT_LE(std::abs(Angle::Signed_Difference(degrees, v)), 2) << v.Units;
    const Value hours = Angle::Value_Of(Angle::Image_Of(v, Angle::Units::In_Hours, 3, false), Angle::Units::In_Hours);
    // Three decimals of a second of time are within 0.0075" (25 units), and the image
    // truncates to 1/16384 s of time (up to 3 units more).
    EXPECT_LE(std::abs(Angle::Signed_Difference(hours, v)), 28) << v.Units;
  }
}

}  // namespace
