// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Where an earth satellite is at a given time, from its two orbital element lines: the
// near-earth SGP4 model of Spacetrack Report No. 3 with the WGS-72 constants of that
// report. Orbits with a period of 225 minutes or more (deep space) are refused.
//
//   const Norad::Two_Line lines = Norad::Two_Line_Of(line_1, line_2);
//   Norad::Vector position, velocity;
//   Norad::Sgp(lines, ut, position, velocity);   // km and km/s, equatorial axes
//
// Sgp reads the lines and sets the model up on every call. Model_Of does the reading
// and setting up once for callers that propagate the same elements many times; both
// forms give the same positions. Nothing here keeps state, so any thread may call it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "astronomy/time.h"
#include "foundation/exceptions.h"

namespace Norad {

using Double = double;

// Both element lines: the first in positions 0 .. 68, the second in 69 .. 137.
inline constexpr std::size_t Line_Length = 69;
using Two_Line = std::array<char, 2 * Line_Length>;

// The two lines as one Two_Line; a line of another length is a Constraint_Error.
Two_Line Two_Line_Of(std::string_view line_1, std::string_view line_2);

// Line 1 or 2 of the elements.
std::string Line_Of(const Two_Line& data, int number);

struct Vector {
  Double X = 0.0;
  Double Y = 0.0;
  Double Z = 0.0;
};

// Elements that cannot be read or propagated.
QV_DECLARE_EXCEPTION(Bad_Data, "Norad.Bad_Data");

// The minutes per day and the bound between near-earth and deep-space periods.
inline constexpr Double Minutes_Per_Day = 1440.0;
inline constexpr Double Deep_Space_Period = 225.0;  // minutes
inline constexpr Double Earth_Radius = 6378.135;    // km

// sqrt(ke**2) of the model in (earth radii)**1.5 per minute, and ((120 - 78) / 6378.135)**4.
Double Xke();
Double Qoms2t();

// The elements read and the model's initialisation done, ready to be propagated.
struct Model {
  Double Epoch = 0.0;  // Julian date
  Double Xmo = 0.0, Xnodeo = 0.0, Omegao = 0.0, Eo = 0.0, Xincl = 0.0, Xno = 0.0, Bstar = 0.0;
  Double Aodp = 0.0, Xnodp = 0.0, Cosio = 0.0, Sinio = 0.0, X3thm1 = 0.0, X1mth2 = 0.0, X7thm1 = 0.0;
  Double Eta = 0.0, C1 = 0.0, C4 = 0.0, C5 = 0.0, Xmdot = 0.0, Omgdot = 0.0, Xnodot = 0.0;
  Double Omgcof = 0.0, Xmcof = 0.0, Xnodcf = 0.0, T2cof = 0.0, Xlcof = 0.0, Aycof = 0.0;
  Double Delmo = 0.0, Sinmo = 0.0, D2 = 0.0, D3 = 0.0, D4 = 0.0, T3cof = 0.0, T4cof = 0.0, T5cof = 0.0;
  bool Isimp = false;  // perigee below 220 km: the simplified drag equations
};

// Reads the elements and sets the model up. Error::Occurred (through Error::Raise_With)
// for an epoch year from 57 up ("NORAD - Epoch year 1957 not supported!") and for a
// deep-space orbit ("NORAD - Data for deep space not supported !"); Bad_Data for
// anything else that fails.
Model Model_Of(const Two_Line& data);

// The position in km and the velocity in km/s at Ut; Bad_Data when the model cannot be
// propagated to that time.
void Sgp(const Model& model, Time::Ut ut, Vector& the_position, Vector& the_velocity);

// Model_Of and Sgp in one call.
void Sgp(const Two_Line& data, Time::Ut ut, Vector& the_position, Vector& the_velocity);

// A period of 225 minutes or more, from the eccentricity, the inclination (radians)
// and the mean motion (radians per minute) of the elements.
bool Is_Deep_Space(Double eo, Double xincl, Double xno);

// The same test on the second line's fields; a field that is not a number is a
// Constraint_Error.
bool Is_In_Deep_Space(const Two_Line& data);

namespace Math {

// A power of the model's argument: Arg ** Pwr, computed as exp (Pwr * ln Arg); exactly
// 1.0 when Arg is 1 or the product is 0. An Arg of 0 or below logs "Norad - Invalid
// argument in function Power!" and raises Invalid_Argument.
QV_DECLARE_EXCEPTION(Invalid_Argument, "Norad.Math.Invalid_Argument");
Double Power(Double arg, Double pwr);

}  // namespace Math

}  // namespace Norad
