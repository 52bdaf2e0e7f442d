// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/line_reader.h"

#include "foundation/error.h"

namespace Line_Reader {

Lines::Lines(std::istream& input, std::string filename, std::size_t maximum)
    : input_(input), filename_(std::move(filename)), maximum_(maximum) {}

Outcome Lines::Get(std::string& line) {
  line.clear();
  std::streambuf* buffer = input_.rdbuf();
  if (buffer == nullptr || !input_.good()) return Outcome::End;
  bool is_too_long = false;
  bool has_any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      // Reading straight from the buffer leaves the stream's state untouched, so the end is
      // recorded here; after an unterminated last line, the next call stops at the good() test.
      input_.setstate(std::ios::eofbit);
      if (!has_any) return Outcome::End;
      break;
    }
    // Set before the line feed test, so an empty line still counts as a line.
    has_any = true;
    if (c == '\n') break;
    // With a bound of 3, "abcde" leaves "abc" and the rest is consumed unstored.
    if (line.size() < maximum_) {
      line.push_back(static_cast<char>(c));
    } else {
      is_too_long = true;
    }
  }
  count_ += 1;
  return is_too_long ? Outcome::Too_Long : Outcome::Line;
}

bool Lines::Next(std::string& line) {
  const Outcome outcome = Get(line);
  if (outcome == Outcome::End) return false;
  // Get has already counted this line, so the message carries its number.
  if (outcome == Outcome::Too_Long) Error::Raise_With(Too_Long_Text());
  return true;
}

std::string Lines::Too_Long_Text() const { return "Line " + std::to_string(count_) + " too long in " + filename_; }

}  // namespace Line_Reader
