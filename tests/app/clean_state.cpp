// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/app/clean_state.h"

namespace {

const Fixture::Reset_Before_Every_Test reset{[] {
  Fixture::Reset_App();
  Fixture::Reset_Ui();
  Fixture::Reset_Sky();
  Fixture::Reset_Mount();
  Fixture::Reset_Pointing();
  Fixture::Reset_Astronomy();
  Fixture::Reset_Comms();
  Fixture::Reset_Foundation();
}};

}  // namespace
