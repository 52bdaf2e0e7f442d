// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What the alignment procedures collect and compute, held in one guarded object, and
// offered to the telescope and the user interface:
// - the one-star offset (the user's hand offset, fed in continuously);
// - the three-star alignment of the polar axis (pole offsets, rotations, system error,
//   right-ascension and declination corrections);
// - the points of the correction grid of both pier sides, turned into the grid or
//   appended to <data folder>/AlignmentData/New_Data.txt.
// At start-up Read builds the grid from AlignmentData/Data.txt when Matrix.bin gave none.
#pragma once

#include <cstddef>
#include <string>

#include "astronomy/angle.h"
#include "astronomy/earth.h"
#include "astronomy/space.h"
#include "foundation/exceptions.h"
#include "pointing/device.h"

namespace Alignment {

// D1: the right-ascension (hour-angle axis) correction, D2: the declination correction,
// in degrees.
using Offsets = Device::Per_Drive<double>;
inline const Offsets Zero_Offset{};

// The three-star evaluation found no solution.
QV_DECLARE_EXCEPTION(Failure, "Alignment.Failure");

// The unit's start-up: fixes the file names and empties the guarded state.
void Start();

// The telescope's present direction and the user's hand offset (each report).
void Set(const Earth::Direction& direction, const Earth::Direction& offset);
// Whether the user has corrected the position by hand: the stored offset is known and not
// zero, on either pier side. The answer is kept for Is_One_Star.
bool Has_One_Star_Offsets();
// The last answer of Has_One_Star_Offsets (false again once a star of the three-star
// alignment is taken).
bool Is_One_Star();

// Appends the current point to New_Data.txt (created with its folder when missing).
void Store();
// Appends the current point to the list of its pier side.
void Add();
// Builds the correction grid from the points of both sides.
void Apply();

void Add_First();
void Add_Second();
// Records the third star and evaluates the three stars; Failure when there is no
// solution (the values of the first two stars stay).
void Add_Third();

Earth::Direction Pole_Offsets();
Space::Direction Rotations();
Angle::Value System_Error();
Space::Direction Corrections();
// The pending corrections; clears all corrections.
Offsets Synchronized_Offsets();

bool Has_Correction();
bool Has_Correction_Data();
int Number_Of_Aligned_Stars();
void Clear_Corrections();

// Builds the grid from Data.txt unless Matrix.bin gave one. A bad line raises
// Error::Occurred (quoted by Strings::Excerpt_Of), and so does a line longer than
// Line_Reader::Maximum_Length ("Line <n> too long in <file>") and a file that cannot be read,
// or a folder or a FIFO in its place ("cannot read <file>"); a missing file is logged.
void Read();

// The value rounded to a multiple of 2**-24, eight decimals, a blank before a value
// that is not negative (" 1.50000000", "-0.25000000"); outside -360 .. 360 a range error.
std::string Image_Of(double the_value);

// The alignment files.
std::string Alignment_Filename();
std::string New_Alignment_Filename();

// For tests: the state of a process that never used the unit (no file is touched).
void Reset_For_Tests();

}  // namespace Alignment
