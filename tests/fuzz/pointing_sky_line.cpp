// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The horizon file Horizon.csv: any file is read or refused with Error::Occurred, never
// another fault, and the horizon built from it answers Is_Above for every direction.
// When every point's altitude lies within -90 .. 90 degrees, the horizon between them
// never rises above the highest point nor sinks below the lowest one.
//
// Input: the file.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "astronomy/earth.h"
#include "foundation/error.h"
#include "foundation/strings.h"
#include "pointing/sky_line.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The signed altitudes of the points of a file the reader took, read plainly: one point
// per line that is not blank, "<azimuth>, <altitude>[, ...]".
std::vector<Angle::Signed> Altitudes_Of(std::string_view file) {
  const bool has_mark = Strings::Has_Bom_8(file);
  if (has_mark) file.remove_prefix(Strings::Bom_8.size());
  std::vector<Angle::Signed> altitudes;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    std::string line(file.substr(0, end));
    file = end == std::string_view::npos ? std::string_view{} : file.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!has_mark) line = Strings::Utf8_Of(line);
    if (Strings::Trimmed(line).empty()) continue;
    const std::size_t comma = line.find(',');
    const std::string rest = comma == std::string::npos ? std::string() : line.substr(comma + 1);
    const std::string altitude = rest.substr(0, rest.find(','));
    altitudes.push_back(Angle::Signed_Of(Angle::Value_Of(Strings::Trimmed(altitude), Angle::Units::Default_Degrees)));
  }
  return altitudes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)Fuzz::Private_Home();
  Sky_Line::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Write(Sky_Line::Actual_Filename(), Fuzz::Text_Of(data, size));
  const std::string_view file = Fuzz::Text_Of(data, size);
  try {
    Sky_Line::Read();
  } catch (const Error::Occurred&) {
    if (Error::Message().empty()) std::abort();
    return 0;
  }
  const std::vector<Angle::Signed> altitudes = Altitudes_Of(file);
  if (altitudes.empty()) return 0;
  const auto [lowest, highest] = std::minmax_element(altitudes.begin(), altitudes.end());
  const bool is_plain =
      *lowest >= -Angle::Signed(Angle::Quadrant.Units) && *highest <= Angle::Signed(Angle::Quadrant.Units);
  // Every cell of the table and the points between them, at a few altitudes.
  for (std::uint32_t az = 0; az < 4096; ++az) {
    const Angle::Value azimuth{(az << 20) + (az * 0x9E37u & 0xFFFFFu)};
    for (const std::uint32_t alt : {0u, 1u << 20, 1u << 28, 0x3FFF'FFFFu}) {
      (void)Sky_Line::Is_Above(Earth::Direction_Of(Angle::Value{alt}, azimuth, false));
    }
    if (!is_plain) continue;
    const Angle::Value above = Angle::Value_Of(std::max(*highest + 1, 0));
    if (*highest < Angle::Signed(Angle::Quadrant.Units) &&
        !Sky_Line::Is_Above(Earth::Direction_Of(above, azimuth, false))) {
      std::abort();
    }
    if (*lowest >= 0 && Sky_Line::Is_Above(Earth::Direction_Of(Angle::Value_Of(*lowest), azimuth, false))) std::abort();
  }
  return 0;
}
