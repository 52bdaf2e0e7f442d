// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The sun and the planets as targets: their geocentric apparent places of date from the
// classical series. A favorites entry names its body by its display text, a word of the
// lexicon in any of the six languages. The position function has the form the telescope
// thread takes for every target; it keeps no state, so any thread may call it.
#pragma once

#include "astronomy/space.h"
#include "astronomy/time.h"
#include "sky/name.h"

namespace Solar_System {

// The apparent right ascension and declination of date (light time, aberration and
// nutation included) of the sun or planet that Item's display text names. Any failure
// (a text that is no lexicon word, a word that is no body, an error of the series)
// logs "Unknown Planet: <name>" under "Solar_System" and gives Space::Unknown_Direction.
Space::Direction Direction_Of(const Name::Id& item, Time::Ut ut);

}  // namespace Solar_System
