// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/catalog.h"

#include <string>

#include "foundation/exceptions.h"
#include "sky/catalog_data/catalog_base.h"
#include "sky/catalog_data/catalog_caldwell.h"
#include "sky/catalog_data/catalog_hip.h"
#include "sky/catalog_data/catalog_hr.h"
#include "sky/catalog_data/catalog_messier.h"
#include "sky/catalog_data/catalog_ngc.h"
#include "sky/catalog_data/catalog_ocl.h"
#include "sky/catalog_data/catalog_quasars.h"

namespace Catalog {

namespace {

// Translates catalogue numbers into object ids and ids into their entries in the base table. The
// public functions for the separate catalogues go through Lookup, which indexes the id table
// directly by number: the tables have Last + 1 entries, and those below First are refused like
// those above Last. A number out of range raises Constraint_Error with the catalogue's name in its
// text.
template <std::uint32_t First, std::uint32_t Last>
Object Lookup(const Object (&ids)[Last + 1], std::uint32_t number, const char* catalog) {
  if (number < First || number > Last) {
    throw Constraint_Error(std::string(catalog) + " number " + std::to_string(number) + " out of range");
  }
  return ids[number];
}

}  // namespace

// Returns a reference into the base table, not a copy. Last_Index itself is a valid id.
const Information& Table_Of(Object id) {
  if (id > Base::Last_Index) {
    throw Constraint_Error("object " + std::to_string(id) + " out of range");
  }
  return Base::Table[id];
}

Object Caldwell_Id(std::uint32_t number) {
  // The bounds must be spelled out because First cannot be deduced from the arguments. A table
  // whose length is not Last + 1 does not compile.
  return Lookup<Caldwell::First, Caldwell::Last>(Caldwell::Id, number, "Caldwell");
}

Object Hip_Id(std::uint32_t number) { return Lookup<Hip::First, Hip::Last>(Hip::Id, number, "HIP"); }

Object Hr_Id(std::uint32_t number) { return Lookup<Hr::First, Hr::Last>(Hr::Id, number, "HR"); }

Object Messier_Id(std::uint32_t number) {
  return Lookup<Messier::First, Messier::Last>(Messier::Id, number, "Messier");
}

Object Ngc_Id(std::uint32_t number) { return Lookup<Ngc::First, Ngc::Last>(Ngc::Id, number, "NGC"); }

Object Ocl_Id(std::uint32_t number) { return Lookup<Ocl::First, Ocl::Last>(Ocl::Id, number, "OCL"); }

Object Quasars_Id(std::uint32_t number) { return Lookup<Quasars::First, Quasars::Last>(Quasars::Id, number, "3C"); }

// The highest id Table_Of accepts, so a loop over the objects must include it.
Object Last_Index() { return Base::Last_Index; }

}  // namespace Catalog
