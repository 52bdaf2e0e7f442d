// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/earth.h"

namespace Earth {

// Builds, prints and combines horizontal directions whose angles wrap around the circle. The sum
// and difference operators and Add_To give an unknown result if either operand is unknown, whereas
// Add_Az_To and Add_Alt_To mark their target known whatever it was before. Add_To alone limits the
// altitude, and it reports the limited move back through its offset argument.
Direction Direction_Of(Angle::Value alt, Angle::Value az, bool inv) { return {alt, az, true, inv}; }

bool Is_Below_Horizon(const Direction& the_direction) { return Angle::Signed_Of(the_direction.Alt) < 0; }

std::string Alt_Image_Of(const Direction& the_direction) {
  return Angle::Image_Of(the_direction.Alt, Angle::Units::In_Degrees, 1, true);
}

std::string Az_Image_Of(const Direction& the_direction) {
  return Angle::Image_Of(the_direction.Az, Angle::Units::In_Degrees, 1, false);
}

std::string Alt_Offset_Image_Of(const Direction& the_direction) {
  return Angle::Image_Of(the_direction.Alt, Angle::Units::In_Degrees, 1, true);
}

std::string Az_Offset_Image_Of(const Direction& the_direction) {
  return Angle::Image_Of(the_direction.Az, Angle::Units::In_Degrees, 1, true);
}

Direction operator+(const Direction& left, const Direction& right) {
  if (!left.Is_Known || !right.Is_Known) return Unknown_Direction;
  return {left.Alt + right.Alt, left.Az + right.Az, true, left.Is_Inverse};
}

Direction operator-(const Direction& left, const Direction& right) {
  if (!left.Is_Known || !right.Is_Known) return Unknown_Direction;
  return {left.Alt - right.Alt, left.Az - right.Az, true, left.Is_Inverse};
}

void Add_Az_To(Direction& the_direction, Angle::Degrees the_offset) {
  the_direction.Az += Angle::Of_Degrees(the_offset);
  the_direction.Is_Known = true;
}

void Add_Alt_To(Direction& the_direction, Angle::Degrees the_offset) {
  the_direction.Alt += Angle::Of_Degrees(the_offset);
  the_direction.Is_Known = true;
}

void Add_To(Direction& the_direction, Direction& the_offset) {
  if (!the_direction.Is_Known || !the_offset.Is_Known) {
    the_direction = Unknown_Direction;
    return;
  }
  // The signed view makes a sum below the horizon negative: 10 degrees plus an offset of -20 is
  // stored as 350 and read as -10.
  Angle::Degrees a = Angle::Degrees_Of(Angle::Signed_Of(the_direction.Alt + the_offset.Alt));
  if (a > 90.0) {
    // The offset must be rewritten while the_direction still holds the old altitude. From 80
    // degrees with an offset of 20 the sum is 100, so the offset becomes 10 and the altitude 90.
    the_offset.Alt = Angle::Quadrant - the_direction.Alt;
    a = 90.0;
  } else if (a < 0.0) {
    the_offset.Alt = Angle::Zero - the_direction.Alt;
    a = 0.0;
  }
  the_direction.Alt = Angle::Of_Degrees(a);
  // The azimuth has no limits and wraps, so its offset is applied in full even when the altitude
  // was clamped.
  the_direction.Az += the_offset.Az;
  the_direction.Is_Known = true;
}

}  // namespace Earth
