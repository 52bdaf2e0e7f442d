// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window's stored settings and how the Setup page reads its entries: the setup
// record (Setup.bin, 17 bytes: orientation, autoguiding rate, air pressure, temperature,
// maximum magnitude) and the display record (Display.bin, 4 bytes: the width of the target
// list's column), their ranges and defaults, and the texts of the Setup page's boxes and
// messages. No window is involved.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "astronomy/refraction.h"
#include "mount/telescope.h"
#include "pointing/device.h"
#include "sky/catalog.h"

namespace User {

// The stored setup, little-endian, field by field: orientation (1 byte), autoguiding rate,
// air pressure (unsigned), temperature, maximum magnitude in thousandths (4 bytes each).
struct Setup_Data_Storage {
  Telescope::Orientation Image_Orientation = Telescope::Orientation::Correct;
  Device::Autoguiding_Rate Autoguiding_Rate = 0;
  Refraction::Hectopascal Air_Pressure = Refraction::Initial_Air_Pressure;
  Refraction::Celsius Temperature = 10;
  Catalog::Magnitude Max_Magnitude = 4000;
  friend bool operator==(const Setup_Data_Storage&, const Setup_Data_Storage&) = default;
};
inline constexpr std::size_t Setup_Data_Size = 17;

// The width of the target list's column in pixels.
struct Display_Data {
  std::int32_t Width = 275;
  friend bool operator==(const Display_Data&, const Display_Data&) = default;
};
inline constexpr std::int32_t Default_Column_Width = 275;
inline constexpr std::int32_t Minimum_Column_Width = 200;
// Wider than any screen: a stored width beyond it is damage, and the default is used.
inline constexpr std::int32_t Maximum_Column_Width = 32767;

// Without a stored air pressure refraction keeps its own standard pressure, not 0 (which
// would mean no atmosphere at all).
constexpr Setup_Data_Storage Default_Setup() { return Setup_Data_Storage{}; }

// Field ranges. Refraction has no value at -273 degrees Celsius (its formula divides by
// T + 273), so the coldest temperature is -272. No air a telescope looks through is
// hotter than 100 degrees: a higher value is a typing error or a damaged file, and would
// take all refraction away.
inline constexpr Refraction::Hectopascal Air_Pressure_Last = 1100;
inline constexpr Refraction::Celsius Temperature_First = -272;
inline constexpr Refraction::Celsius Temperature_Last = 100;

void Write_Binary(std::ostream& stream, const Setup_Data_Storage& item);
void Read_Binary(std::istream& stream, Setup_Data_Storage& item);  // End_Error on a short file
void Write_Binary(std::ostream& stream, const Display_Data& item);
void Read_Binary(std::istream& stream, Display_Data& item);

// The record with every field outside its range replaced by its default.
Setup_Data_Storage Validated(const Setup_Data_Storage& item);
// The column width to use: the default when nothing was read or the width read is beyond
// the maximum, at least the minimum.
std::int32_t Column_Width_Of(const std::optional<Display_Data>& item);

// ---- the Setup page's boxes

// "50%", "1013hPa", "-5°C", " 4.000".
std::string Autoguiding_Image_Of(Device::Autoguiding_Rate item);
std::string Air_Pressure_Image_Of(Refraction::Hectopascal item);
std::string Temperature_Image_Of(Refraction::Celsius item);
std::string Magnitude_Image_Of(Catalog::Magnitude item);

// The integer typed into a box: the text without surrounding blanks and control
// characters, cut after its last digit (a unit behind the number is ignored), read as a
// decimal integer with an optional sign. None when there is no digit or the rest is no
// number.
std::optional<std::int64_t> Integer_Entry_Of(const std::string& text);
// The text as the box's message quotes it: without surrounding blanks and controls.
std::string Trimmed_Entry_Of(const std::string& text);

// A decimal number with up to three decimals in -99.999 .. 99.999, in thousandths.
std::optional<Catalog::Magnitude> Magnitude_Entry_Of(const std::string& text);

// The accepted value of each integer box, or none with the reason in Message.
struct Entry_Result {
  std::optional<std::int32_t> Value;
  std::string Message;  // "Incorrect Autoguiding Rate: <text>" and so on
};
Entry_Result Autoguiding_Entry_Of(const std::string& text);
Entry_Result Air_Pressure_Entry_Of(const std::string& text);
Entry_Result Temperature_Entry_Of(const std::string& text);
Entry_Result Max_Magnitude_Entry_Of(const std::string& text);

// The orientation named by a combo text ("Upside Down"); Correct for any other text.
Telescope::Orientation Orientation_Of(const std::string& text);
// "Upside Down".
std::string Legible_Image_Of(Telescope::Orientation item);

}  // namespace User
