// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Near-earth objects: targets that cross the sky in minutes, in practice the satellites
// whose element files the start-up writes. For each object the next pass above the
// local horizon is found and kept as a track of timed topocentric directions, one per
// second; the telescope thread follows the track (Direction_Of), the manager asks for
// its period, and the target thread renews a track once its pass is over (Is_Arriving).
//
// An element file holds two element lines, or an ephemeris table of the JPL Horizons
// service (between "$$SOE" and "$$EOE": UT, Julian date, two flags, right ascension,
// declination, azimuth and altitude in degrees, each line ended by a comma).
//
// Tracks are immutable values shared between threads: the table of tracks is guarded
// by a lock only while a track is fetched or exchanged, and a replaced track lives on
// as long as a reader holds it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "astronomy/angle.h"
#include "astronomy/space.h"
#include "astronomy/time.h"
#include "sky/name.h"

namespace Neo {

// One point of a track: the topocentric right ascension and declination at Ut.
struct Element {
  Time::Ut Ut{};
  Angle::Value Ra{};
  Angle::Value Dec{};

  friend bool operator==(const Element&, const Element&) = default;
};

// A track: points in increasing time, at least two.
using List = std::vector<Element>;

inline constexpr Time::Ut Search_Step = std::chrono::seconds(12);
inline constexpr Time::Ut Fine_Step = std::chrono::seconds(1);
inline constexpr Time::Ut Search_Window = std::chrono::hours(24);
inline constexpr Time::Ut Maximum_Pause = std::chrono::seconds(180);
inline constexpr Time::Ut Arriving_Window = std::chrono::seconds(900);
inline constexpr std::size_t Maximum_Points = 10'000;
inline constexpr std::size_t Maximum_Table_Points = 9'997;
inline constexpr std::uint32_t Maximum_Objects = 500;
// Lines of an element file read at most.
inline constexpr std::size_t Maximum_Lines = 1'000'000;

// The element folder (that of Satellite).
std::string Directory();

// The element file of the object named Item; File::Name_Error for a name that cannot be
// a file name of the folder.
std::string Filename_Of(const std::string& item);

// Whether the element file of the object named Item exists (False for a name that
// cannot be one).
bool Exists(const std::string& item);

// The next pass of the object named Target, starting one second after the present
// whole second, within a day: empty when there is none. Element lines that cannot be
// propagated log "<W> Neo - Bad NORAD data" and give none; refused elements raise
// Error::Occurred; a table that cannot be read, or whose times go back where the track
// is taken from it, raises Error::Occurred "Incorrect Data in <Target>"; an element file
// that cannot be opened raises its file error.
List Read(const std::string& target);

// The start-up: rebuilds the element files from the planetarium's satellites file and
// makes every element file with a pass a near-earth object with that track. The files
// are taken in this order: those the favorites file names (read ahead, in its order),
// then the brightest by the satellites file's magnitude (files it did not write last),
// names in order among equals. A file that cannot be used is passed over with a warning;
// when 500 objects exist, the files not yet taken are left out with the warning "Too many
// near earth objects: limit of 500 reached, <n> element files left out" (when the object
// table is full, with its message in place of the first part).
void Add_Objects();

// What the start-up made of the element file of the object named Item.
enum class Standing : std::uint8_t {
  Not_Taken,  // not found by the start-up
  Added,      // a near-earth object
  No_Pass,    // no pass within a day
  Unusable,   // the file could not be used
  Left_Out,   // left out: too many near-earth objects
};
// Start-up only: the favorites reader asks it after Add_Objects.
Standing Standing_Of(const std::string& item);

// The object's direction at Ut from its track (linear between the points around Ut,
// extrapolated before the first); Space::Unknown_Direction without a track or after the
// track's last point.
Space::Direction Direction_Of(const Name::Id& item, Time::Ut ut);

// Renews a track whose pass is over (searching the object's next pass by its file name),
// then answers whether the track begins within the next 900 s. False without a track;
// a renewal that fails logs a warning and leaves the object without a track.
bool Is_Arriving(const Name::Id& item);

// The first and last times of the object's track; Time::Undefined without one.
Time::Period Tracking_Period_Of(const Name::Id& item);

// Forgets every track: the state of the program's start (tests).
void Reset_For_Tests();

}  // namespace Neo
