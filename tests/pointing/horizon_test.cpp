// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/horizon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/log.h"
#include "pointing/alpha.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"
#include "tests/foundation/damaged_files.h"
#include "tests/foundation/scratch.h"
#include "tests/pointing/png_pictures.h"

namespace {

// Turns small generated landscape pictures into a horizon and checks the altitudes that result.
// The configuration names the landscape, its landscape.ini names the picture and the rotation,
// Stellarium::Start loads these, and Horizon::Generate derives the sky line from the picture's
// alpha channel. Tests that check altitudes then call Sky_Line::Read and probe just above and
// below the expected limit. Others look at the raised message, the log, and whether points
// recorded by the user survive.
constexpr int Opaque = 255;
constexpr int Clear = 0;

// A planetarium whose landscape "hills" has the picture hills.png.
class HorizonTest : public testing::Test {
 protected:
  // The configuration files are written before the units that use them start: config.ini before
  // Stellarium, which Rotation starts, and Log.ini before Log::Start. Log.ini lies in the data
  // directory, so Application::Start comes earlier still.
  HorizonTest() {
    scratch_.Remember("STELLARIUM_DATA_PATH");
    ::setenv("STELLARIUM_DATA_PATH", scratch_.Path("planetarium").c_str(), 1);
    scratch_.Write("planetarium/config.ini", "[init_location]\nlandscape_name = hills\n");
    Application::Start();
    const std::string log_name = Application::Data_Directory() + "/test.log";
    // Flushing is switched on because the tests read the log while it is still open.
    std::ofstream(Application::Data_Directory() + "/Log.ini")
        << "[File]\nName = " << log_name << "\nFlush = True\n[Filter]\nCategories = Horizon, Debug\n";
    Log::Start();
    log_name_ = log_name;
    Sky_Line::Start();
    Rotation("0");
    (void)Error::Message();
  }
  // Runs before the members are destroyed, so logging has ended by the time scratch_ goes.
  ~HorizonTest() override { Log::Stop(); }

  // Rewrites the whole settings file and restarts Stellarium, so the new angle takes effect at the
  // next Generate.
  void Rotation(const std::string& degrees) {
    scratch_.Write(
        "planetarium/landscapes/hills/landscape.ini",
        "[landscape]\nname = Hills\ntype = spherical\nmaptex = hills.png\nangle_rotatez = " + degrees + "\n");
    Stellarium::Start();
  }
  std::string Picture() const { return scratch_.Path("planetarium/landscapes/hills/hills.png"); }
  void Write_Picture(std::uint32_t width, std::uint32_t height, const Pictures::Alpha_Of& alpha,
                     Pictures::Format format = {}) const {
    Pictures::Write(Picture(), width, height, alpha, format);
  }
  // The message Generate raises ("" when none).
  static std::string Generate_Message() {
    try {
      Horizon::Generate();
    } catch (const Error::Occurred&) {
      return Error::Message();
    }
    return "";
  }
  // Reads the profile and checks its altitude at Azimuth.
  static void Expect_Horizon(double azimuth, double altitude) {
    // The limit is bracketed by +3 and -2 counts, less than a millionth of a degree, which leaves
    // room for rounding and nothing more. The profile has to be loaded beforehand.
    const Angle::Value az = Angle::Of_Degrees(azimuth);
    const Angle::Value limit = Angle::Of_Degrees(altitude);
    EXPECT_TRUE(Sky_Line::Is_Above(Earth::Direction_Of(limit + Angle::Value{3}, az, false))) << azimuth;
    EXPECT_FALSE(Sky_Line::Is_Above(Earth::Direction_Of(limit - Angle::Value{2}, az, false))) << azimuth;
  }
  // One recorded point is enough to make the file of new points exist; its presence later tells
  // whether Generate discarded the user's points.
  void Keep_User_Points() const { Sky_Line::Add(Earth::Direction_Of(Angle::Of_Degrees(10.0), Angle::Zero, false)); }
  std::string Log_Text() const { return Fixture::Content_Of(log_name_); }

