// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// How high the ground reaches in a panorama picture: the planetarium's landscape
// picture shows the ground opaque and the sky transparent, its middle row being the
// horizon. For every pixel column Limits_Of gives the number of rows by which the
// unbroken opaque run that reaches down to the middle rises above it (0 when the pixel
// just above the middle is transparent). A pixel is opaque from alpha 245 on.
//
// Only PNG pictures of 8-bit red, green, blue and alpha, not interlaced, are read, row
// by row (libpng), keeping one row and one limit per column; a picture of more than
// Pixel_Limit pixels is refused. For an odd height the middle row counts to the ground,
// so that the rows above the middle, and so the altitudes, end at 90 degrees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

namespace Alpha {

using Column = std::uint32_t;
using Row = std::uint32_t;
using Limits = std::vector<Row>;  // indexed by Column

// A limit not (yet) known.
inline constexpr Row Undefined = 0x7FFF'FFFF;

inline constexpr std::uint32_t Width_Limit = 65536;
inline constexpr std::uint32_t Height_Limit = 65536;
inline constexpr std::uint64_t Pixel_Limit = std::uint64_t{1} << 28;

QV_DECLARE_EXCEPTION(File_Not_Found, "Alpha.File_Not_Found");
QV_DECLARE_EXCEPTION(Unknown_File, "Alpha.Unknown_File");

// The limits of the picture Filename, one per column: File_Not_Found when it cannot be
// opened, Unknown_File when it is no PNG of the kind above, too large, or cannot be
// decoded (the exception's message says why).
Limits Limits_Of(const std::string& filename);

// The number of rows above the middle of the last picture read, minus 1.
Row Last_Row();

// For tests: no picture read.
void Reset_For_Tests();

}  // namespace Alpha
