// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/user_setup.h"

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>

#include "foundation/decimal.h"
#include "foundation/definite_doubly_linked_lists.h"
#include "foundation/strings.h"

namespace User {

namespace {

bool Is_Digit(char c) { return c >= '0' && c <= '9'; }

// Blanks and control characters (and the bytes of a UTF-8 sequence never begin one).
bool Is_Blank(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; }

std::string Integer_Image_Of(std::int64_t value) { return std::to_string(value); }

}  // namespace

// The order and widths of these writes are the file format: 1 + 4 * 4 = 17 bytes, the
// Setup_Data_Size. Read_Binary must mirror any change here, and files already stored would no
// longer fit.
void Write_Binary(std::ostream& stream, const Setup_Data_Storage& item) {
  Binary::Write(stream, static_cast<std::uint8_t>(item.Image_Orientation));
  Binary::Write(stream, static_cast<std::int32_t>(item.Autoguiding_Rate));
  Binary::Write(stream, static_cast<std::uint32_t>(item.Air_Pressure));
  Binary::Write(stream, static_cast<std::int32_t>(item.Temperature));
  Binary::Write(stream, static_cast<std::int32_t>(item.Max_Magnitude));
}

void Read_Binary(std::istream& stream, Setup_Data_Storage& item) {
  // Everything is read into locals first. If the stream ends early, the exception leaves before
  // the first assignment to item, which so keeps its former values instead of a mixture.
  std::uint8_t orientation = 0;
  std::int32_t rate = 0;
  std::uint32_t pressure = 0;
  std::int32_t temperature = 0;
  std::int32_t magnitude = 0;
  Binary::Read(stream, orientation);
  Binary::Read(stream, rate);
  Binary::Read(stream, pressure);
  Binary::Read(stream, temperature);
  Binary::Read(stream, magnitude);
  // Kept as read (a pressure beyond the signed range becomes negative); Validated checks.
  item.Image_Orientation = static_cast<Telescope::Orientation>(orientation);
  item.Autoguiding_Rate = rate;
  item.Air_Pressure = static_cast<Refraction::Hectopascal>(pressure);
  item.Temperature = temperature;
  item.Max_Magnitude = magnitude;
}

void Write_Binary(std::ostream& stream, const Display_Data& item) { Binary::Write(stream, item.Width); }

void Read_Binary(std::istream& stream, Display_Data& item) { Binary::Read(stream, item.Width); }

// Judges each field by itself, so one damaged value does not cost the user the others: a record
// with a pressure of 5000 gets the default pressure and keeps its valid temperature. Both ends of
// each range are accepted, and so is a pressure of 0.
Setup_Data_Storage Validated(const Setup_Data_Storage& item) {
  const Setup_Data_Storage defaults = Default_Setup();
  Setup_Data_Storage result = item;
  // Compared as a number, since Read_Binary casts the byte from the file to the enumeration
  // unchecked and it may name no orientation.
  if (static_cast<std::uint8_t>(item.Image_Orientation) > Telescope::Orientation_Last) {
    result.Image_Orientation = defaults.Image_Orientation;
  }
  if (item.Autoguiding_Rate < Device::Autoguiding_Rate_First || item.Autoguiding_Rate > Device::Autoguiding_Rate_Last) {
    result.Autoguiding_Rate = defaults.Autoguiding_Rate;
  }
  if (item.Air_Pressure < 0 || item.Air_Pressure > Air_Pressure_Last) result.Air_Pressure = defaults.Air_Pressure;
  if (item.Temperature < Temperature_First || item.Temperature > Temperature_Last) {
    result.Temperature = defaults.Temperature;
  }
  if (item.Max_Magnitude < -Catalog::Magnitude_Limit || item.Max_Magnitude > Catalog::Magnitude_Limit) {
    result.Max_Magnitude = defaults.Max_Magnitude;
  }
  return result;
}

// Too wide and too narrow are treated differently: 40000 gives the default 275, while 100, 0 or a
// negative width is raised to the minimum of 200. Exactly 32767 is still accepted.
std::int32_t Column_Width_Of(const std::optional<Display_Data>& item) {
  if (!item || item->Width > Maximum_Column_Width) return Default_Column_Width;
  return item->Width < Minimum_Column_Width ? Minimum_Column_Width : item->Width;
}

std::string Autoguiding_Image_Of(Device::Autoguiding_Rate item) { return Integer_Image_Of(item) + "%"; }

std::string Air_Pressure_Image_Of(Refraction::Hectopascal item) { return Integer_Image_Of(item) + "hPa"; }

std::string Temperature_Image_Of(Refraction::Celsius item) { return Integer_Image_Of(item) + "°C"; }

std::string Magnitude_Image_Of(Catalog::Magnitude item) {
  // Widened before the sign is dropped, because the lowest 32-bit value has no positive
  // counterpart in 32 bits.
  const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(item));
  char image[32];
  // The sign is taken from item, not from the whole part, which would lose it below one magnitude:
  // -5 has the whole part 0 and must give "-0.005". Positive values get a blank in its place, so
  // 4000 gives " 4.000".
  std::snprintf(image, sizeof image, "%c%lld.%03lld", item < 0 ? '-' : ' ', static_cast<long long>(magnitude / 1000),
                static_cast<long long>(magnitude % 1000));
  return image;
}

