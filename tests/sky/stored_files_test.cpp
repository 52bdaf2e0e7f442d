// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Every file the program writes, written whole: a program ended in the middle of a write
// (a crash, a power cut, SIGKILL, or the start held and ended after SIGTERM) leaves the
// file as it was, or none, never a file cut short. A cut Horizon.csv was never made again
// and either stopped every later start or was read short without a word.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "astronomy/earth.h"
#include "foundation/application.h"
#include "foundation/log.h"
#include "foundation/persistent.h"
#include "pointing/alignment.h"
#include "pointing/horizon.h"
#include "pointing/matrix.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"
#include "sky/favorites.h"
#include "sky/name.h"
#include "sky/satellite.h"
#include "tests/foundation/scratch.h"
#include "tests/pointing/png_pictures.h"
#include "tests/sky/site.h"

namespace {

namespace fs = std::filesystem;
using Fixture::Content_Of;

const std::string Bom = "\xEF\xBB\xBF";
const std::string Iss_1 = "1 25544U 98067A   22166.98291539  .00007389  00000+0  13721-3 0  9996";
const std::string Iss_2 = "2 25544  51.6447 342.5501 0004194 242.9750 255.0959 15.50021518344998";

// A writer of the program: the file it writes, what stands there before (nothing, or an
// old content), and the call that writes it.
struct Writer {
  std::string what;
  std::function<std::string()> file;
  std::optional<std::string> old;
  std::function<void()> write;
};

class Stored_Files : public Fixture::At_Site {
 protected:
  Stored_Files() {
    Enter();
    // A planetarium whose landscape has a panorama picture, and one satellite.
    scratch_.Write("planetarium/config.ini", "[init_location]\nlandscape_name = hills\n");
    scratch_.Write("planetarium/landscapes/hills/landscape.ini",
                   "[landscape]\nname = Hills\nmaptex = hills.png\nangle_rotatez = 0\n");
    Pictures::Write(scratch_.Path("planetarium/landscapes/hills/hills.png"), 64, 8,
                    [](std::uint32_t x, std::uint32_t y) { return y >= 2 + x % 4 ? 255 : 0; });
    scratch_.Write("planetarium/modules/Satellites/satellites.json",
                   "{\"satellites\": {\"iss\": {\"name\": \"ISS\", \"stdMag\": 1, \"tle1\": \"" + Iss_1 +
                       "\", \"tle2\": \"" + Iss_2 + "\", \"visible\": true}}}\n");
    Stellarium::Start();
    Matrix::Start();
    Alignment::Start();
  }

  // Puts the writer's file as it stands before the write: the old content, or nothing.
  static void Prepare(const Writer& writer) {
    const std::string name = writer.file();
    std::error_code ignored;
    fs::remove(name, ignored);
    if (!writer.old) return;
    fs::create_directories(fs::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << *writer.old;
  }

  static std::vector<Writer> Writers() {
    const Earth::Direction point = Earth::Direction_Of(Angle::Of_Degrees(12.5), Angle::Of_Degrees(215.25), false);
    return {
        {"Log.ini", [] { return Application::Composure("Log", "ini"); }, std::nullopt,
         [] {
           Log::Start();
           Log::Stop();
         }},
        {"the default Quorvale.ini", [] { return Parameter::Filename(); }, std::nullopt, [] { Parameter::Read(); }},
        {"the default Horizon.csv", [] { return Sky_Line::Actual_Filename(); }, std::nullopt, [] { Sky_Line::Read(); }},
        {"Horizon.csv from the panorama", [] { return Sky_Line::Actual_Filename(); }, std::nullopt,
         [] { Horizon::Generate(); }},
        {"New_Horizon.csv", [] { return Sky_Line::New_Filename(); }, Bom + "10, 2\n",
         [point] { Sky_Line::Add(point); }},
        {"New_Data.txt", [] { return Alignment::New_Alignment_Filename(); }, "N 1 2 3 4\n",
         [point] {
           Alignment::Set(point, Earth::Direction_Of(Angle::Of_Degrees(0.1), Angle::Of_Degrees(-0.1), false));
           Alignment::Store();
         }},
        {"the default Favorites.txt", [] { return Favorites::Filename(); }, std::nullopt,
         [] { Name::Read_Favorites(); }},
        {"an element file", [] { return Satellite::Directory() + "/ISS.neo"; }, std::nullopt,
         [] { Satellite::Read_Stellarium_Data(); }},
        {"Telescope.bin", [] { return Persistent_Storage::Filename_Of("Telescope"); }, std::string(18, '\1'),
         [] {
           Persistent_Storage::Write("Telescope", "Persistent",
                                     [](std::ostream& stream) { stream << std::string(18, '\2'); });
         }},
    };
  }
};

TEST_F(Stored_Files, AWriteEndedMidwayLeavesTheOldFileOrNone) {
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.what);
    // The whole write, for its content.
    Prepare(writer);
    writer.write();
    const std::string written = Content_Of(writer.file());
    const std::string old = writer.old.value_or("");
    ASSERT_FALSE(written.empty());
    ASSERT_NE(written, old);
    // Ended at its first write past half of what it adds (or replaces).
    const std::size_t cut =
        written.starts_with(old) ? old.size() + (written.size() - old.size()) / 2 : written.size() / 2;
    Prepare(writer);
    EXPECT_TRUE(Fixture::Is_Ended_While_Writing(cut, writer.write)) << "the write came to its end";
    if (writer.old) {
      EXPECT_EQ(Content_Of(writer.file()), *writer.old);
    } else {
      EXPECT_FALSE(fs::exists(writer.file())) << Content_Of(writer.file()).size() << " bytes of " << written.size();
    }
  }
}

}  // namespace
