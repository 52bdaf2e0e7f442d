// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What the program learns from the planetarium program's own files: its user data
// folder ($HOME/.stellarium, or STELLARIUM_DATA_PATH), the observer's site, the language
// of its sky labels, the chosen landscape (its panorama picture and rotation) and the
// satellites file. Also starts the planetarium program on request. The files are read
// once, by Start, and never written.
//
// A landscape the user folder does not hold is looked for among the landscapes of an
// installed planetarium package (/usr/share/stellarium/landscapes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "comms/network.h"
#include "pointing/language.h"

namespace Stellarium {

// The built-in default site.
constexpr double Paris_Latitude = 48.8534083333;  // north
constexpr double Paris_Longitude = 2.4488;        // east
constexpr int Paris_Altitude = 42;                // metres

inline constexpr const char* System_Landscapes_Directory = "/usr/share/stellarium/landscapes";

// A visual magnitude in sixteenths, -30.0 .. 30.0 (stored -480 .. 480).
struct Magnitude {
  std::int16_t Sixteenths = 0;
  static constexpr std::int16_t First = -480;
  static constexpr std::int16_t Last = 480;
  constexpr double Value() const { return Sixteenths / 16.0; }
  friend constexpr auto operator<=>(const Magnitude&, const Magnitude&) = default;
};

// The magnitude nearest Value (a half goes to the larger magnitude); Constraint_Error
// outside -30.0 .. 30.0 after rounding, and for a value that is not a number.
Magnitude Magnitude_Of(double value);

// The unit's start-up: reads the planetarium's files. Nothing fails: every problem is
// logged and replaced by a default. A file that stands there but cannot be read (a
// folder, no read permission, a FIFO, which is never opened) is logged as "cannot read
// <file>" and counts as missing. A line too long (Line_Reader::Maximum_Length; for
// config.ini and landscape.ini, Configuration::Maximum_Line_Length) is logged as "Line <n>
// too long in <file>": the user's location is then not used, and the settings pass the
// line over. System_Landscapes names the folder of installed landscapes.
void Start(const std::string& system_landscapes = System_Landscapes_Directory);

double Latitude();   // degrees, north positive
double Longitude();  // degrees, east positive
int Altitude();      // metres; 0 after an automatic location
Language::Kind Language();
// The full name of the landscape's panorama picture ("maptex" of its landscape.ini); ""
// when none is named, after the error "no panorama picture (maptex) in <landscape.ini>"
// when a landscape.ini was read.
std::string Landscape_Filename();
double Landscape_Rotation();  // degrees; 0.0 when missing or unreadable
std::string Satellites_Filename();

// The planetarium's user data folder ("" when STELLARIUM_DATA_PATH names no folder).
std::string Application_Data_Directory();

// Makes sure the planetarium program runs: true when a planetarium connects to The_Port
// within a second, or when the program Filename was started; false when it could not be.
bool Startup(const std::string& filename, Network::Port_Number the_port);

// Ends the planetarium program started by Startup.
void Shutdown();

// For tests: the values before any Start and no program started (a running one is
// forgotten, not ended).
void Reset_For_Tests();

}  // namespace Stellarium
