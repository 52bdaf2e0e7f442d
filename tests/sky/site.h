// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A test's own data folder and planetarium folder with a parameter file for a chosen
// site, read as the start-up reads it: the site's latitude, longitude (given to
// Time::Set) and height, the satellites' magnitude limit, and the default horizon of
// 2 degrees. The clock stands at a chosen moment.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "astronomy/time.h"
#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"
#include "sky/data.h"
#include "tests/foundation/log_lines.h"
#include "tests/foundation/scratch.h"

namespace Fixture {

// The International Space Station's two-line elements of 15 June 2022, as the tests'
// satellite file has them.
inline const std::string Iss_1 = "1 25544U 98067A   22166.98291539  .00007389  00000+0  13721-3 0  9996";
inline const std::string Iss_2 = "2 25544  51.6447 342.5501 0004194 242.9750 255.0959 15.50021518344998";

struct Site_Values {
  double Latitude = 48.8534;  // degrees north
  double Longitude = 2.4488;  // degrees east
  int Height = 42;            // metres
  std::string Magnitude = "8.0";
  std::string Language = "English";
};

// Degrees as the parameter file writes them: sign, degrees, minutes and seconds.
inline std::string Sexagesimal_Of(double degrees) {
  const char sign = degrees < 0.0 ? '-' : '+';
  double rest = std::abs(degrees);
  const int whole = static_cast<int>(rest);
  rest = (rest - whole) * 60.0;
  const int minutes = static_cast<int>(rest);
  const double seconds = (rest - minutes) * 60.0;
  char text[64];
  std::snprintf(text, sizeof text, "%c%d\xC2\xB0%02d'%06.3f\"", sign, whole, minutes, seconds);
  return text;
}

inline std::string Parameter_File_For(const Site_Values& site) {
  return "[Localization]\nLanguage = " + site.Language +
         "\n[Telescope]\nName = Test\nIP Address = None\n"
         "First Steps Per Revolution = 1232086\nSecond Steps Per Revolution = 1232086\n"
         "Clocks Per Second = 5000000\nPark Azimuth = +180\xC2\xB0\nPark Altitude = +0\xC2\xB0\n"
         "Meridian Flip Offset = 30\xC2\xB0\nMoving Speed List = 6\"/s, 1'/s, 10'/s, 6\xC2\xB0/s\n"
         "First Acceleration = 3\xC2\xB0/s\xC2\xB2\nSecond Acceleration = 3\xC2\xB0/s\xC2\xB2\n"
         "Synch On Targets = True\nExpert Mode = False\n"
         "[Lx200]\nPort = 4030\n[Stellarium]\nPort = 10001\nMagnitude = " +
         site.Magnitude + "\n[Site]\nLongitude = " + Sexagesimal_Of(site.Longitude) +
         "\nLatitude = " + Sexagesimal_Of(site.Latitude) + "\nAltitude = " + std::to_string(site.Height) + "m\n";
}

class At_Site : public testing::Test {
 protected:
  explicit At_Site(Os::Clock::Time_Point now = Os::Clock::Utc(2022, 6, 16, 20)) : clock_(now), scope_(clock_) {
    scratch_.Remember("STELLARIUM_DATA_PATH");
    ::setenv("STELLARIUM_DATA_PATH", scratch_.Path("planetarium").c_str(), 1);
    std::filesystem::create_directories(scratch_.Path("planetarium"));
    Application::Start();
    Stellarium::Start();
  }
  ~At_Site() override { Log::Stop(); }

  // Reads a parameter file for the site and the default horizon.
  void Enter(const Site_Values& site = Site_Values{}) {
    std::ofstream(Parameter::Filename(), std::ios::binary) << Parameter_File_For(site);
    Parameter::Read();
    Time::Set(Parameter::Longitude());
    Sky_Line::Start();
    Sky_Line::Read();
    Data::Start();
    (void)Error::Message();
  }

  // A log of the given categories in the data folder.
  void Start_Log(const std::string& categories) {
    std::ofstream(Application::Composure("Log", "ini"))
        << "[File]\nName = " << Log_Name() << "\nFlush = True\n[Filter]\nCategories = " << categories << "\n";
    Log::Start();
  }
  static std::string Log_Name() { return Application::Composure("test", "log"); }

  // The texts of the log lines (what follows "=> ").
  static std::vector<std::string> Log_Lines() { return Fixture::Log_Lines(Log_Name()); }
  static bool Logged(const std::string& text) {
    for (const std::string& line : Log_Lines()) {
      if (line == text) return true;
    }
    return false;
  }

  // The Ut of the clock's present moment.
  static Time::Ut Now() { return Time::Universal(); }

  Scratch scratch_;
  Os::Clock::Manual clock_;
  Os::Clock::Scoped_Source scope_;
};

}  // namespace Fixture
