// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The favorites file "<data folder>/Favorites.txt", the user's own target list: one
// target per line, parts separated by "|", in any of the six languages:
//
//   Mars                                    a planet, the sun or the moon (lexicon words)
//   HIP 95947  | Albireo                    a catalog object by its number, shown as "Albireo"
//   M31 | Andromeda galaxy                  Messier and Caldwell entries keep their numbers
//   LM Road sign | 259° 49' 13" | 2° 56' 15"    a landmark: azimuth and altitude
//   Nova | new star | 5h30m00s | +22°00'    a new object: descriptor, right ascension, declination
//   Ceres                                   a small body (Ceres.sssb) or satellite (Neo/Ceres.neo)
//
// The file is read once at start-up, after the near-earth objects exist; a missing file
// is first written with 85 default lines in the current language (UTF-8 with a
// byte-order mark). A file without the mark is read as Latin-1 unless a line already
// reads as UTF-8.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "sky/name.h"

namespace Name {

// Reads the favorites file (writing the default file first when it is missing) into the
// favorites list (Set_Favorites). Every error raises Error::Occurred with its message
// for the user ("cannot read <file>" for a file that cannot be read, or a folder or a
// FIFO in its place, which stays as it is); the entries stored before it stay in the list.
void Read_Favorites();

}  // namespace Name

namespace Favorites {

inline constexpr std::size_t Maximum_Lines = 100'000;

// "<data folder>/Favorites.txt".
std::string Filename();

// The default file, in the current language, byte-order mark included.
std::string Default_Text();

// The first parts of the lines that name a target (neither a landmark nor a new object),
// in file order, as Read_Favorites reads them; none when the file cannot be read. The
// start-up of the near-earth objects, which comes before Read_Favorites, reads them
// ahead to take the satellites the user names first.
std::vector<std::string> Target_Names();

// Makes a new entry that outlives the reading (Name::New_Element for the program).
using Element_Maker = std::function<Name::Element_Access(bool is_landmark)>;

// Reads the lines of Input (the file's name only for the messages) and links every
// entry it stores into the list that starts at First, in the list's order. Raises
// Error::Occurred as Read_Favorites does; First then holds the entries stored before.
void Read(std::istream& input, const std::string& filename, Name::Element_Access& first,
          const Element_Maker& new_element = Name::New_Element);

}  // namespace Favorites
