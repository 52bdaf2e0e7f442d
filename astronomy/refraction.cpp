// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/refraction.h"

#include <atomic>
#include <string>

#include "astronomy/astro_matlib.h"
#include "foundation/exceptions.h"
#include "foundation/integer_image.h"
#include "foundation/log.h"

namespace Refraction {

namespace {

// Raises a true altitude by the atmospheric refraction for the current temperature and air
// pressure. The setters check, trace and store the two values, and Correct reads them on each
// call.
Log::Traces Trace{"Refraction"};

// Each value is atomic on its own, but the two are not updated as a pair; Correct may combine a
// new temperature with the previous pressure.
std::atomic<Celsius> the_temperature{Initial_Temperature};
std::atomic<Hectopascal> the_air_pressure{Initial_Air_Pressure};

}  // namespace

void Set_Temperature(Celsius temperatur) {
  // The limit keeps t + 273 in Correct above zero.
  if (temperatur <= -273) throw Constraint_Error("temperature at or below absolute zero");
  Trace.Write("Temperature =>" + Integer_Image::Image_Of(temperatur));
  the_temperature.store(temperatur, std::memory_order_relaxed);
}

void Set_Air_Pressure(Hectopascal air_pressure) {
  // Zero is allowed and makes the refraction vanish.
  if (air_pressure < 0 || air_pressure > 1100) throw Constraint_Error("air pressure out of range");
  Trace.Write("Air_Pressure =>" + Integer_Image::Image_Of(air_pressure));
  the_air_pressure.store(air_pressure, std::memory_order_relaxed);
}

Angle::Degrees Correct(Angle::Degrees alt) {
  // Altitudes below the horizon are treated as the horizon itself.
  if (alt < 0.0) alt = 0.0;
  const double x = alt + 10.3 / (alt + 5.11);
  const double c = Astro::Matlib::Ctn(x);
  const double p = the_air_pressure.load(std::memory_order_relaxed);
  const double t = the_temperature.load(std::memory_order_relaxed);
  // The formula yields arc minutes, hence the 60. At altitude 0, 1010 hPa and 10 degrees Celsius,
  // c is about 28.41 and r about 0.483 degrees.
  const double r = c * 1.02 * (p / 1010.0) * (283.0 / (t + 273.0)) / 60.0;
  const double result = alt + r;
  return result > 90.0 ? 90.0 : result;
}

void Reset_For_Tests() {
  the_temperature.store(Initial_Temperature);
  the_air_pressure.store(Initial_Air_Pressure);
}

}  // namespace Refraction
