// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The plain decimal numbers of the settings files: any text is a number or refused,
// never a fault; a number that is read is finite.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "foundation/decimal.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = Fuzz::Text_Of(data, size);
  double value = 0.0;
  if (Decimal::Value_Of(text, value) && !std::isfinite(value)) std::abort();
  std::int64_t whole = 0;
  (void)Decimal::Whole_Of(text, whole);
  return 0;
}
