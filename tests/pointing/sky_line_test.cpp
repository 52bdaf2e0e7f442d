// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/sky_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/line_reader.h"
#include "foundation/strings.h"
#include "tests/foundation/scratch.h"

namespace {

// Checks the horizon profile by writing horizon files and asking whether directions just above and
// just below the expected line count as above it. The fixture starts the units in a scratch home;
// a test then writes a file, calls Read, and probes with Expect_Horizon. The profile read last
// stays in force until a later Read succeeds, which several tests rely on. The remaining tests
// cover the two ways of writing points: Add, which records single points in a separate new file,
// and Create, Append and Close, which generate the horizon file itself.
const std::string Bom = "\xEF\xBB\xBF";

using Fixture::Content_Of;

class SkyLineTest : public testing::Test {
 protected:
  // Nothing is read here: each test decides what the file holds before its first Read.
  void SetUp() override {
    Application::Start();
    Sky_Line::Start();
  }
  void Write_Horizon(const std::string& content) {
    // A stream creates no folders, so the one for the horizon file is made first; nothing happens
    // if it is already there.
    std::filesystem::create_directories(Application::Composure("Sky Line"));
    std::ofstream(Sky_Line::Actual_Filename(), std::ios::binary) << content;
  }
  // The horizon altitude at Azimuth, to within Tolerance units: above at limit +
  // tolerance + 1, not above at limit - tolerance.
  static void Expect_Horizon(double azimuth, double altitude, std::uint32_t tolerance = 2) {
    // Two probes enclose the horizon. With the default tolerance of 2, the direction 3 units over
    // the expected altitude must be above and the one 2 units under it must not, so the horizon
    // lies at most 2 units from the expected value.
    const Angle::Value az = Angle::Of_Degrees(azimuth);
    const Angle::Value limit = Angle::Of_Degrees(altitude);
    const Angle::Value above = limit + Angle::Value{tolerance + 1};
    const Angle::Value below = limit - Angle::Value{tolerance};
    EXPECT_TRUE(Sky_Line::Is_Above(Earth::Direction_Of(above, az, false))) << azimuth;
    EXPECT_FALSE(Sky_Line::Is_Above(Earth::Direction_Of(below, az, false))) << azimuth;
  }
  Fixture::Scratch scratch_;
};

TEST_F(SkyLineTest, MissingFileGetsTheDefaultHorizon) {
  EXPECT_FALSE(Sky_Line::Is_Defined());
  Sky_Line::Read();
  EXPECT_TRUE(Sky_Line::Is_Defined());
  // The literals are split after each degree sign because a hex escape would take the zeros that
  // follow as further digits.
  EXPECT_EQ(Content_Of(Sky_Line::Actual_Filename()), Bom +
                                                         "0\xC2\xB0"
                                                         "00', 2\xC2\xB0"
                                                         "00'\n");
  // The comparison is strict: a direction exactly on the horizon is not above it, one smallest
  // unit higher is.
  const Angle::Value two = Angle::Of_Degrees(2.0);
  for (double az : {0.0, 77.7, 359.99}) {
    EXPECT_FALSE(Sky_Line::Is_Above(Earth::Direction_Of(two, Angle::Of_Degrees(az), false)));
    EXPECT_TRUE(Sky_Line::Is_Above(Earth::Direction_Of(two + Angle::Epsilon, Angle::Of_Degrees(az), false)));
  }
}

// Altitudes are interpolated linearly in azimuth between neighbouring points, and the last point
// joins the first through north. From 350 to 10 degrees is a span of 20: azimuth 355 is a quarter
// of the way, 10 + 20/4 = 15, and 0 is half way, 20. The other way round spans 340 degrees, so 180
// is its middle, again 20. Text after the second number is ignored.
TEST_F(SkyLineTest, ProfilesInterpolateAroundTheCircle) {
  struct Case {
    const char* content;
    std::vector<std::pair<double, double>> expected;  // azimuth, horizon altitude
  } const cases[] = {
      {"0, 10\n180, 30\n", {{0, 10}, {90, 20}, {180, 30}, {270, 20}}},
      {"180, 30\n0, 10\n", {{0, 10}, {90, 20}, {180, 30}, {270, 20}}},  // any order
      {"350, 10\n10, 30\n", {{0, 20}, {355, 15}, {5, 25}, {180, 20}}},  // through north
      {"10, 5, whatever\n", {{10, 5}, {200, 5}}},                       // one point all round
      {"100, -1\n", {{100, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Write_Horizon(Bom + c.content);
    Sky_Line::Read();
    for (const auto& [az, alt] : c.expected) {
      // A horizon below 0 cannot be probed this way, since directions under 0 degrees never count
      // as above. The checks after the loop do it instead, using the profile of the last row,
      // which must therefore stay last.
      if (alt >= 0.0) Expect_Horizon(az, alt);
    }
  }
  // Below 0 degrees nothing is hidden that is above the mathematical horizon.
  const Angle::Value az = Angle::Of_Degrees(100.0);
  EXPECT_TRUE(Sky_Line::Is_Above(Earth::Direction_Of(Angle::Of_Degrees(30.0), az, false)));
  EXPECT_TRUE(Sky_Line::Is_Above(Earth::Direction_Of(Angle::Of_Degrees(0.5), az, false)));
  // This direction is above the profile at -1 degree but below 0, and 0 decides.
  EXPECT_FALSE(Sky_Line::Is_Above(Earth::Direction_Of(Angle::Of_Degrees(-0.5), az, false)));
}

TEST_F(SkyLineTest, FilesWithoutPointsHideNothingAbove) {
  // Blank lines and a lone byte order mark are accepted as a horizon at 0 degrees. The test of bad
  // files below has the contents that are refused as empty.
  for (const std::string& content : {Bom, Bom + "\n  \n\t\n", std::string("\n \n \n")}) {
    Write_Horizon(content);
    Sky_Line::Read();
    const Angle::Value az = Angle::Of_Degrees(123.0);
    EXPECT_TRUE(Sky_Line::Is_Above(Earth::Direction_Of(Angle::Epsilon, az, false)));
    EXPECT_FALSE(Sky_Line::Is_Above(Earth::Direction_Of(Angle::Zero, az, false)));
  }
}

TEST_F(SkyLineTest, LatinOneFilesAreRead) {
  // Without a byte order mark, the single byte B0 is read as a degree sign.
  Write_Horizon("0\xB0, 10\xB0\n180\xB0, 30\xB0\n");
  Sky_Line::Read();
  Expect_Horizon(90.0, 20.0);
}

TEST_F(SkyLineTest, BadFilesAreRefusedWithTheirLine) {
  // The two rows of blanks find the exact limit: "10, 5x" has 6 characters, so filling up with the
  // maximum less 6 gives a line of just the maximum, which is read and refused for its altitude.
  // One blank more and the line counts as too long.
  const std::string name_holder = Sky_Line::Actual_Filename();
  struct Case {
    std::string content;
    // Compared as a prefix; the rows ending in an open bracket leave out the reason that follows
    // it.
    std::string message_start;
  } const cases[] = {
      {"", name_holder + " is empty"},
      {"\n", name_holder + " is empty"},
      {Bom + "0, 4\nx, 5\n", "Incorrect azimuth in " + name_holder + ": x, 5 ("},
      {Bom + "10\n", "Incorrect altitude in " + name_holder + ": 10 ("},
      // A message quotes the start of a long line only; a line beyond the limit is not read.
      {Bom + "0, 4\nx" + std::string(1000, 'y') + ", 5\n",
       "Incorrect azimuth in " + name_holder + ": x" + std::string(Strings::Excerpt_Length - 1, 'y') + "... ("},
      {"0, 4\n10, 5x" + std::string(Line_Reader::Maximum_Length - 6, ' ') + "\n",
       "Incorrect altitude in " + name_holder + ": 10, 5x" + std::string(Strings::Excerpt_Length - 6, ' ') + "... ("},
      {"0, 4\n10, 5x" + std::string(Line_Reader::Maximum_Length - 5, ' ') + "\n", "Line 2 too long in " + name_holder},
      {"0, 4\n" + std::string(10'000'000, '0') + ", 5\n", "Line 2 too long in " + name_holder},
  };
  // A good horizon first: a bad file leaves it in force.
  Write_Horizon(Bom + "0, 10\n180, 30\n");
  Sky_Line::Read();
  for (const Case& c : cases) {
    Write_Horizon(c.content);
    (void)Error::Message();
    EXPECT_THROW(Sky_Line::Read(), Error::Occurred);
    const std::string message = Error::Message();
    EXPECT_EQ(message.substr(0, c.message_start.size()), c.message_start) << message.substr(0, 200);
    // Holds for the line of ten million characters too: its content must not get into the message.
    EXPECT_LT(message.size(), 1000u);
  }
  // Half way between 10 and 30 of the good horizon, so none of the refused files changed it.
  Expect_Horizon(90.0, 20.0);
}

TEST_F(SkyLineTest, SpaceDirectionsWithoutValueAreNotAbove) {
  EXPECT_FALSE(Sky_Line::Is_Above(Space::Unknown_Direction, Angle::Zero));
}

TEST_F(SkyLineTest, AddedPointsAreAppended) {
  // A direction without a value is dropped silently, and not even the file is created.
  Sky_Line::Add(Earth::Unknown_Direction);
  EXPECT_FALSE(std::filesystem::exists(Sky_Line::New_Filename()));
  const Earth::Direction d1 = Earth::Direction_Of(Angle::Of_Degrees(12.5), Angle::Of_Degrees(215.25), false);
  const Earth::Direction d2 = Earth::Direction_Of(Angle::Of_Degrees(-1.0), Angle::Of_Degrees(3.0), true);
  Sky_Line::Add(d1);
  Sky_Line::Add(d2);
  // The byte order mark stands once, at the start of the file, although two calls wrote to it.
  // Azimuth comes first, the same order that Read expects.
  EXPECT_EQ(Content_Of(Sky_Line::New_Filename()), Bom + Earth::Az_Image_Of(d1) + ", " + Earth::Alt_Image_Of(d1) + "\n" +
                                                      Earth::Az_Image_Of(d2) + ", " + Earth::Alt_Image_Of(d2) + "\n");
  Sky_Line::Clear();
  EXPECT_FALSE(std::filesystem::exists(Sky_Line::New_Filename()));
  Sky_Line::Clear();  // a missing file is no error
}

TEST_F(SkyLineTest, AFailingAddKeepsWhatWasRecorded) {
  const Earth::Direction d = Earth::Direction_Of(Angle::Of_Degrees(12.5), Angle::Of_Degrees(215.25), false);
  Sky_Line::Add(d);
  // Taken after the first point, so its size is the limit at which the second append has no room
  // left.
  const std::string recorded = Content_Of(Sky_Line::New_Filename());
  // No file may grow any more: the append fails.
  Fixture::With_File_Size_Limit(recorded.size(), [&] { Sky_Line::Add(d); });
  // Neither a lost point nor part of a new line is allowed. The failing Add must not throw either,
  // or the test would end before this check.
  EXPECT_EQ(Content_Of(Sky_Line::New_Filename()), recorded);
}

// The four calls depend on their order: the points go into the file opened by Create, and Read
// needs it closed. The middle of 5 and 25 degrees is 15. The tolerance is 8 units, not 2, as the
// angles pass through text on the way.
TEST_F(SkyLineTest, GeneratedHorizonIsReadBack) {
  Sky_Line::Create();
  Sky_Line::Append(Earth::Direction_Of(Angle::Of_Degrees(5.0), Angle::Of_Degrees(0.0), false));
  Sky_Line::Append(Earth::Direction_Of(Angle::Of_Degrees(25.0), Angle::Of_Degrees(180.0), false));
  Sky_Line::Close();
  Sky_Line::Read();
  Expect_Horizon(90.0, 15.0, 8);
}

}  // namespace
