// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Small solar-system bodies (comets, asteroids): targets whose path the user supplies as
// an ephemeris table "<data folder>/<name>.sssb" of the JPL Horizons service (between
// "$$SOE" and "$$EOE": UT, Julian date, two flags, J2000 right ascension and declination
// in degrees, each line ended by a comma). The favorites reader loads a table when an
// entry names a body (Exists); the position function interpolates it and makes the
// place apparent.
//
// The bodies are loaded during start-up, before any thread runs, and only read
// afterwards, so the position function needs no lock.
#pragma once

#include <string>

#include "astronomy/space.h"
#include "astronomy/time.h"
#include "foundation/definite_doubly_linked_lists.h"
#include "sky/name.h"

namespace Sssb {

// One point of a table: J2000 right ascension and declination in degrees at Ut.
struct Place {
  Time::Ut Ut{};
  double Ra = 0.0;
  double Dec = 0.0;

  friend bool operator==(const Place&, const Place&) = default;
};

using List = Definite_Doubly_Linked_Lists<Place>;

struct Object {
  std::string Id;  // the body's name: the name of its file
  List::Item Ephemeris;

  friend bool operator==(const Object&, const Object&) = default;
};

inline constexpr const char* Extension = "sssb";
// A line of a table has at most this many characters once trimmed; a longer one makes
// the file unusable ("Incorrect line ending in <file>").
inline constexpr std::size_t Maximum_Line_Length = 1024;
inline constexpr std::size_t Maximum_Lines = 1'000'000;

// Whether the table of the body named Target exists; when it does, it is loaded (the
// last point before now and every point from now on up to the end of the data part or
// the first gap marker) and True is the answer, also when no point is usable. A name
// that cannot be a file name of the data folder answers False. A table that cannot be
// read raises Error::Occurred: "cannot read <file>" for anything in its place that cannot
// be read (a folder, no read permission, a FIFO, which is never opened), "Incorrect line
// ending in <file>" for a line longer than
// 1,024 characters, "Incorrect Data in <file>" for any other failure (also for a table
// of more than a million lines).
bool Exists(const std::string& target);

// The body's apparent place of date at Ut: linear between the points around Ut, the
// first point's place before it; Space::Unknown_Direction at or after the last point,
// and when no body of that name is loaded. A favorites entry names its body by the name
// of its file (the entry's Source_Name), any other target by its display text.
Space::Direction Direction_Of(const Name::Id& item, Time::Ut ut);

// Forgets every body loaded: the state of the program's start (tests).
void Reset_For_Tests();

}  // namespace Sssb
