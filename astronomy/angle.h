// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The one angle type of the program: a 32-bit number in which the full circle is exactly
// 2**32 units (1 unit = 360/2**32 degrees, about 0.0003 arc second). Adding and
// subtracting wrap at 360 degrees; the difference of two angles read as a signed number
// is the shorter way from one to the other.
//
// Three views share the same 32 bits:
//   Angle::Value     a struct around the raw units; +, - wrap modulo 2**32, comparison
//                    is unsigned (0 the smallest, Maximum the largest);
//   Angle::Signed    std::int32_t, -180 <= a < 180 degrees;
//   Angle::Unsigned  std::uint32_t, 0 <= a < 360 degrees, a count of units.
// Degrees and hours are 64-bit floating point.
//
// Conversions that would all be one operator told apart by their result type have names
// of their own here:
//   degrees  -> Value / Signed / Unsigned   Of_Degrees / Signed_Of_Degrees / Unsigned_Of_Degrees
//   hours    -> Value                       Of_Hours
//   Value    -> degrees (0 .. 360)          Degrees_Of (Value)
//   Signed   -> degrees (-180 .. 180)       Degrees_Of (Signed)
//   Unsigned -> degrees (0 .. 360)          Degrees_Of (Unsigned)
//   Value    -> hours (0 .. 24)             Hours_Of
//   Value   <-> Signed / Unsigned           Signed_Of, Unsigned_Of, Value_Of (same bits)
//   negated signed view                     Negated (range error for Semi_Circle)
//   Value - Value -> Signed / degrees       Signed_Difference, Degrees_Difference
//   Value + degrees, Value - degrees        write  a + Angle::Of_Degrees (d)
// Every conversion from floating point rounds to the nearest unit, halves away from 0,
// and wraps; a NaN or a product of 2**63 units or more is a Constraint_Error.
// Unsigned + Signed, Unsigned - Unsigned etc. are the built-in 32-bit operations (they
// wrap; a Signed result of Unsigned - Unsigned is Signed (u1 - u2), same bits).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace Angle {

using Signed = std::int32_t;
using Unsigned = std::uint32_t;
using Degrees = double;
using Hours = double;

struct Value {
  std::uint32_t Units = 0;  // 2**32 units make the full circle

  friend constexpr bool operator==(Value, Value) = default;
  friend constexpr auto operator<=>(Value, Value) = default;
};

constexpr Value operator+(Value left, Value right) { return Value{left.Units + right.Units}; }
constexpr Value operator-(Value left, Value right) { return Value{left.Units - right.Units}; }
constexpr Value operator+(Value left, Signed right) { return Value{left.Units + static_cast<std::uint32_t>(right)}; }
constexpr Value operator-(Value left, Signed right) { return Value{left.Units - static_cast<std::uint32_t>(right)}; }
constexpr Value& operator+=(Value& left, Value right) { return left = left + right; }
constexpr Value& operator-=(Value& left, Value right) { return left = left - right; }
// Degrees are never added to a Value implicitly (1.5 would become 1 unit): use Of_Degrees.
Value operator+(Value, double) = delete;
Value operator-(Value, double) = delete;

using Values = std::vector<Value>;  // a list of angles (the speed lists); index 0 is the first

