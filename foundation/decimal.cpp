// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/decimal.h"

#include <charconv>
#include <string>

#include "foundation/strings.h"

namespace Decimal {

namespace {

// Checks the form of a number by hand and leaves the conversion to std::from_chars, which ignores
// the locale. Both readers trim first and write the caller's value only after everything has
// succeeded.
bool Is_Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool Value_Of(std::string_view text, double& value) {
  // Owns the characters that Text views from here on, so it must live until the conversion is
  // done.
  const std::string trimmed = Strings::Trimmed(text);
  text = trimmed;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits_start = i;
  while (i < text.size() && Is_Digit(text[i])) ++i;
  // At least one digit must precede the point: ".5" fails here, and "5." fails at the fraction.
  if (i == digits_start) return false;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_start = ++i;
    while (i < text.size() && Is_Digit(text[i])) ++i;
    if (i == fraction_start) return false;
  }
  if (i != text.size()) return false;
  // std::from_chars accepts a leading minus but no plus.
  const std::string_view number = text[0] == '+' ? text.substr(1) : text;
  double result = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
  if (error != std::errc() || end != number.data() + number.size()) return false;
  value = result;
  return true;
}

bool Whole_Of(std::string_view text, std::int64_t& value) {
  const std::string trimmed = Strings::Trimmed(text);
  text = trimmed;
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // With the plus removed, "+-5" would otherwise pass as -5.
    if (!text.empty() && text[0] == '-') return false;
  }
  if (text.empty()) return false;
  for (std::size_t i = (text[0] == '-') ? 1 : 0; i < text.size(); ++i) {
    if (!Is_Digit(text[i])) return false;
  }
  std::int64_t result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // Refuses values beyond 64 bits, and a lone "-", which the digit loop lets through.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = result;
  return true;
}

}  // namespace Decimal
