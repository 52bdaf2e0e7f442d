// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// For tests, benchmarks and fuzz targets only: the mount drive's insides that motor.h
// keeps to itself. The program never includes this header; it drives the mount through
// motor.h alone.
//
// The seams let a test give the drive a stored state without a Telescope.bin, read the
// file's byte layout, place the planned profiles and the slice bounds by hand, and cut
// a slice without sending it to a controller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>

#include "mount/motor.h"

namespace Motor {

// ---- the stored mount state and its file --------------------------------------------

constexpr std::size_t Stored_Data_Size = 18;
using Stored_Image = std::array<std::uint8_t, Stored_Data_Size>;
// The file layout: parked flag, pier-side flag, the two positions as little-endian doubles.
Stored_Image Image_Of(const Stored_Data& item);
// No value when the bytes are not a stored state (a flag other than 0 or 1, a position
// that is not a finite number).
std::optional<Stored_Data> Stored_Data_Of(const Stored_Image& image);
// The record's form in the file (the persistent-record template reads and writes it).
void Write_Binary(std::ostream& stream, const Stored_Data& item);
void Read_Binary(std::istream& stream, Stored_Data& item);

// Replaces the stored state as if it had been read from the file (nullopt: nothing read).
void Set_Stored_Data(const std::optional<Stored_Data>& item);
// Replaces it as if the file had stood there but could not be read: the position unknown.
void Set_Stored_Data_Unknown();
Stored_Data Stored_State();

// ---- the planned profiles and the slice cycle ---------------------------------------

// The planned profiles of D1 and D2, from the end of the slice last sent to the arrival.
Profile& M1();
Profile& M2();
// The bounds of the slice Change_Time set for the next cut.
Time::Ut Slice_Begin();
Time::Ut Slice_End();
void Set_Slice(Time::Ut tb, Time::Ut te);
// Cuts the next slice off both profiles, as Update does, without sending it.
Update_Profile Next_Slice();

}  // namespace Motor
