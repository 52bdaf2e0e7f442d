// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Atmospheric refraction: the apparent altitude at which the atmosphere shows an object of
// a given true altitude, by Saemundsson's formula scaled for air pressure and temperature.
// The temperature and the pressure are whole numbers set by the user interface and read
// by the telescope thread; each is read and written whole.
#pragma once

#include <cstdint>

#include "astronomy/angle.h"

namespace Refraction {

using Celsius = std::int32_t;      // -272 .. largest (see Set_Temperature)
using Hectopascal = std::int32_t;  // 0 .. 1100

inline constexpr Celsius Initial_Temperature = 10;
inline constexpr Hectopascal Initial_Air_Pressure = 1019;

// Logs "Temperature =>" and the value (" 10", "-5"), then stores it. Air at -273 degrees
// Celsius has no refraction that the formula can give (it divides by T + 273), so that and
// anything lower is a Constraint_Error, as is a value outside its range for the pressure.
void Set_Temperature(Celsius temperatur);
// Logs "Air_Pressure =>" and the value, then stores it.
void Set_Air_Pressure(Hectopascal air_pressure);

// The apparent altitude in degrees for the true altitude Alt; an altitude below 0 is
// taken as 0, and the result is at most 90.
Angle::Degrees Correct(Angle::Degrees alt);

// For tests: the initial temperature and air pressure again (nothing is logged).
void Reset_For_Tests();

}  // namespace Refraction
