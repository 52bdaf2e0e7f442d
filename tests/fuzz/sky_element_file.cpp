// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Element files of near-earth objects, in both forms (two element lines, or an
// ephemeris table): any file gives a track, none, or Error::Occurred; a track has at
// least two points in strictly increasing time.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/os_clock.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"
#include "sky/data.h"
#include "sky/neo.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

Os::Clock::Manual* The_Clock = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string home = Fuzz::Private_Home();
  The_Clock = new Os::Clock::Manual(Os::Clock::Utc(2022, 6, 16, 20));
  Os::Clock::Set_Source(The_Clock);
  Application::Start();
  Stellarium::Start();
  Parameter::Read();  // the default site
  Sky_Line::Start();
  Sky_Line::Read();  // the default horizon
  Data::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Write(Neo::Filename_Of("Object"), Fuzz::Text_Of(data, size));
  try {
    const Neo::List track = Neo::Read("Object");
    if (track.size() == 1) std::abort();
    for (std::size_t i = 1; i < track.size(); ++i) {
      if (track[i].Ut <= track[i - 1].Ut) std::abort();
    }
  } catch (const Error::Occurred&) {
    (void)Error::Message();
  }
  return 0;
}
