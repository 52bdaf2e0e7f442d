// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A direction on the sky in equatorial coordinates: declination (read in the signed view)
// and right ascension (24 h = 2**32), and a flag that says whether it holds a value.
#pragma once

#include <string>

#include "astronomy/angle.h"

namespace Space {

struct Direction {
  Angle::Value Dec;
  Angle::Value Ra;
  bool Is_Known = false;

  friend bool operator==(const Direction&, const Direction&) = default;
};

inline constexpr Direction Unknown_Direction{};

Direction Direction_Of(Angle::Value dec, Angle::Value ra);
// Both in degrees, rounded and wrapped as Angle::Of_Degrees does.
Direction Direction_Of(Angle::Degrees dec, Angle::Degrees ra);
// The declination read in degrees, then the right ascension in hours (Angle::Value_Of); a
// bad text raises Error::Occurred with the parser's message, a declination beyond +-90
// degrees "declination out of range: <text>" and a right ascension outside 0 <= ra < 24 h
// "right ascension out of range: <text>".
Direction Direction_Of(const std::string& dec_image, const std::string& ra_image);

inline Angle::Value Dec_Of(const Direction& the_direction) { return the_direction.Dec; }
inline Angle::Value Ra_Of(const Direction& the_direction) { return the_direction.Ra; }
inline bool Direction_Is_Known(const Direction& the_direction) { return the_direction.Is_Known; }

// "-5°07'09.1\"" (degrees, 1 decimal, signed) and "5h07m09.12s" (hours, 2 decimals).
std::string Dec_Image_Of(const Direction& the_direction);
std::string Ra_Image_Of(const Direction& the_direction);

// The differences modulo the circle, known when both are; computed in any case.
Direction operator-(const Direction& left, const Direction& right);

}  // namespace Space