inline constexpr Value Zero{0};
inline constexpr Value Epsilon{1};
inline constexpr Value Quadrant{1u << 30};     // 90 degrees
inline constexpr Value Semi_Circle{1u << 31};  // 180 degrees
inline constexpr Value Maximum{0xFFFF'FFFFu};  // one unit short of 360 degrees

enum class Units : std::uint8_t { In_Degrees = 0, In_Hours = 1, Default_Degrees = 2, Default_Hours = 3 };
using In_Unit = Units;       // In_Degrees or In_Hours only
using Decimal_Places = int;  // 0 .. 3
enum class Place : std::uint8_t { First, Minute, Second };

// The unit characters of an image, in Latin-1: degree sign, apostrophe, double quote;
// h, m, s. Indexed [In_Degrees or In_Hours][Place].
inline constexpr char Unit_Table[2][3] = {{'\xB0', '\'', '"'}, {'h', 'm', 's'}};

// Conversions from floating point.
Value Of_Degrees(Degrees item);
Signed Signed_Of_Degrees(Degrees item);
Unsigned Unsigned_Of_Degrees(Degrees item);
Value Of_Hours(Hours item);  // 15 degrees per hour; hours wrap modulo 24

// Conversions to floating point (exact).
inline constexpr double Degrees_Per_Unit = 360.0 / 4294967296.0;
inline constexpr double Hours_Per_Unit = 24.0 / 4294967296.0;
constexpr Degrees Degrees_Of(Value item) { return item.Units * Degrees_Per_Unit; }
constexpr Degrees Degrees_Of(Signed item) { return item * Degrees_Per_Unit; }
constexpr Degrees Degrees_Of(Unsigned item) { return item * Degrees_Per_Unit; }
constexpr Hours Hours_Of(Value item) { return item.Units * Hours_Per_Unit; }

// The views (same bits).
constexpr Signed Signed_Of(Value item) { return static_cast<Signed>(item.Units); }
constexpr Unsigned Unsigned_Of(Value item) { return item.Units; }
constexpr Value Value_Of(Signed item) { return Value{static_cast<std::uint32_t>(item)}; }
constexpr Value Value_Of(Unsigned item) { return Value{item}; }

// The negated signed view; Semi_Circle has no negation: Constraint_Error.
Signed Negated(Value item);

// Left - Right the shorter way, -180 <= d < 180 degrees.
constexpr Signed Signed_Difference(Value left, Value right) { return Signed_Of(left - right); }
constexpr Degrees Degrees_Difference(Value left, Value right) { return Degrees_Of(Signed_Difference(left, right)); }

// The sexagesimal image, UTF-8: "+12°03'04.5\"" (degrees, 1 decimal, signed),
// "5h07m09.12s" (hours, 2 decimals, unsigned). Unit is In_Degrees or In_Hours and Decimals
// 0 .. 3, else Constraint_Error. Rounding happens once, so a carry runs into minutes and
// degrees: 59.96" with one decimal is "0°01'00.0\"".
std::string Image_Of(Value the_value, In_Unit unit, Decimal_Places decimals, bool show_signed);

// Parses a sexagesimal text (UTF-8, else Latin-1): degrees or hours, minutes, seconds,
// each a number followed by its unit character or a blank ("12°30'15.5\"", "12 30 15.5",
// "12d30'", "5h07m09.12s", "-12°30'"). Every failure raises Error::Occurred with one of the
// messages "Number expected", "<c> is not a number", "h, m or s expected",
// "°, ' or \" expected", "m or s expected", "' or \" expected", "s expected",
// "\" expected", "unexpected: <text>", "illegal value: <text>" (UTF-8 texts; a character
// or text quoted as written, whole: "12.5°" gives "unexpected: °", from a UTF-8 text as
// from a Latin-1 one).
// Text behind a value that closes with a seconds sign is refused like any other
// trailing text ("12\" x" gives "unexpected: x").
Value Value_Of(const std::string& the_image, Units with_units);

// The angle of a text as Value_Of reads it, in degrees (a text in hours times 15), signed
// and not wrapped onto the circle: "-95" gives -95 and "25h" 375 where Value_Of gives 265
// degrees and 1 h. Fails as Value_Of does.
Degrees Degrees_Of(const std::string& the_image, Units with_units);

// Decimal images with six decimals, the value first rounded to a multiple of 2**-20:
// hours 0 .. 24 (" 5.119200"), signed degrees within -90 .. 90 (" 12.345678", "-5.000000";
// a signed view outside +-90 degrees is a Constraint_Error), unsigned degrees 0 .. 360.
std::string Hours_Image_Of(Value item);
std::string Signed_Degrees_Image_Of(Value item);
std::string Unsigned_Degrees_Image_Of(Value item);

// Left followed by the degrees image of Right, for log texts.
std::string Appended(const std::string& left, Unsigned right);  // unsigned degrees image
std::string Appended(const std::string& left, Signed right);    // signed degrees image

// Linear interpolation of a signed quantity over an angle interval that may wrap through 0:
// V1 when A2 = A1, else V1 + ((A - A1) mod 2**32) * (V2 - V1) / ((A2 - A1) mod 2**32), the
// quotient truncated toward 0. V2 - V1, the quotient and the sum must fit Signed, else
// Constraint_Error.
Signed Interpolation_Of(Unsigned a, Unsigned a1, Unsigned a2, Signed v1, Signed v2);

}  // namespace Angle
