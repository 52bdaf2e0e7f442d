// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The ini-style settings reader on any file: reading never fails, every section and key
// it read is found again by its name, every getter answers, and the integers are
// exactly those of a plain reading of the integer syntax.
//
// Input: the file.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/configuration.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string The_File;

// The integer syntax read plainly: blanks, an optional sign, a numeral (digits with
// single underscores between them), optionally a base 2 .. 16 and a based numeral
// between '#', optionally 'E' or 'e', an optional '+' and a decimal exponent, blanks.
// Magnitudes above 2**31 are out of range at every step.
std::optional<std::int32_t> Plain_Integer_Of(std::string_view text) {
  constexpr std::int64_t Limit = std::int64_t{1} << 31;
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  std::size_t i = 0;
  const auto numeral = [&](int base) -> std::optional<std::int64_t> {
    const auto digit = [&](std::size_t at) {
      if (at >= text.size()) return 99;
      const char c = text[at];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
      return d < base ? d : 99;
    };
    if (digit(i) == 99) return std::nullopt;
    std::int64_t value = 0;
    for (;;) {
      value = value * base + digit(i++);
      if (value > Limit) return std::nullopt;
      if (i < text.size() && text[i] == '_') {
        if (digit(i + 1) == 99) return std::nullopt;
        ++i;
      } else if (digit(i) == 99) {
        return value;
      }
    }
  };
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::optional<std::int64_t> value = numeral(10);
  if (!value) return std::nullopt;
  std::int64_t base = 10;
  if (i < text.size() && text[i] == '#') {
    base = *value;
    if (base < 2 || base > 16) return std::nullopt;
    ++i;
    value = numeral(static_cast<int>(base));
    if (!value || i >= text.size() || text[i] != '#') return std::nullopt;
    ++i;
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && text[i] == '+') ++i;
    const std::optional<std::int64_t> exponent = numeral(10);
    if (!exponent) return std::nullopt;
    for (std::int64_t n = 0; n < *exponent && *value != 0; ++n) {
      *value *= base;
      if (*value > Limit) return std::nullopt;
    }
  }
  if (i != text.size()) return std::nullopt;
  if (negative) return static_cast<std::int32_t>(-*value);
  if (*value >= Limit) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

void Check_Number(const std::string& text) {
  std::int32_t number = 0;
  const std::optional<std::int32_t> expected = Plain_Integer_Of(text);
  Fuzz::Check(Configuration::Integer_Of(text, number) == expected.has_value());
  if (expected) Fuzz::Check(number == *expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  The_File = Fuzz::Private_Home() + "/settings.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Write(The_File, Fuzz::Text_Of(data, size));
  const Configuration::File_Handle file = Configuration::Handle_For(The_File);
  Fuzz::Check(file != nullptr);
  for (const Configuration::Section_Data& section : *file) {
    const Configuration::Section_Handle handle = Configuration::Handle_For(file, section.Name);
    Fuzz::Check(handle != nullptr && handle.get() == &section.Items);
    for (const Configuration::Item_Data& item : section.Items) {
      const std::string value = Configuration::Value_Of(handle, item.Key, "\x01");
      Fuzz::Check(value == item.Value || "\"" + value + "\"" == item.Value);
      (void)Configuration::Value_Of(handle, item.Key, std::int32_t{-1});
      (void)Configuration::Value_Of(handle, item.Key, false);
      for (const std::string& piece : Configuration::Value_Of(handle, item.Key, String_List::Item{})) {
        Fuzz::Check(piece.empty() ||
                    (static_cast<unsigned char>(piece.front()) > 32 && static_cast<unsigned char>(piece.back()) > 32));
      }
      Check_Number(item.Value);
    }
  }
  Check_Number(std::string(Fuzz::Text_Of(data, size)));
  return 0;
}
