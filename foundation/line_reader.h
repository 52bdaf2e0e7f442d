// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Reading text files line by line, counting the lines, with a bound on the line length,
// so that a file without line ends (a picture under a text file's name, a damaged file)
// cannot make a reader hold the whole file in one line. Every text file the program
// reads is read this way:
//
//   Line_Reader::Lines lines(file, filename);
//   std::string line;
//   while (lines.Next(line)) ...          // an over-long line ends the reading
//
//   for (;;) {                            // a reader that decides itself
//     const Line_Reader::Outcome outcome = lines.Get(line);
//     if (outcome == Line_Reader::Outcome::End) break;
//     if (outcome == Line_Reader::Outcome::Too_Long) Trace.Error(lines.Too_Long_Text());
//     ...
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace Line_Reader {

// The longest line read: 4,096 characters. No line of the files the program reads comes
// near it (the widest, those of an ephemeris table, have a few hundred characters); a
// longer one is no text of the kind expected. Settings files that Qt writes have a bound
// of their own (Configuration::Maximum_Line_Length).
inline constexpr std::size_t Maximum_Length = 4096;

enum class Outcome : std::uint8_t {
  Line = 0,      // Line holds the next line, without its line feed
  Too_Long = 1,  // the line has more than the bound's characters; Line holds the first ones
  End = 2,       // no line is left
};

// The lines of one file.
class Lines {
 public:
  // Input holds the content of the file Filename, which the messages name.
  Lines(std::istream& input, std::string filename, std::size_t maximum = Maximum_Length);

  // The next line of Input (a last line without line feed counts), without its line
  // feed; a carriage return before the line feed belongs to the line. A line longer than
  // the bound is read to its end and reported as Too_Long.
  Outcome Get(std::string& line);

  // The next line: false at the end. A line longer than the bound raises
  // (Error::Raise_With) Too_Long_Text.
  bool Next(std::string& line);

  // The lines read so far, an over-long one included: the number of the last.
  std::size_t Count() const { return count_; }

  // "Line <n> too long in <Filename>", n the number of the last line read.
  std::string Too_Long_Text() const;

 private:
  std::istream& input_;
  std::string filename_;
  std::size_t maximum_;
  std::size_t count_ = 0;
};

}  // namespace Line_Reader
