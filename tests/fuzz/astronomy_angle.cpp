// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The sexagesimal angle texts: any text is an angle or refused with Error::Occurred,
// never another fault; and every image the program writes reads back as the angle it
// shows, within the rounding of its decimals.
//
// Input: byte 0 chooses the reading unit (low 2 bits) and the image's form (the other
// bits); the rest is the text. Bytes 1 .. 4 are also the angle of the image.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "astronomy/angle.h"
#include "foundation/error.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void Read(const std::string& text, Angle::Units units) {
  try {
    (void)Angle::Value_Of(text, units);
  } catch (const Error::Occurred&) {
    (void)Error::Message();
  }
}

// The image of The_Value in the form Form chooses must read back within its rounding.
void Check_Round_Trip(Angle::Value the_value, std::uint8_t form) {
  const bool in_hours = (form & 0x04) != 0;
  const int decimals = (form >> 3) & 0x03;
  const bool show_signed = (form & 0x20) != 0;
  const Angle::In_Unit unit = in_hours ? Angle::Units::In_Hours : Angle::Units::In_Degrees;
  const std::string image = Angle::Image_Of(the_value, unit, decimals, show_signed);
  const Angle::Units reading =
      (form & 0x40) != 0 ? (in_hours ? Angle::Units::Default_Hours : Angle::Units::Default_Degrees) : unit;
  const Angle::Value read = Angle::Value_Of(image, reading);  // an image that is refused is a finding
  const double seconds_per_unit = (in_hours ? 86400.0 : 1296000.0) / 4294967296.0;
  const double half_step = 0.5 * std::pow(10.0, -decimals);  // in seconds of the image's unit
  const double tolerance = (half_step + 2.0 / 16384.0) / seconds_per_unit + 2.0;
  if (std::abs(double(Angle::Signed_Difference(read, the_value))) > tolerance) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(Fuzz::Text_Of(data + 1, size - 1));
  Read(text, static_cast<Angle::Units>(data[0] & 0x03));
  if (size >= 5) {
    std::uint32_t units = 0;
    std::memcpy(&units, data + 1, sizeof units);
    Check_Round_Trip(Angle::Value{units}, data[0]);
  }
  return 0;
}
