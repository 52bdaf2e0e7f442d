// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/line_reader.h"

#include "foundation/error.h"

namespace Line_Reader {

Outcome Get(std::istream& input, std::string& line, std::size_t maximum) {
  line.clear();
  std::streambuf* buffer = input.rdbuf();
  if (buffer == nullptr || !input.good()) return Outcome::End;
  bool is_too_long = false;
  bool has_any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      input.setstate(std::ios::eofbit);
      if (!has_any) return Outcome::End;
      break;
    }
    has_any = true;
    if (c == '\n') break;
    if (line.size() < maximum) {
      line.push_back(static_cast<char>(c));
    } else {
      is_too_long = true;
    }
  }
  return is_too_long ? Outcome::Too_Long : Outcome::Line;
}

bool Next(std::istream& input, std::string& line, std::size_t maximum, std::size_t& lines,
          const std::string& filename) {
  const Outcome outcome = Get(input, line, maximum);
  if (outcome == Outcome::End) return false;
  lines += 1;
  if (outcome == Outcome::Too_Long) Error::Raise_With("Line " + std::to_string(lines) + " too long in " + filename);
  return true;
}

}  // namespace Line_Reader
