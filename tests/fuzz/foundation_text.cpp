// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The code-page-437 translation and the position-taking text operations: every
// character maps, what maps back is the character it came from, and a position outside
// the text is a Constraint_Error, never a fault; a search finds what it reports.
//
// Input: bytes 0 .. 1 a position (little-endian), byte 2 a length, byte 3 the pattern
// length, then the pattern and the text.

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void Check_Code_Pages(std::string_view text) {
  const std::string ecp = Text::Ecp_Of(text);
  const std::string ansi = Text::Ansi_Of(text);
  Fuzz::Check(ecp.size() == text.size() && ansi.size() == text.size());
  const std::string back = Text::Ansi_Of(ecp);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ecp[i] != Text::No_Map) Fuzz::Check(back[i] == text[i]);
    if (static_cast<unsigned char>(text[i]) < 0x80) Fuzz::Check(ecp[i] == text[i] && ansi[i] == text[i]);
  }
}

template <typename Operation>
void Within_Range(Operation operation) {
  try {
    operation();
  } catch (const Constraint_Error&) {
  }
}

void Check_Positions(std::string_view text, std::string_view pattern, std::size_t position, std::size_t length) {
  Within_Range([&] {
    const std::string part = Text::String_Of(text, position, length);
    Fuzz::Check(part.size() == length && (length == 0 || text.substr(position - 1, length) == part));
  });
  for (const auto direction : {Text::Direction::Forward, Text::Direction::Backward}) {
    Within_Range([&] {
      const std::size_t at = Text::Location_Of(pattern, text, position, direction);
      if (at == Text::Not_Found) return;
      Fuzz::Check(at >= 1 && text.substr(at - 1, pattern.size()) == pattern);
      if (position == Text::Start_Of_Search) return;
      Fuzz::Check(direction == Text::Direction::Forward ? at >= position : at - 1 + pattern.size() <= position);
    });
  }
  Within_Range([&] {
    const std::size_t at = Text::Location_After_All(pattern.empty() ? ' ' : pattern[0], text, position);
    Fuzz::Check(at >= position && at <= text.size());
  });
  std::string changed(text);
  Within_Range([&] { Text::Insert_In(changed, position, pattern); });
  Within_Range([&] { Text::Replace_In(changed, position, pattern); });
  Within_Range([&] { Text::Replace_Slice_In(changed, position, position + length, pattern); });
  Within_Range([&] { Text::Delete_From(changed, position); });
  Within_Range([&] { Text::Make_Uppercase(changed, position); });
  Text::Truncate(changed, length);
  Fuzz::Check(changed.size() <= length);
  Fuzz::Check(Text::Is_Equal(Text::Lowercase_Of(text), Text::Uppercase_Of(text), false));
  const std::string trimmed = Text::Trimmed(text);
  Fuzz::Check(trimmed.empty() || (trimmed.front() != ' ' && trimmed.back() != ' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t position = data[0] | (std::size_t{data[1]} << 8);
  const std::size_t length = data[2];
  const std::size_t pattern_length = std::min<std::size_t>(data[3], size - 4);
  const std::string_view pattern = Fuzz::Text_Of(data + 4, pattern_length);
  const std::string_view text = Fuzz::Text_Of(data + 4 + pattern_length, size - 4 - pattern_length);
  Check_Code_Pages(text);
  Check_Positions(text, pattern, position, length);
  return 0;
}
