// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The program's start as far as the telescope thread needs it, for the tests that run it
// whole: the planetarium folder in the test's scratch folder, the log, the default
// parameter file, the site's time, the alignment; then the mount drive's definition from
// the parameters.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "astronomy/earth.h"
#include "astronomy/time.h"
#include "foundation/application.h"
#include "foundation/log.h"
#include "mount/motor.h"
#include "pointing/alignment.h"
#include "pointing/numerics.h"
#include "pointing/parameter.h"
#include "pointing/stellarium.h"
#include "tests/foundation/scratch.h"

namespace Fixture {

// Logs to the named file, flushed at every line, with the given categories.
inline void Start_Program(Scratch& scratch, const std::string& log_name, const std::string& categories) {
  scratch.Remember("STELLARIUM_DATA_PATH");
  ::setenv("STELLARIUM_DATA_PATH", scratch.Path("planetarium").c_str(), 1);
  Application::Start();
  std::ofstream(Application::Composure("Log", "ini"))
      << "[File]\nName = " << log_name << "\nFlush = True\n[Filter]\nCategories = " << categories << "\n";
  Log::Start();
  Stellarium::Start();
  Parameter::Read();  // the default parameter file, for the site and the mount
  Time::Set(Parameter::Longitude());
  Alignment::Start();
}

// The mount drive's accelerations, speed, park position, pole height and meridian flip
// offset, from the parameters.
inline void Define_Mount() {
  const Motor::Position park =
      Numerics::Position_Of(Earth::Direction_Of(Parameter::Park_Altitude(), Parameter::Park_Azimuth(), false));
  Motor::Define(Parameter::First_Acceleration(), Parameter::Second_Acceleration(), Parameter::Maximum_Speed(), park,
                Parameter::Pole_Height(), Parameter::Meridian_Flip_Offset());
}

}  // namespace Fixture
