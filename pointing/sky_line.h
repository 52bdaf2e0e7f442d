// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The local horizon: the altitude below which the landscape hides the sky, as a table
// of 4096 equally spaced azimuth steps read from <data folder>/Sky Line/Horizon.csv at
// start-up. Also writes horizon files: a whole new Horizon.csv point by point, and
// New_Horizon.csv, to which the user adds measured points one at a time.
//
// Horizon file: UTF-8 with a byte-order mark (a file without it is read as Latin-1),
// one point per line, "<azimuth>, <altitude>", each an angle text in degrees; azimuth
// from north through east; any order.
#pragma once

#include <cstddef>
#include <string>

#include "astronomy/angle.h"
#include "astronomy/earth.h"
#include "astronomy/space.h"
#include "astronomy/time.h"

namespace Sky_Line {

constexpr int Angle_Divisor = 4096;
inline constexpr Angle::Value Azimuth_Increment{1u << 20};

struct Element {
  Angle::Value Azimuth;
  Angle::Value Altitude;  // signed view: negative below the mathematical horizon
};

// The unit's start-up: fixes the folder and empties the table (0 degrees everywhere).
void Start();

// Reads Horizon.csv (writing the default horizon of 2 degrees all round when it is
// missing) and builds the table. Errors raise Error::Occurred ("cannot read <file>" for a
// file that cannot be read, or a folder or a FIFO in its place, which stays as it is;
// "Line <n> too long in <file>"; a bad line is quoted by Strings::Excerpt_Of); the table
// then keeps its previous contents.
void Read();

// Writing a new Horizon.csv: Create, Append once per point, Close, which writes it whole
// (File::Write_Whole): until then the old file stands as it was, or none. File errors
// propagate. Abandon drops the points appended since Create, writing nothing.
void Create();
void Append(const Earth::Direction& direction);
void Close();
void Abandon();

// Deletes New_Horizon.csv (a missing file is no error).
void Clear();
// Appends a known direction to New_Horizon.csv (created when missing), which is written
// whole with it (File::Append_Whole). A failure is logged; what the file holds already
// is never lost.
void Add(const Earth::Direction& direction);

// Something stands under the name of Horizon.csv (Read reads it, or says why it cannot;
// no horizon is generated over it).
bool Is_Defined();

// The direction lies above the horizon (strictly above the interpolated horizon and not
// below 0 degrees).
bool Is_Above(const Earth::Direction& direction);
// The same for an equatorial direction at local sidereal time Lmst; false when it is
// not known.
bool Is_Above(const Space::Direction& direction, Time::Value lmst);

std::string Actual_Filename();
std::string New_Filename();

// For tests: no horizon, no file names and no output file, as in a fresh process.
void Reset_For_Tests();

}  // namespace Sky_Line
