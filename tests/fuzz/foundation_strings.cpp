// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The tokenizer and the text helpers that every reader of a text file runs first, with
// the UTF-8 / Latin-1 conversions: no input faults them, and their results keep what
// the header promises (the pieces put together give the text back, trimmed texts have
// no blank ends, Latin-1 survives the way through UTF-8).
//
// Input: byte 0 is the separator, byte 1 (mod 4) the number of symbol characters that
// follow it, the rest the text.

#include <cstdint>
#include <string>

#include "foundation/strings.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool Is_Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

void Check_Tokenizer(std::string_view text, char separator, std::string_view symbols) {
  const Strings::Item list = Strings::Item_Of(text, separator, symbols);
  std::string joined, without_separators;
  std::uint64_t expected_count = 1;
  for (const char c : text) {
    if (c == separator) {
      ++expected_count;
    } else {
      without_separators += c;
      if (Strings::Found(c, symbols)) expected_count += 2;
    }
  }
  Fuzz::Check(list.Count() == expected_count);
  for (const std::string& part : list) joined += part;
  Fuzz::Check(joined == without_separators);
  if (symbols.empty()) Fuzz::Check(Strings::Data_Of(list, std::string_view(&separator, 1)) == text);

  const Strings::Item purged = Strings::Purge_Of(list);
  std::string purged_joined;
  for (const std::string& part : purged) {
    Fuzz::Check(!part.empty());
    purged_joined += part;
  }
  Fuzz::Check(purged_joined == joined);

  // A slice and the joined lists hold the elements they name.
  const Strings::Element_Count half = list.Count() / 2;
  const Strings::Item tail = Strings::Item_Of(list, Strings::Slice{half + 1, list.Count()});
  Fuzz::Check(tail.Count() == list.Count() - half);
  Fuzz::Check(Strings::Item_Of(list, Strings::Slice{1, half}) + tail == list);
  Fuzz::Check(Strings::Last(list) == list[list.Count()]);
  Fuzz::Check(Strings::Item_Of(Strings::List_Of(list)) == list);
}

void Check_Helpers(std::string_view text) {
  const std::string trimmed = Strings::Trimmed(text);
  Fuzz::Check(trimmed.empty() || (!Is_Blank(trimmed.front()) && !Is_Blank(trimmed.back())));
  Fuzz::Check(Strings::Trimmed_Leading(Strings::Trimmed_Trailing(text)) == trimmed);
  for (const char c : Strings::Purge_Of(text)) Fuzz::Check(!Is_Blank(c));
  const std::string reduced = Strings::Reduced(text);
  Fuzz::Check(reduced.find("  ") == std::string::npos);
  (void)Strings::Legible_Of(text);
  (void)Strings::File_Extension_Of(text);
  (void)Strings::Is_Lowercase(text);
  (void)Strings::Is_Uppercase(text);
  if (!text.empty()) {
    const std::size_t at = Strings::Location_Of(text.back(), text, Strings::Direction::Backward);
    Fuzz::Check(at == text.size());
    const std::string_view pattern = text.substr(text.size() / 2);
    const std::size_t first = Strings::Location_Of(pattern, text, Strings::Direction::Forward);
    Fuzz::Check(first != Strings::Not_Found && text.substr(first - 1, pattern.size()) == pattern);
  }
}

void Check_Encodings(std::string_view text) {
  const std::string utf8 = Strings::Utf8_Of(text);
  const std::string ansi = Strings::Ansi_Of(text);
  (void)Strings::Removed_Bom_8(text);
  // Latin-1 text survives the way to UTF-8 and back.
  if (!Strings::Is_Utf8_Encoded(text)) Fuzz::Check(Strings::Ansi_Of(utf8) == text);
  Fuzz::Check(ansi.size() <= text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char separator = static_cast<char>(data[0]);
  const std::size_t symbol_count = std::min<std::size_t>(data[1] % 4, size - 2);
  const std::string_view symbols = Fuzz::Text_Of(data + 2, symbol_count);
  const std::string_view text = Fuzz::Text_Of(data + 2 + symbol_count, size - 2 - symbol_count);
  Check_Tokenizer(text, separator, symbols);
  Check_Helpers(text);
  Check_Encodings(text);
  return 0;
}
