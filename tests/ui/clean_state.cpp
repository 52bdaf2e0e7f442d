// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/ui/clean_state.h"

namespace {

const Fixture::Reset_Before_Every_Test reset{[] {
  Fixture::Reset_Ui();
  Fixture::Reset_Sky();
  Fixture::Reset_Mount_And_Below();
}};

}  // namespace
