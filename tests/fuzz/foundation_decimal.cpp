// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The plain decimal numbers of the settings files: any text is a number or refused,
// never a fault, and exactly the texts of the grammar (blanks, an optional sign, digits,
// optionally a point and digits, blanks) are numbers, with the value strtod gives.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/decimal.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool Is_Blank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool Is_Digit(char c) { return c >= '0' && c <= '9'; }

// The number between the blanks when the text follows the grammar.
std::optional<std::string> Number_Of(std::string_view text, bool with_fraction) {
  while (!text.empty() && Is_Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Is_Blank(text.back())) text.remove_suffix(1);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < text.size() && Is_Digit(text[i])) ++i;
  if (i == digits) return std::nullopt;
  if (with_fraction && i < text.size() && text[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < text.size() && Is_Digit(text[i])) ++i;
    if (i == fraction) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = Fuzz::Text_Of(data, size);
  double value = 0.0;
  const std::optional<std::string> number = Number_Of(text, true);
  if (Decimal::Value_Of(text, value)) {
    if (!number || !std::isfinite(value) || value != std::strtod(number->c_str(), nullptr)) std::abort();
  } else if (number) {
    // Refused only when out of the range of a double.
    errno = 0;
    (void)std::strtod(number->c_str(), nullptr);
    if (errno != ERANGE) std::abort();
  }
  std::int64_t whole = 0;
  const std::optional<std::string> whole_number = Number_Of(text, false);
  if (Decimal::Whole_Of(text, whole)) {
    if (!whole_number || whole != std::strtoll(whole_number->c_str(), nullptr, 10)) std::abort();
  } else if (whole_number) {
    errno = 0;
    (void)std::strtoll(whole_number->c_str(), nullptr, 10);
    if (errno != ERANGE) std::abort();
  }
  return 0;
}
