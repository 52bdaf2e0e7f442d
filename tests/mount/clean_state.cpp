// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/mount/clean_state.h"

namespace {

const Fixture::Reset_Before_Every_Test reset{Fixture::Reset_Mount_And_Below};

}  // namespace
