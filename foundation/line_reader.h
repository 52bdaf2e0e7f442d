// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Reading text files from outside line by line with a bound on the line length, so that
// a file without line ends cannot make a reader hold the whole file in one line:
//
//   std::string line;
//   while (Line_Reader::Get(file, line, 1024) == Line_Reader::Outcome::Line) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace Line_Reader {

enum class Outcome : std::uint8_t {
  Line = 0,      // Line holds the next line, without its line feed
  Too_Long = 1,  // the line has more than Maximum characters; Line holds the first Maximum
  End = 2,       // no line is left
};

// The next line of Input (a last line without line feed counts); a line longer than
// Maximum characters is read to its end and reported as Too_Long. A carriage return
// before the line feed belongs to the line.
Outcome Get(std::istream& input, std::string& line, std::size_t maximum);

// The next line of a file that has no room for an over-long line: false at the end. Lines
// counts the lines read; a line longer than Maximum characters raises (Error::Raise_With)
// "Line <n> too long in <Filename>".
bool Next(std::istream& input, std::string& line, std::size_t maximum, std::size_t& lines, const std::string& filename);

}  // namespace Line_Reader
