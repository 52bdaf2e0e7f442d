// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/horizon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "astronomy/earth.h"
#include "foundation/error.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "pointing/alpha.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"

namespace Horizon {

namespace {

Log::Traces Trace{"Horizon"};

// The rotation rounded to a multiple of 1/1024 degree, with three decimals and a blank
// in front when it is not negative.
std::string Rotation_Image(double rotation) {
  if (!std::isfinite(rotation)) return " " + std::to_string(rotation);
  char image[64];
  // + 0.0 turns a rotation rounded to -0 into 0, which is written without a sign.
  std::snprintf(image, sizeof image, "%.3f", std::round(rotation * 1024.0) / 1024.0 + 0.0);
  return (image[0] == '-' ? "" : " ") + std::string(image);
}

void Write_Profile(const Alpha::Limits& limits, Alpha::Row half, double rotation) {
  const std::int64_t width = static_cast<std::int64_t>(limits.size());
  const std::int64_t offset = (std::llround((rotation + 360.0) * double(width)) / 360 + width / 4) % width;
  const auto point = [&](std::int64_t c) {
    const double altitude = std::max(Minimum_Altitude, double(std::int64_t{limits[c]} * 90) / double(half));
    const double azimuth = double(((c + offset) % width) * 360) / double(width);
    Sky_Line::Append(Earth::Direction_Of(Angle::Of_Degrees(altitude), Angle::Of_Degrees(azimuth), false));
  };
  Sky_Line::Create();
  try {
    for (std::int64_t c = width - offset; c < width; ++c) point(c);
    for (std::int64_t c = 0; c < width - offset; ++c) point(c);
  } catch (...) {
    Sky_Line::Abandon();
    throw;
  }
  // Written whole or not at all: a profile cut short would stop every later generation.
  Sky_Line::Close();
}

}  // namespace

void Generate() {
  const std::string filename = Stellarium::Landscape_Filename();
  const double rotation = Stellarium::Landscape_Rotation();
  try {
    Trace.Write("Generate from file " + filename + " (Rotation =" + Rotation_Image(rotation) + ")");
    if (!(rotation >= -360.0 && rotation <= 360.0)) throw Constraint_Error("rotation out of range");
    Alpha::Limits limits;
    try {
      limits = Alpha::Limits_Of(filename);
    } catch (const Alpha::File_Not_Found&) {
      // A picture that stands there but cannot be read is the user's to mend: it is named.
      if (!File::Is_Missing(filename)) Trace.Error("cannot read " + filename);
      Trace.Warning("No horizon generated");
      return;
    } catch (const Alpha::Unknown_File& failure) {
      Trace.Warning(filename + ": " + failure.Message());
      Error::Raise_With("Filetype not supported for " + filename);
    }
    if (std::find(limits.begin(), limits.end(), Alpha::Undefined) != limits.end()) {
      throw Constraint_Error("a column without limit");
    }
    Sky_Line::Clear();
    Write_Profile(limits, Alpha::Last_Row() + 1, rotation);
    Trace.Write("Generation complete");
  } catch (const Error::Occurred&) {
    throw;
  } catch (...) {
    Trace.Termination(std::current_exception());
    Error::Raise_With("Generation failed");
  }
}

}  // namespace Horizon
