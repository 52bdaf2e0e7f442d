// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Element lines from outside: any two lines of 69 characters are propagated or refused
// (Error::Occurred, Norad::Bad_Data); a position that is given is finite.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/error.h"
#include "sky/norad.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 * Norad::Line_Length) return 0;
  const std::string_view text = Fuzz::Text_Of(data, size);
  const Norad::Two_Line lines =
      Norad::Two_Line_Of(text.substr(0, Norad::Line_Length), text.substr(Norad::Line_Length, Norad::Line_Length));
  try {
    (void)Norad::Is_In_Deep_Space(lines);
  } catch (const Constraint_Error&) {
  } catch (const Norad::Math::Invalid_Argument&) {
  }
  try {
    const Norad::Model model = Norad::Model_Of(lines);
    if (!(std::abs(model.Epoch - 2451545.0) < 100'000.0)) return 0;  // beyond the range of Time::Ut
    for (const double days : {0.0, -1.0, 0.5, 3.0}) {
      const Time::Ut ut = Time::Ut(static_cast<std::int64_t>((model.Epoch - 2451545.0 + days) * 86400e9));
      Norad::Vector position, velocity;
      try {
        Norad::Sgp(model, ut, position, velocity);
        if (!std::isfinite(position.X + position.Y + position.Z)) std::abort();
      } catch (const Norad::Bad_Data&) {
      }
    }
  } catch (const Error::Occurred&) {
    (void)Error::Message();
  } catch (const Norad::Bad_Data&) {
  }
  return 0;
}
