// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/space.h"

#include <cmath>

#include "foundation/error.h"

namespace Space {

Direction Direction_Of(Angle::Value dec, Angle::Value ra) { return {dec, ra, true}; }

Direction Direction_Of(Angle::Degrees dec, Angle::Degrees ra) {
  return {Angle::Of_Degrees(dec), Angle::Of_Degrees(ra), true};
}

Direction Direction_Of(const std::string& dec_image, const std::string& ra_image) {
  // The texts are places on the sky: no declination past a pole, no right ascension that
  // would only come round again.
  if (std::abs(Angle::Degrees_Of(dec_image, Angle::Units::In_Degrees)) > 90.0) {
    Error::Raise_With("declination out of range: " + dec_image);
  }
  const Angle::Value dec = Angle::Value_Of(dec_image, Angle::Units::In_Degrees);
  const Angle::Degrees ra_degrees = Angle::Degrees_Of(ra_image, Angle::Units::In_Hours);
  if (ra_degrees < 0.0 || ra_degrees >= 360.0) Error::Raise_With("right ascension out of range: " + ra_image);
  const Angle::Value ra = Angle::Value_Of(ra_image, Angle::Units::In_Hours);
  return {dec, ra, true};
}

std::string Dec_Image_Of(const Direction& the_direction) {
  return Angle::Image_Of(the_direction.Dec, Angle::Units::In_Degrees, 1, true);
}

std::string Ra_Image_Of(const Direction& the_direction) {
  return Angle::Image_Of(the_direction.Ra, Angle::Units::In_Hours, 2, false);
}

Direction operator-(const Direction& left, const Direction& right) {
  return {left.Dec - right.Dec, left.Ra - right.Ra, left.Is_Known && right.Is_Known};
}

}  // namespace Space
