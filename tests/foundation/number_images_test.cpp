// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "foundation/integer_image.h"
#include "foundation/real_image.h"

namespace {

// Compares the texts made of integers and reals with fixed strings, at the edges of their ranges.
// The smallest 64-bit integer is among them because its magnitude does not fit the type, so
// negating it first would overflow.
TEST(Integer_Image, ABlankStandsForThePlusSign) {
  const struct {
    std::int64_t value;
    const char* image;
  } cases[] = {{0, " 0"},
               {12, " 12"},
               {-5, "-5"},
               {std::numeric_limits<std::int64_t>::max(), " 9223372036854775807"},
               {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}};
  for (const auto& c : cases) EXPECT_EQ(Integer_Image::Image_Of(c.value), c.image) << c.value;
}

// One digit before the point and fourteen after it. The exponent has a sign and at least two
// digits, growing to three for 1e100. NaN has no leading blank, and positive infinity shows its
// plus sign.
TEST(Real_Image, FifteenDigitsInExponentForm) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* image;
  } cases[] = {{0.125, " 1.25000000000000E-01"},
               {-0.25, "-2.50000000000000E-01"},
               {0.0, " 0.00000000000000E+00"},
               {1e100, " 1.00000000000000E+100"},
               {1.0 / 3.0, " 3.33333333333333E-01"},
               {std::numeric_limits<double>::quiet_NaN(), "NaN"},
               {infinity, "+Inf"},
               {-infinity, "-Inf"}};
  for (const auto& c : cases) EXPECT_EQ(Real_Image::Image_Of(c.value), c.image) << c.value;
}

}  // namespace
