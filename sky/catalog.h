// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The built-in sky: the record of one object and the lookups of the compiled-in
// catalogs. The constant tables themselves are the data-only units Catalog::Base
// (the object table) and Catalog::Caldwell, Hip, Hr, Messier, Ngc, Ocl, Quasars (one
// index table each, from catalog number to object), generated into sky/catalog_data/
// by tools/catalog/generate.py. Only Data uses this unit; everyone else goes through Data.
#pragma once

#include <cstdint>

namespace Catalog {

enum class Object_Type : std::uint8_t {
  Landmark = 0,
  Star = 1,     // a single or variable star
  Double = 2,   // double and multiple stars
  Stars = 3,    // open clusters and clusters of stars
  Cluster = 4,  // globular clusters (and stars inside them)
  Galaxy = 5,
  Nebula = 6,
  Quasar = 7,
  Satellite = 8,
  Unknown = 9,
};

// Fixed-point values, stored as integers in these units.
using Degrees = std::int64_t;    // 1e-8 degree
using Motion = std::int32_t;     // 0.01 milliarcsecond per Julian year
using Magnitude = std::int32_t;  // 0.001 magnitude

inline constexpr Degrees Degrees_Limit = 999'999'999'999;  // 9999.99999999 degrees
inline constexpr Motion Motion_Limit = 9'999'999;          // 99999.99 mas/yr
inline constexpr Magnitude Magnitude_Limit = 99'999;       // 99.999

// One sky object. Name and Descriptor point to constant texts (never null).
struct Information {
  const char* Name;        // proper name, "" for most objects
  const char* Descriptor;  // object class in words ("Globular Cluster")
  Degrees Ra_J2000;
  Degrees Dec_J2000;
  Motion Ra_Motion;
  Motion Dec_Motion;
  Magnitude Vmag;
  Object_Type Kind;
};

inline constexpr Information Default_Information{"", "", 0, 0, 0, 0, 0, Object_Type::Unknown};

// Index into the object table, 0 .. 2**31-1; 0 means no object.
using Object = std::uint32_t;
inline constexpr Object Undefined = 0;
inline constexpr Object Object_Limit = 0x7FFF'FFFF;

// The record of a built-in object; Id above Last_Index() raises Constraint_Error.
const Information& Table_Of(Object id);

// The index tables: the object of a catalog number (0 when the number has none). A
// number outside the table's range (including 0) raises Constraint_Error.
Object Caldwell_Id(std::uint32_t number);
Object Hip_Id(std::uint32_t number);
Object Hr_Id(std::uint32_t number);
Object Messier_Id(std::uint32_t number);
Object Ngc_Id(std::uint32_t number);
Object Ocl_Id(std::uint32_t number);
Object Quasars_Id(std::uint32_t number);

// The index of the last built-in object.
Object Last_Index();

}  // namespace Catalog
