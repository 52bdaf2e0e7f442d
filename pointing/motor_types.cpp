// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/motor_types.h"

#include <cmath>
#include <cstdio>

namespace Motor {

// Gives the texts for motor states and board temperatures, and rounds a temperature in degrees to
// the steps Celsius stores.
std::string Image_Of(State item) {
  switch (item) {
    case State::Disconnected:
      return "DISCONNECTED";
    case State::Fault:
      return "FAULT";
    case State::Startup:
      return "STARTUP";
    case State::Ready:
      return "READY";
    case State::Parked:
      return "PARKED";
    case State::Parking:
      return "PARKING";
    case State::Directing:
      return "DIRECTING";
    case State::Positioned:
      return "POSITIONED";
    case State::Positioning:
      return "POSITIONING";
    case State::Update:
      return "UPDATE";
    case State::Terminated:
      return "TERMINATED";
  }
  return "?";
}

Celsius Celsius::Of_Degrees(double degrees) {
  // 21.53 degrees make 344.48 sixteenths, rounded to 344, which is 21.5 degrees.
  const double sixteenths = std::round(degrees * 16.0);
  // Tested while still a double, because casting a value beyond 32 bits is undefined; the negated
  // form refuses NaN too.
  if (!(sixteenths >= Raw_First && sixteenths <= Raw_Last)) {
    throw Constraint_Error("Motor.Celsius out of range");
  }
  return Celsius(static_cast<std::int32_t>(sixteenths));
}

std::string Celsius::Image() const {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%.1f", Degrees());
  return buffer;
}

}  // namespace Motor
