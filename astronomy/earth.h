// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A direction in the observer's horizontal frame: altitude (read in the signed view, so
// values from 180 degrees up are below the horizon) and azimuth (counted from the north
// through the east), a flag that says whether it holds a value at all, and one that says
// it was taken or is meant with the mount on its inverse pier side.
#pragma once

#include <string>

#include "astronomy/angle.h"

namespace Earth {

struct Direction {
  Angle::Value Alt;
  Angle::Value Az;
  bool Is_Known = false;
  bool Is_Inverse = false;

  friend bool operator==(const Direction&, const Direction&) = default;
};

inline constexpr Direction Unknown_Direction{};
inline constexpr Direction Zero_Direction{Angle::Zero, Angle::Zero, true, false};  // the neutral offset

Direction Direction_Of(Angle::Value alt, Angle::Value az, bool inv);

inline Angle::Value Alt_Of(const Direction& the_direction) { return the_direction.Alt; }
inline Angle::Value Az_Of(const Direction& the_direction) { return the_direction.Az; }
inline bool Direction_Is_Known(const Direction& the_direction) { return the_direction.Is_Known; }
inline bool Direction_Is_Inverse(const Direction& the_direction) { return the_direction.Is_Inverse; }

// The signed view of the altitude is negative; Is_Known is not consulted.
bool Is_Below_Horizon(const Direction& the_direction);

// Images in degrees with one decimal: "+12°03'04.5\"" (altitude, signed), "215°03'04.5\""
// (azimuth, unsigned); the offset images are both signed (an azimuth offset shows as
// -180 .. +180). None of them looks at Is_Known.
std::string Alt_Image_Of(const Direction& the_direction);
std::string Az_Image_Of(const Direction& the_direction);
std::string Alt_Offset_Image_Of(const Direction& the_direction);
std::string Az_Offset_Image_Of(const Direction& the_direction);

// Component-wise sum and difference (modulo the circle) with Left's inverse flag when both
// are known; otherwise Unknown_Direction.
Direction operator+(const Direction& left, const Direction& right);
Direction operator-(const Direction& left, const Direction& right);

// Adds degrees to the azimuth or the altitude (no clamping); the direction becomes known.
void Add_Az_To(Direction& the_direction, Angle::Degrees the_offset);
void Add_Alt_To(Direction& the_direction, Angle::Degrees the_offset);

// Moves the direction by the offset keeping the altitude within 0 .. 90 degrees. When it
// clamps, it corrects the offset's altitude to the move that was made. When either has no
// value, the direction becomes Unknown_Direction and the offset stays as it was.
void Add_To(Direction& the_direction, Direction& the_offset);

}  // namespace Earth
