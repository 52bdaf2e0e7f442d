// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The one object table the program uses: the built-in objects 1 .. Catalog::Last_Index()
// followed by 1,000 extension slots that start-up fills with objects of the favorites
// file, near-earth objects and satellites. It maps (catalog, number) to an object,
// enumerates the numbers of a catalog, and gives an object's apparent place at any time.
//
// The apparent-place matrix (precession and nutation) and the aberration vector are
// computed once, by Start, for the moment the program starts, and used unchanged for
// the whole run. Start and the extension functions run on the main thread before any
// other thread starts; afterwards everything here is read-only and needs no lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "astronomy/astro.h"
#include "astronomy/space.h"
#include "astronomy/time.h"
#include "foundation/exceptions.h"
#include "pointing/name_types.h"
#include "sky/catalog.h"
#include "sky/catalog_data/catalog_base.h"

namespace Data {

using Object_Type = Catalog::Object_Type;
using Object = Catalog::Object;
inline constexpr Object Undefined = Catalog::Undefined;

// The catalog a target number belongs to: Data::Kind and Data::Kinds (pointing/name_types.h).

inline constexpr Object Number_Of_Extension_Objects = 1000;
inline constexpr Object First_Extension = Catalog::Base::Last_Index + 1;
inline constexpr Object Last_Extension_Slot = First_Extension + Number_Of_Extension_Objects - 1;

// Degrees per (milliarcsecond per year times second): 1 / (3,600,000 x 31,557,600).
inline constexpr double Delta_Factor = 8.802246615008043e-15;

QV_DECLARE_EXCEPTION(End_Of_List, "Data.End_Of_List");
QV_DECLARE_EXCEPTION(Internal_Error, "Data.Internal_Error");

// The unit's start-up: empties the extension table and computes the apparent-place
// matrix and aberration vector for the present moment (Time::Tut). Every other function
// runs it first when it has not run yet; calling it again starts afresh.
void Start();

// The start time (Julian centuries since J2000.0), the precession-nutation matrix from
// J2000.0 to it, and the Earth's velocity in units of the speed of light at it.
Astro::Real T();
const Astro::Real33& Pn_Mat();
const Astro::Vector& Ve();

// The last used extension index (Catalog::Last_Index() while none is used) and the run
// of near-earth objects (The_First_Neo = 1 and The_Last_Neo = 0 while there is none).
Object The_Last_Extension();
Object The_First_Neo();
Object The_Last_Neo();

// The record of an object: built-in, or an extension slot (the default record while the
// slot is not filled). Id beyond the last extension slot raises Constraint_Error.
const Catalog::Information& Table_Of(Object id);

Astro::Real Ra_J2000_Of(Object id);    // degrees
Astro::Real Dec_J2000_Of(Object id);   // degrees
Astro::Real Ra_Motion_Of(Object id);   // mas/yr
Astro::Real Dec_Motion_Of(Object id);  // mas/yr
std::string Name_Of(Object id);
std::string Descriptor_Of(Object id);
float Magnitude_Of(Object id);
Object_Type Type_Of(Object id);

// The object of a catalog number: the index table's entry (0 where the number has
// none; a number outside the table raises Constraint_Error); for Neo the NEO number's
// object, unchecked. Favorites raise Internal_Error.
Object Object_Of(std::uint32_t item, Kind the_kind);

// The next number above Item that has an object; End_Of_List when there is none, for
// Favorites, and for every other failure.
std::uint32_t Next_Of(std::uint32_t item, Kind the_kind);

// The value of the text before its first "." (or of the whole text): "113.0" gives 113,
// " 42 " gives 42. Anything but a non-negative decimal integer raises Constraint_Error.
std::uint32_t Value_Of(std::string_view item);

// The apparent equatorial direction of date at Ut: the J2000 place moved by the proper
// motion (the right-ascension motion added as it is, without division by cos(dec)),
// then Apparent.
Space::Direction Direction_Of(Object id, Time::Ut ut);

// A J2000 place in degrees made the apparent place with the start-up matrix and
// aberration vector.
void Apparent(Astro::Real& ra, Astro::Real& dec);

// Appends an extension object and returns it. A known direction is stored as unsigned
// degrees (a declination of -30 degrees as 330). A full table raises Error::Occurred
// with "Too many Objects declared - <name> not stored".
Object New_Object_For(std::string_view name, std::string_view description, Object_Type the_type,
                      const Space::Direction& direction);

// Appends a near-earth object (direction unknown) and returns its NEO number (from 1).
std::uint32_t New_Neo_Object_For(std::string_view name, std::string_view description, Object_Type the_type);

// The near-earth object of exactly this name (byte for byte); none raises Internal_Error.
Object Neo_Object_Of(std::string_view name);

// The NEO number of a near-earth object: Id - The_First_Neo + 1.
std::uint32_t Neo_Index_Of(Object id);

// For tests: not started, no extension objects, as in a fresh process.
void Reset_For_Tests();

}  // namespace Data
