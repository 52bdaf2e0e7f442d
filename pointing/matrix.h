// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The correction grid: for each pier side, 512 x 512 pointing corrections over the
// whole sphere of horizontal directions, built from alignment points and kept between
// runs in <data folder>/Data/Matrix.bin. Every computed position passes through
// Correct, which adds the offset interpolated in the grid of the current pier side.
//
// The grid in use is immutable: a new grid is built aside and swapped in whole under a
// short lock, so Correct sees either the old or the new grid and never waits for a build.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "astronomy/angle.h"
#include "astronomy/earth.h"
#include "foundation/persistent.h"

namespace Matrix {

constexpr int Minimum_Data_Lists_Length = 5;
constexpr int Angle_Index_Bits = 9;
constexpr int Index_Count = 512;
constexpr std::uint32_t Angle_Increment = 1u << 23;
constexpr std::uint32_t Angle_Mask = 0xFF80'0000u;

using Angle_Index = std::uint16_t;  // 0 .. 511

// One correction: what must be added to a computed altitude and azimuth (raw units).
struct Offsets {
  std::int32_t Alt = 0;
  std::int32_t Az = 0;
  friend bool operator==(const Offsets&, const Offsets&) = default;
};

// One alignment point: the nominal direction (azimuth from north) and its offset.
struct Data {
  std::uint32_t Alt = 0;
  std::uint32_t Az = 0;
  Offsets Offset;
  friend bool operator==(const Data&, const Data&) = default;
};

using List = std::vector<Data>;

// The points of both pier sides, indexed by Is_Inverse.
struct Data_Lists {
  std::array<List, 2> sides;
  List& operator[](bool is_inverse) { return sides[is_inverse ? 1 : 0]; }
  const List& operator[](bool is_inverse) const { return sides[is_inverse ? 1 : 0]; }
};

// One grid row: a fixed altitude and 512 azimuths.
struct Az_Data {
  std::array<Offsets, Index_Count> cells{};
  friend bool operator==(const Az_Data&, const Az_Data&) = default;
};

// The stored rows: 512 rows of the normal side, then 512 of the inverse side.
using Corrections = std::vector<Az_Data>;
constexpr std::size_t Complete_Row_Count = 2 * Index_Count;

// The unit's start-up: reads <data folder>/Data/Matrix.bin (a missing file gives no
// rows; an unreadable one is deleted) and makes its grid available when it is a
// complete, usable one. Finish, the closing code, writes the stored rows back (Keep:
// leaves Matrix.bin as it was found).
void Start();
void Finish(Persistent_Storage::Ending ending = Persistent_Storage::Ending::Write);

// Adds the grid offset of the pier side Is_Inverse to Alt and Az; Az counts from the
// south. Without a grid both stay unchanged.
void Correct(Angle::Value& alt, Angle::Value& az, bool is_inverse);

// The offset last added by Correct; Earth::Zero_Direction when none.
Earth::Direction Actual_Offset();

bool Is_Available();

// Discards the grid and the stored rows.
void Clear();

void Clear(Data_Lists& the_information);
bool Is_Empty(const Data_Lists& the_information);
// Some points, and every pier side that has points has at least five.
bool Is_Ready(const Data_Lists& the_information);

// Rebuilds the stored rows and the grid from the points of both sides (each list of
// two or more points is left sorted by altitude). A side of one to four points raises
// Error::Occurred ("Alignment - less then 5 data records"); the previous grid and
// stored rows then stay as they were, as they do when the new grid could not be
// interpolated (logged).
void Calculate(Data_Lists& the_information);

// The stored rows (a copy).
Corrections Stored_Rows();

// The binary form of a cell and a row (little-endian, altitude offset first).
void Write_Binary(std::ostream& stream, const Offsets& item);
void Read_Binary(std::istream& stream, Offsets& item);
void Write_Binary(std::ostream& stream, const Az_Data& item);
void Read_Binary(std::istream& stream, Az_Data& item);

// True when Correct can interpolate every cell of Rows without leaving the signed
// 32-bit range (every diagonal neighbour differs by less than 2**31).
bool Is_Usable(const Corrections& rows);

// For tests: no grid, no stored rows and no started unit, as in a fresh process;
// Matrix.bin is neither read nor written.
void Reset_For_Tests();

}  // namespace Matrix
