// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Plain decimal numbers as the settings files write them: an optional sign, digits,
// and an optional point followed by digits ("-12.5", "48", "+0.25"); blanks around the
// number are allowed, nothing else (no exponent, no digit separators).
#pragma once

#include <cstdint>
#include <string_view>

namespace Decimal {

// False when Text is no such number (Value is then unchanged).
bool Value_Of(std::string_view text, double& value);

// A whole number: an optional sign and digits only, within the 64-bit range.
bool Whole_Of(std::string_view text, std::int64_t& value);

}  // namespace Decimal
