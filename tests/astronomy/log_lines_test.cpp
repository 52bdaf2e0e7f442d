// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The log lines of the settings of time and refraction, as a log file shows them.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "astronomy/angle.h"
#include "astronomy/refraction.h"
#include "astronomy/time.h"
#include "foundation/application.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"
#include "tests/foundation/scratch.h"

namespace {

TEST(Log_Lines, LongitudeTemperatureAndPressure) {
  Fixture::Scratch scratch;
  Os::Clock::Manual clock{Os::Clock::Utc(2026, 12, 13, 18, 25, 32)};
  Os::Clock::Scoped_Source source{clock};
  Application::Start();
  const std::string log_name = Application::Data_Directory() + "/test.log";
  std::ofstream(Application::Data_Directory() + "/Log.ini")
      << "[File]\nName = " << log_name << "\n[Filter]\nCategories = Time, Refraction\n";
  Log::Start();
  Time::Set(Angle::Of_Degrees(8.5));
  Refraction::Set_Temperature(-5);
  Refraction::Set_Temperature(10);
  Refraction::Set_Air_Pressure(1019);
  Time::Set(Angle::Zero);
  Log::Stop();
  const std::string content = Fixture::Content_Of(log_name);
  for (const char* text : {"=> Time - Lambda: 8°30'00.0\"\n", "=> Refraction - Temperature =>-5\n",
                           "=> Refraction - Temperature => 10\n", "=> Refraction - Air_Pressure => 1019\n"}) {
    EXPECT_NE(content.find(text), std::string::npos) << text << " in\n" << content;
  }
}

}  // namespace
