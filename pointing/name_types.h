// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The value types of a target identifier (units Data and Name of the catalogs): the
// catalog a target number belongs to and the identifier itself. They live here, below
// the mount drive, because the telescope thread keeps the identifier of the target it
// follows and hands it back to the target's position function. A favorites entry is only
// named here; the catalogs define it. No behaviour.
#pragma once

#include <array>
#include <cstdint>

namespace Data {

// The catalog a target number belongs to.
enum class Kind : std::uint8_t {
  Favorites = 0,
  Caldwell = 1,
  Hip = 2,
  Hr = 3,
  Messier = 4,
  Neo = 5,
  Ngc = 6,
  Ocl = 7,
  Quasars = 8,
};

inline constexpr std::array<Kind, 9> Kinds{Kind::Favorites, Kind::Caldwell, Kind::Hip, Kind::Hr,     Kind::Messier,
                                           Kind::Neo,       Kind::Ngc,      Kind::Ocl, Kind::Quasars};

}  // namespace Data

namespace Name {

// One entry of the favorites file (defined with the catalogs).
struct Element_Data;
using Element_Access = Element_Data*;

// The identifier of a target, passed by copy. Element is used for Favorites,
// Element_Number (the catalog number; for Neo the NEO number from 1) for the others.
struct Id {
  Data::Kind Data_Id = Data::Kind::Favorites;
  bool Was_Visible = false;  // visibility when the main window's list was last updated
  bool Is_Visible = false;   // visibility found by the last visibility pass
  Element_Access Element = nullptr;
  std::uint32_t Element_Number = 0;
};

// The empty identifier: a favorites id without entry (the moon, a direction from a client).
inline constexpr Id No_Id{};

}  // namespace Name
