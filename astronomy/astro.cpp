// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "astronomy/astro.h"

#include <cmath>

namespace Astro {

std::int32_t Trunc(Real x) {
  const Real t = std::trunc(x);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) throw Constraint_Error("overflow");
  return static_cast<std::int32_t>(t);
}

Real Frac(Real x) {
  Real f = x - std::trunc(x);
  if (f < 0.0) {
    f += 1.0;
    // A negative x closer to an integer than half an ulp of 1.0 rounds up to 1.0,
    // which is a whole turn: keep the result inside [0, 1).
    if (f >= 1.0) f = 0.0;
  }
  return f;
}

Real Sqrt(Real x) {
  if (x < 0.0) QV_RAISE(Argument_Error);
  return std::sqrt(x);
}

}  // namespace Astro