// Moves both ends inwards until they meet, so a text of nothing but blanks gives an empty string.
std::string Trimmed_Entry_Of(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && Is_Blank(text[first])) ++first;
  while (last > first && Is_Blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::optional<std::int64_t> Integer_Entry_Of(const std::string& text) {
  const std::string trimmed = Trimmed_Entry_Of(text);
  // Cutting after the last digit lets the box's own text be read back: "1013hPa" becomes "1013"
  // and "-5°C" becomes "-5". Only the end is cut; whatever stands before the last digit has to be
  // part of the number.
  std::size_t end = trimmed.size();
  while (end > 0 && !Is_Digit(trimmed[end - 1])) --end;
  if (end == 0) return std::nullopt;
  std::int64_t value = 0;
  if (!Decimal::Whole_Of(std::string_view(trimmed).substr(0, end), value)) return std::nullopt;
  return value;
}

// Stricter than the integer boxes: a unit behind the number is refused, and only the blank
// character may surround it. For "-1.5" the units are 1 and the thousandths 500, which gives
// -1500.
std::optional<Catalog::Magnitude> Magnitude_Entry_Of(const std::string& text) {
  std::size_t position = 0;
  const auto skip_blanks = [&] {
    while (position < text.size() && text[position] == ' ') ++position;
  };
  skip_blanks();
  bool is_negative = false;
  if (position < text.size() && (text[position] == '-' || text[position] == '+')) {
    is_negative = text[position] == '-';
    ++position;
  }
  std::int64_t units = 0;
  int digits = 0;
  while (position < text.size() && Is_Digit(text[position])) {
    units = units * 10 + (text[position] - '0');
    // Checked at each digit so that a long row of digits cannot overflow units. This is a coarse
    // bound, as units still count whole magnitudes; the exact limit is applied to the finished
    // value below.
    if (units > Catalog::Magnitude_Limit) return std::nullopt;
    ++position;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::int64_t thousandths = 0;
  if (position < text.size() && text[position] == '.') {
    ++position;
    int decimals = 0;
    while (position < text.size() && Is_Digit(text[position])) {
      // A fourth decimal is refused rather than rounded, even if it is a zero.
      if (++decimals > 3) return std::nullopt;
      thousandths = thousandths * 10 + (text[position] - '0');
      ++position;
    }
    // A point needs a digit behind it: "4." is refused, "4" and "4.0" are both 4000.
    if (decimals == 0) return std::nullopt;
    // Pads to three decimals, so that ".5" counts as 500 thousandths and not as 5.
    for (; decimals < 3; ++decimals) thousandths *= 10;
  }
  skip_blanks();
  if (position != text.size()) return std::nullopt;
  const std::int64_t value = units * 1000 + thousandths;
  // Here the limit applies in thousandths: "99.999" is accepted, while "100" gives 100000 and is
  // refused. The sign is put on afterwards, which makes the range symmetric.
  if (value > Catalog::Magnitude_Limit) return std::nullopt;
  return static_cast<Catalog::Magnitude>(is_negative ? -value : value);
}

namespace {

// Shared by the three integer boxes. The range is tested on the 64-bit value before it is
// narrowed, so a huge entry cannot wrap into the range. For the temperature, "-300" gives no value
// and the message "Incorrect Temperature: -300".
Entry_Result Ranged(const std::string& text, std::int64_t first, std::int64_t last, const char* what) {
  const std::optional<std::int64_t> value = Integer_Entry_Of(text);
  if (value && *value >= first && *value <= last) return {static_cast<std::int32_t>(*value), {}};
  return {std::nullopt, std::string("Incorrect ") + what + ": " + Trimmed_Entry_Of(text)};
}

}  // namespace

Entry_Result Autoguiding_Entry_Of(const std::string& text) {
  return Ranged(text, Device::Autoguiding_Rate_First, Device::Autoguiding_Rate_Last, "Autoguiding Rate");
}

Entry_Result Air_Pressure_Entry_Of(const std::string& text) {
  return Ranged(text, 0, Air_Pressure_Last, "Air Pressure");
}

Entry_Result Temperature_Entry_Of(const std::string& text) {
  return Ranged(text, Temperature_First, Temperature_Last, "Temperature");
}

Entry_Result Max_Magnitude_Entry_Of(const std::string& text) {
  const std::optional<Catalog::Magnitude> value = Magnitude_Entry_Of(text);
  if (value) return {*value, {}};
  return {std::nullopt, "Incorrect Magnitude: " + text};
}

// The inverse of Legible_Image_Of, by trying each orientation in turn. Both sides pass through
// Legible_Of, so the texts are compared in the same form.
Telescope::Orientation Orientation_Of(const std::string& text) {
  for (std::uint8_t value = 0; value <= Telescope::Orientation_Last; ++value) {
    const auto item = static_cast<Telescope::Orientation>(value);
    if (Strings::Legible_Of(text) == Legible_Image_Of(item)) return item;
  }
  return Telescope::Orientation::Correct;
}

std::string Legible_Image_Of(Telescope::Orientation item) { return Strings::Legible_Of(Telescope::Image_Of(item)); }

}  // namespace User
