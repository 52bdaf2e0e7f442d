// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The element files of the satellites: at every start the folder "Neo" in the data
// folder is emptied and filled again from the planetarium's satellites file, one file
// "<name>.neo" with the two element lines for every satellite that the planetarium
// shows, that is not fainter than the magnitude limit of the parameter file, whose name
// no other satellite has, and whose orbit is near the earth.
//
// The satellites file is JSON; a small reader of its own reads it line by line in
// pieces of 256 characters and keeps only what it needs: the members "name", "tle1",
// "tle2", "stdMag" and "visible" of the members of the top-level member "satellites".
// A satellite's members count only when they come before its "visible" member.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <unordered_map>

#include "foundation/exceptions.h"
#include "pointing/stellarium.h"
#include "sky/norad.h"

namespace Satellite {

inline constexpr const char* Extension = "neo";

// The element folder: "Neo" in the data folder.
std::string Directory();

// The element file of a satellite name: "<element folder>/<name>.neo". A name that is
// empty or would not be a file name of its own in the folder (a '/', a NUL, too long)
// raises File::Name_Error, so no name reaches outside the folder.
std::string Filename_Of(const std::string& name);

// The failures that end the reading of a satellites file.
QV_DECLARE_EXCEPTION(End_Of_File, "Satellite.End_Of_File");
QV_DECLARE_EXCEPTION(Incorrect_Hex_Digit, "Satellite.Incorrect_Hex_Digit");
QV_DECLARE_EXCEPTION(Incorrect_String, "Satellite.Incorrect_String");
QV_DECLARE_EXCEPTION(Incorrect_Token, "Satellite.Incorrect_Token");
QV_DECLARE_EXCEPTION(Syntax_Error, "Satellite.Syntax_Error");
// A "tle1" or "tle2" that is not 69 characters long.
QV_DECLARE_EXCEPTION(Incorrect_Elements, "Satellite.Incorrect_Elements");
// More text than a satellites file of the planetarium ever has, or values nested deeper.
QV_DECLARE_EXCEPTION(Too_Large, "Satellite.Too_Large");

inline constexpr std::uint64_t Maximum_File_Size = 64 * 1024 * 1024;  // characters
inline constexpr int Maximum_Depth = 64;                              // nested objects and arrays
inline constexpr std::size_t Piece_Length = 256;

// A satellite marked visible, with its own name (cut at the first '(', the characters
// * / : < > ? \ | made '-', trimmed), its magnitude (30.0 without "stdMag") and its
// element lines.
struct Visible {
  std::string Name;
  Stellarium::Magnitude Magnitude{Stellarium::Magnitude::Last};
  Norad::Two_Line Data{};
};
using Visible_Handler = std::function<void(const Visible&)>;

// Reads a satellites file's text and calls Handler for each satellite whose "visible"
// member is true and that has a name and both element lines of its own (one without
// them is passed over). Raises the failures above; Too_Large after Maximum_Size
// characters.
void Parse(std::istream& input, const Visible_Handler& handler, std::uint64_t maximum_size = Maximum_File_Size);

// The magnitudes of the satellites whose element files a reading left in the folder, by
// name.
using Magnitudes = std::unordered_map<std::string, Stellarium::Magnitude>;

// Empties the element folder and writes it again from the satellites file (nothing is
// written when the name is empty), and answers the magnitudes of the files written.
// Never fails: a failure that ends the reading logs "<T> Satellite" with its description,
// and the files written before it stay. When the data folder is the working folder,
// nothing is deleted or written.
Magnitudes Read_Satellites(const std::string& satellites_filename);

// Read_Satellites with the planetarium's satellites file; the start-up calls it once.
Magnitudes Read_Stellarium_Data();

}  // namespace Satellite
