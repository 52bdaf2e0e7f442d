// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/enumeration_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Looks up entries of an array by enumeration value and finds values from entries through a
// predicate, with the position in the array linking the two directions.
enum class Colour : std::uint8_t { Red, Green, Blue };
constexpr const char* Images[] = {"RED", "GREEN", "BLUE"};

TEST(Enumeration_Images, EveryValueHasItsEntryAndNoOther) {
  EXPECT_EQ(std::string(Enumeration_Images::Entry_Of(Images, Colour::Red)), "RED");
  EXPECT_EQ(std::string(Enumeration_Images::Entry_Of(Images, Colour::Blue)), "BLUE");
  // Blue is 2, so 3 is one past the array; the cast itself is valid because the underlying type is
  // std::uint8_t.
  EXPECT_THROW(Enumeration_Images::Entry_Of(Images, static_cast<Colour>(3)), Constraint_Error);
}

TEST(Enumeration_Images, TheFirstMatchingEntryGivesTheValue) {
  const auto named = [](std::string name) {
    // Comparing through std::string tests the characters and not the pointers, and makes case
    // matter.
    return Enumeration_Images::Value_Of<Colour>(Images, [&](const char* image) { return name == image; });
  };
  EXPECT_EQ(named("GREEN"), Colour::Green);
  EXPECT_EQ(named("BLUE"), Colour::Blue);
  EXPECT_EQ(named("blue"), std::nullopt);
  EXPECT_EQ(named(""), std::nullopt);
}

}  // namespace