  Fixture::Scratch scratch_;
  std::string log_name_;
};

// Column C of a 16 x 8 picture is ground up to C % 5 rows above the middle (row 4 from
// the bottom): 0, 22.5, 45, 67.5 or 90 degrees.
int Steps(std::uint32_t x, std::uint32_t y) {
  // Picture rows count from the top, so row 3 is number 4 from the bottom, the first above the
  // middle. Column 4 is ground for all 8 rows and reaches 90 degrees; column 0 stops at the
  // middle.
  const std::uint32_t from_bottom = 7 - y;
  return from_bottom < 4 + x % 5 ? Opaque : Clear;
}

TEST_F(HorizonTest, ColumnsBecomeAzimuthsByTheRotation) {
  // For -12.5, 347.5 * 16 = 5560, divided by 360 is 15, plus 4 is 19, which gives 3. Rounding
  // comes before the whole-number division, so -0.0001 yields 5760 and the same column as 0. The
  // pair 22.4 and 22.5 lies on either side of a column step: 6118 / 360 is 16, 6120 / 360 is 17.
  const struct {
    const char* rotation;
    int offset;  // (round((rotation + 360) * 16) / 360 + 16 / 4) mod 16
  } cases[] = {{"0", 4}, {"90", 8}, {"-12.5", 3}, {"360", 4}, {"-360", 4}, {"22.4", 4}, {"22.5", 5}, {"-0.0001", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    Rotation(c.rotation);
    Write_Picture(16, 8, Steps);
    EXPECT_EQ(Generate_Message(), "");
    // Of 8 rows, 0 to 3 form the upper half; nothing below the middle is needed for the horizon.
    EXPECT_EQ(Alpha::Last_Row(), 3u);
    Sky_Line::Read();
    for (int column = 0; column < 16; ++column) {
      const double azimuth = ((column + c.offset) % 16) * 22.5;
      // The profile has a floor of 2 degrees, so columns without ground above the middle give 2,
      // not 0.
      Expect_Horizon(azimuth, std::max(2.0, (column % 5) * 22.5));
    }
    // Removed so that the next rotation cannot pass on the profile of this one.
    std::filesystem::remove(Sky_Line::Actual_Filename());
  }
  const std::string log = Log_Text();
  EXPECT_NE(log.find("=> Horizon - Generate from file " + Picture() + " (Rotation = 0.000)\n"), std::string::npos);
  EXPECT_NE(log.find("(Rotation =-12.500)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("(Rotation =-0.000)"), std::string::npos) << log;  // rounded to 0, which is not negative
  EXPECT_NE(log.find("=> Horizon - Generation complete\n"), std::string::npos);
}

TEST_F(HorizonTest, TheGroundRunThatReachesTheMiddleCounts) {
  // The altitude is the unbroken ground run upwards from the middle, times 90 degrees over the
  // rows above it. With 8 rows, ground in rows 2 and 3 gives 2 * 22.5 = 45, and an opaque row 0
  // above the gap adds nothing. With 9 rows, row 4 is the middle itself and does not count. Alpha
  // 245 is ground and 244 is sky.
  const struct {
    const char* what;
    std::uint32_t height;
    Pictures::Alpha_Of alpha;
    double altitude;
  } cases[] = {
      {"sky all over the upper half", 8, [](auto, std::uint32_t y) { return y >= 4 ? Opaque : Clear; }, 2.0},
      {"ground all over, even height", 8, [](auto, auto) { return Opaque; }, 90.0},
      {"ground all over, odd height", 9, [](auto, auto) { return Opaque; }, 90.0},
      {"ground all over, height 3", 3, [](auto, auto) { return Opaque; }, 90.0},
      {"odd height, ground to the middle row", 9, [](auto, std::uint32_t y) { return y >= 4 ? Opaque : Clear; }, 2.0},
      {"odd height, one row above it", 9, [](auto, std::uint32_t y) { return y >= 3 ? Opaque : Clear; }, 22.5},
      {"a tree top above a gap", 8, [](auto, std::uint32_t y) { return y == 0 || y == 1 || y >= 4 ? Opaque : Clear; },
       2.0},
      {"a tree top above two rows of ground", 8,
       [](auto, std::uint32_t y) { return y == 0 || y >= 2 ? Opaque : Clear; }, 45.0},
      {"alpha 245 is opaque", 8, [](auto, std::uint32_t y) { return y >= 3 ? 245 : 244; }, 22.5},
      {"transparent ground below the middle", 8, [](auto, std::uint32_t y) { return y == 3 ? Opaque : Clear; }, 22.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write_Picture(8, c.height, c.alpha);
    EXPECT_EQ(Generate_Message(), "");
    Sky_Line::Read();
    // A picture 8 columns wide has one column for every 45 degrees, so each column is probed once.
    for (double azimuth = 0.0; azimuth < 360.0; azimuth += 45.0) Expect_Horizon(azimuth, c.altitude);
    std::filesystem::remove(Sky_Line::Actual_Filename());
  }
}

TEST_F(HorizonTest, PicturesThatCannotBeUsedAreRefused) {
  using Pictures::Format;
  const auto ground = [](auto, std::uint32_t y) { return y >= 4 ? Opaque : Clear; };
  const struct {
    const char* what;
    // These are valid pictures, but none is the plain 8-bit RGBA without interlacing that the
    // other tests use.
    Format format;
  } formats[] = {
      {"RGB without alpha", {PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE}},
      {"grey with alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE}},
      {"16-bit RGBA", {PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE}},
      {"palette with transparency", {PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE}},
      {"interlaced RGBA", {PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_ADAM7}},
  };
  const std::string refused = "Filetype not supported for " + Picture();
  // Recorded once for both loops: the last check shows that no refused picture cost the user these
  // points.
  Keep_User_Points();
  for (const auto& c : formats) {
    SCOPED_TRACE(c.what);
    Write_Picture(8, 8, ground, c.format);
    EXPECT_EQ(Generate_Message(), refused);
  }
  // Damaged and oversized pictures.
  Write_Picture(64, 64, ground);
  std::string good = Fixture::Content_Of(Picture());
  // Skips the four letters of the chunk type and four bytes of data, so the changed byte lies
  // inside the compressed pixels and no longer matches the check sum.
  const std::size_t data = good.find("IDAT") + 8;
  const struct {
    const char* what;
    std::string content;
  } files[] = {
      {"not a PNG", "GIF89a, or anything else"},
      {"empty", ""},
      {"cut short", good.substr(0, good.size() / 2)},
      {"a damaged check sum", good.substr(0, data) + char(good[data] ^ 0x55) + good.substr(data + 1)},
      {"200000 x 200000 pixels", Pictures::Header_Only(200000, 200000)},
      {"20000 x 20000 pixels", Pictures::Header_Only(20000, 20000)},
      {"one row", Pictures::Header_Only(100, 1)},
      {"no pixel data", Pictures::Header_Only(16, 16)},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.what);
    std::ofstream(Picture(), std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(Generate_Message(), refused);
  }
  // None of the refused pictures left a sky line behind.
  EXPECT_FALSE(Sky_Line::Is_Defined());
  EXPECT_TRUE(std::filesystem::exists(Sky_Line::New_Filename()));  // nothing was read
}

// No picture is written here, so the one that landscape.ini names does not exist. That is no
// error: nothing is raised, and the recorded points stay.
TEST_F(HorizonTest, ALandscapeWithoutPictureOnlyWarns) {
  Keep_User_Points();
  EXPECT_EQ(Generate_Message(), "");
  EXPECT_FALSE(Sky_Line::Is_Defined());
  EXPECT_TRUE(std::filesystem::exists(Sky_Line::New_Filename()));
  EXPECT_NE(Log_Text().find("=> <W> Horizon - No horizon generated\n"), std::string::npos);
}

// A landscape.ini that names no picture (without the item, or no settings file at all) is
// what the user is to mend: the log names it, never the landscape's folder.
TEST_F(HorizonTest, ABrokenLandscapeConfigurationIsNamedNotItsFolder) {
  const std::string landscape = scratch_.Path("planetarium/landscapes/hills/landscape.ini");
  const std::string folder = scratch_.Path("planetarium/landscapes/hills");
  Write_Picture(8, 8, Steps);
  // The second content is binary with zero bytes, so its length of 16 is given explicitly; without
  // it the string would end at the first zero.
  for (const std::string& content : {std::string("[landscape]\nname = Hills\nangle_rotatez = 0\n"),
                                     std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)}) {
    SCOPED_TRACE(content.substr(0, 12));
    scratch_.Write("planetarium/landscapes/hills/landscape.ini", content);
    Stellarium::Start();
    // Taken after Stellarium::Start, so the messages searched below are those logged during
    // Generate in this pass.
    const std::size_t logged = Log_Text().size();
    EXPECT_EQ(Generate_Message(), "");
    EXPECT_FALSE(Sky_Line::Is_Defined());
    const std::string log = Log_Text().substr(logged);
    EXPECT_NE(log.find("=> <E> Stellarium - no panorama picture (maptex) in " + landscape + "\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("cannot read " + folder), std::string::npos) << log;
  }
}

// A picture that stands there but cannot be read (a FIFO, a folder, a file without read
// permission) is as good as none, and is named; a FIFO is never opened (the start would
// wait for a writer), and all stay as they are.
TEST_F(HorizonTest, APictureThatCannotBeReadIsNamedAndNeverHoldsTheStart) {
  using Fixture::Damage;
  for (const Damage damage : {Damage::Fifo, Damage::Folder, Damage::Unreadable}) {
    SCOPED_TRACE(Fixture::Image_Of(damage));
    Fixture::Damage_File(Picture(), damage);
    // Starts with a value that Generate would not return, so a generation that does not finish
    // cannot look like an empty message.
    std::string message = "-";
    bool binds = false;
    EXPECT_TRUE(Fixture::Returns_Within(std::chrono::seconds(20), {Picture()}, [&] {
      // Asked on the thread that generates. A privileged process can read a file without read
      // permission, and then the expectations for Unreadable do not apply.
      binds = Fixture::Permissions_Bind_This_Thread();
      message = Generate_Message();
    })) << "the generation waited";
    if (damage != Damage::Unreadable || binds) {
      EXPECT_EQ(message, "");
      EXPECT_FALSE(Sky_Line::Is_Defined());
      EXPECT_NE(Log_Text().find("=> <E> Horizon - cannot read " + Picture() + "\n"), std::string::npos);
    }
    // Besides checking that the entry was left alone, this clears the path for the next kind of
    // damage.
    EXPECT_TRUE(Fixture::Is_Kept_And_Removed(Picture(), damage));
  }
}

TEST_F(HorizonTest, ARotationBeyondAFullTurnFails) {
  Keep_User_Points();
  Write_Picture(8, 8, Steps);
  // The picture itself is good, so the angle is what makes this fail; 360 and -360 are still
  // accepted. The failure comes before the user's points are given up.
  Rotation("400");
  EXPECT_EQ(Generate_Message(), "Generation failed");
  EXPECT_FALSE(Sky_Line::Is_Defined());
  EXPECT_TRUE(std::filesystem::exists(Sky_Line::New_Filename()));
  EXPECT_NE(Log_Text().find("Exception: <T> Horizon\n"), std::string::npos);
}

TEST_F(HorizonTest, ThePointsTheUserRecordedGoOnceAPictureIsRead) {
  Keep_User_Points();
  Write_Picture(8, 8, Steps);
  EXPECT_EQ(Generate_Message(), "");
  // Holds right after Generate, without a call of Sky_Line::Read.
  EXPECT_TRUE(Sky_Line::Is_Defined());
  EXPECT_FALSE(std::filesystem::exists(Sky_Line::New_Filename()));
}

}  // namespace
