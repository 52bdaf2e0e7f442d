// libraries: sky pointing astronomy foundation
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The satellites at start-up and the orbit model:
// - Satellite_Files: reading a planetarium satellites file of full size (5,000
//   satellites) and writing the element files;
// - Start_Up: the same followed by the pass search that makes near-earth objects of them
//   (Neo::Add_Objects, all of it on one thread), with a favorites file (the default one
//   and four satellites) whose satellites are taken first;
// - Propagation: one position of the orbit model, from the element lines (as Sgp reads
//   them on every call) and from the model set up once.
// The satellites file is built from the 23 satellites of tests/sky/data/satellites.json,
// repeated under new names, unless QUORVALE_SATELLITES_FILE names a file to read (for
// example the planetarium's own default list). The program's clock stands at
// 2022-06-17 12:00 UT, near the epoch of those element sets; the site is the default
// site of the parameter file with its horizon of 2 degrees.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/application.h"
#include "foundation/os_clock.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"
#include "sky/data.h"
#include "sky/favorites.h"
#include "sky/neo.h"
#include "sky/norad.h"
#include "sky/satellite.h"

namespace {

namespace fs = std::filesystem;

constexpr int Satellites = 5000;

// The members of one satellite of the fixture, as lines of text.
struct Members {
  std::string name, magnitude, tle1, tle2, visible;
};

std::string Value_Of(const std::string& line) {
  const std::size_t colon = line.find(": ");
  std::string value = line.substr(colon + 2);
  if (!value.empty() && value.back() == ',') value.pop_back();
  return value;
}

std::vector<Members> Fixture_Satellites() {
  std::ifstream file(std::string(QUORVALE_SOURCE_ROOT) + "/tests/sky/data/satellites.json");
  std::vector<Members> satellites;
  std::string line;
  Members members;
  while (std::getline(file, line)) {
    const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (text.starts_with("\"name\":")) members.name = Value_Of(text);
    if (text.starts_with("\"stdMag\":")) members.magnitude = Value_Of(text);
    if (text.starts_with("\"tle1\":")) members.tle1 = Value_Of(text);
    if (text.starts_with("\"tle2\":")) members.tle2 = Value_Of(text);
    if (text.starts_with("\"visible\":")) {
      members.visible = Value_Of(text);
      satellites.push_back(members);
      members = Members{};
    }
  }
  return satellites;
}

// A satellites file of full size in the planetarium's layout.
std::string Full_Size_File() {
  const std::vector<Members> fixture = Fixture_Satellites();
  std::ostringstream text;
  text << "{\n    \"creator\": \"Satellites plugin version 0.13.0\",\n    \"hintColor\": [\n        0.4,\n"
          "        0.4,\n        0.4\n    ],\n    \"satellites\": {\n";
  for (int i = 0; i < Satellites; ++i) {
    const Members& m = fixture[static_cast<std::size_t>(i) % fixture.size()];
    const std::string name = m.name.substr(0, m.name.size() - 1) + " " + std::to_string(i) + "\"";
    text << "        \"" << 90000 + i << "\": {\n            \"comms\": [\n                {\n"
         << "                    \"description\": \"Beacon\",\n                    \"frequency\": 145.825,\n"
         << "                    \"modulation\": \"FM\"\n                }\n            ],\n"
         << "            \"groups\": [\n                \"visual\"\n            ],\n"
         << "            \"lastUpdated\": \"2022-06-17T20:55:36\",\n            \"name\": " << name << ",\n"
         << "            \"orbitVisible\": false,\n            \"rcs\": 1.46,\n";
    if (!m.magnitude.empty()) text << "            \"stdMag\": " << m.magnitude << ",\n";
    text << "            \"tle1\": " << m.tle1 << ",\n            \"tle2\": " << m.tle2 << ",\n"
         << "            \"visible\": " << m.visible << "\n        }" << (i + 1 < Satellites ? ",\n" : "\n");
  }
  text << "    },\n    \"shortName\": \"satellite orbital data\",\n    \"version\": \"0.12.0\"\n}\n";
  return text.str();
}

// A data folder and a planetarium folder of the benchmark's own, the site read.
class Setting {
 public:
  Setting() : clock_(Os::Clock::Utc(2022, 6, 17, 12)) {
    root_ = fs::temp_directory_path() / ("quorvale-bench-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "planetarium/modules/Satellites");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("STELLARIUM_DATA_PATH", (root_ / "planetarium").c_str(), 1);
    Os::Clock::Set_Source(&clock_);
    const char* given = std::getenv("QUORVALE_SATELLITES_FILE");
    const fs::path satellites = root_ / "planetarium/modules/Satellites/satellites.json";
    if (given != nullptr && *given != '\0') {
      fs::copy_file(given, satellites, fs::copy_options::overwrite_existing);
    } else {
      std::ofstream(satellites, std::ios::binary) << Full_Size_File();
    }
    Application::Start();
    Stellarium::Start();
    Parameter::Read();
    std::ofstream(Favorites::Filename(), std::ios::binary)
        << Favorites::Default_Text() << "\nHST 4988 | Hubble\nTRANSAT 4970\nNOAA 19\nHST | Hubble\n";
    Time::Set(Parameter::Longitude());
    Sky_Line::Start();
    Sky_Line::Read();
  }
  ~Setting() {
    Os::Clock::Set_Source(nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  Os::Clock::Manual clock_;
  fs::path root_;
};

Setting& The_Setting() {
  static Setting setting;
  return setting;
}

std::size_t Element_Files() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(Satellite::Directory())) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

void Satellite_Files(benchmark::State& state) {
  (void)The_Setting();
  for (auto _ : state) Satellite::Read_Stellarium_Data();
  state.counters["element_files"] = static_cast<double>(Element_Files());
}
BENCHMARK(Satellite_Files)->Unit(benchmark::kMillisecond)->Iterations(3);

void Start_Up(benchmark::State& state) {
  (void)The_Setting();
  for (auto _ : state) {
    state.PauseTiming();
    Data::Start();  // an empty table of near-earth objects
    state.ResumeTiming();
    Neo::Add_Objects();
  }
  state.counters["element_files"] = static_cast<double>(Element_Files());
  state.counters["objects"] = static_cast<double>(Data::The_Last_Neo() - Data::The_First_Neo() + 1);
  int searched = 0;  // element files whose pass was searched
  for (const auto& entry : fs::directory_iterator(Satellite::Directory())) {
    const Neo::Standing standing = Neo::Standing_Of(entry.path().stem().string());
    searched += standing != Neo::Standing::Left_Out && standing != Neo::Standing::Not_Taken;
  }
  state.counters["searched"] = searched;
  int favorites = 0;
  for (const std::string& name : Favorites::Target_Names()) favorites += Neo::Standing_Of(name) == Neo::Standing::Added;
  state.counters["favorites"] = favorites;
}
BENCHMARK(Start_Up)->Unit(benchmark::kMillisecond)->Iterations(3);

const std::string Iss_1 = "1 25544U 98067A   22166.98291539  .00007389  00000+0  13721-3 0  9996";
const std::string Iss_2 = "2 25544  51.6447 342.5501 0004194 242.9750 255.0959 15.50021518344998";

// One position a call: with the element lines read and the model set up each time, or
// from the model set up once.
void Propagation(benchmark::State& state, bool from_lines) {
  const Norad::Two_Line data = Norad::Two_Line_Of(Iss_1, Iss_2);
  const Norad::Model model = Norad::Model_Of(data);
  Time::Ut ut = std::chrono::duration_cast<Time::Ut>(Os::Clock::Utc(2022, 6, 17, 12) - Os::Clock::Utc(2000, 1, 1, 12));
  Norad::Vector position, velocity;
  for (auto _ : state) {
    if (from_lines) {
      Norad::Sgp(data, ut, position, velocity);
    } else {
      Norad::Sgp(model, ut, position, velocity);
    }
    benchmark::DoNotOptimize(position);
    ut += std::chrono::seconds(1);
  }
}
BENCHMARK_CAPTURE(Propagation, From_Lines, true);
BENCHMARK_CAPTURE(Propagation, Of_The_Model, false);

}  // namespace
