// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The moon as a target: its topocentric apparent place of date, seen from the site of
// the parameter file. Its position function has the form the telescope thread takes
// for every target; it keeps no state, so any thread may call it.
#pragma once

#include "astronomy/space.h"
#include "astronomy/time.h"
#include "sky/name.h"

namespace Moon {

// The moon's topocentric right ascension and declination of date at Ut (nutation
// included), from the site's latitude and the longitude given to Time::Set. Id is not
// used.
Space::Direction Direction_Of(const Name::Id& id, Time::Ut ut);

}  // namespace Moon
