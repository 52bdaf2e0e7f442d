// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/alignment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "astronomy/astro_sphlib.h"
#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/line_reader.h"
#include "foundation/strings.h"
#include "pointing/matrix.h"
#include "pointing/parameter.h"
#include "tests/foundation/scratch.h"

namespace {

using Fixture::Content_Of;

// Drives the alignment unit through its shared module state, from reported sightings to
// corrections, grid and files. A test builds directions with Raw or Degrees and hands them to
// Alignment::Set; the sighting held there is then consumed by Store, by Add for the grid, or by
// Add_First, Add_Second and Add_Third for the three-star solution. Since Set overwrites that one
// sighting, each step has to follow the Set it belongs to. Apply or Read turns points into the
// grid in Matrix, whose availability the tests check. The fixture starts the units afresh in a
// scratch directory.
Earth::Direction Raw(std::uint32_t alt, std::uint32_t az, bool inverse = false) {
  return Earth::Direction_Of(Angle::Value{alt}, Angle::Value{az}, inverse);
}

// Goes through the conversion from degrees, so tests that compare exact counts or file text use
// Raw instead.
Earth::Direction Degrees(double alt, double az, bool inverse = false) {
  return Earth::Direction_Of(Angle::Of_Degrees(alt), Angle::Of_Degrees(az), inverse);
}

// The start order matters: the environment variable is set before Application::Start, and Matrix
// and Alignment start after the application whose data directory they use.
class AlignmentTest : public testing::Test {
 protected:
  AlignmentTest() {
    // Called before setenv, while the variable still has the value from outside the test.
    scratch_.Remember("STELLARIUM_DATA_PATH");
    ::setenv("STELLARIUM_DATA_PATH", scratch_.Path("planetarium").c_str(), 1);
    Application::Start();
    Matrix::Start();
    Alignment::Start();
    (void)Error::Message();
  }
  // The directory is created first because an ofstream does not create missing folders. Opening
  // truncates, so each call replaces the previous content, and the temporary stream closes at the
  // end of the statement, which puts the text on disk before Read runs.
  void Data_File(const std::string& content) {
    std::filesystem::create_directories(Application::Composure("AlignmentData"));
    std::ofstream(Alignment::Alignment_Filename(), std::ios::binary) << content;
  }
  // An empty result means that Read raised nothing. The text is taken from Error::Message, not
  // from the exception, and an exception of another type passes through and fails the test.
  std::string Read_Message() {
    try {
      Alignment::Read();
    } catch (const Error::Occurred&) {
      return Error::Message();
    }
    return "";
  }
  Fixture::Scratch scratch_;
};

// A one-star alignment needs a hand correction: a known offset that is not zero. The
// zero adjustment of the flipped pier side and the unknown offset held before the first
// report are none.
TEST_F(AlignmentTest, OneStarOffsetIsAKnownHandCorrection) {
  EXPECT_FALSE(Alignment::Has_One_Star_Offsets());  // before the first Set
  EXPECT_FALSE(Alignment::Is_One_Star());
  // The rows cover both pier sides, and the last two use the smallest possible offsets: one count
  // up in altitude, and 0xFFFFFFFF, which is -1 count in azimuth. Even these count as a hand
  // correction, so the comparison with zero has no tolerance.
  const struct {
    Earth::Direction offset;
    bool has_offsets;
  } cases[] = {{Earth::Zero_Direction, false},    {Earth::Direction_Of(Angle::Zero, Angle::Zero, true), false},
               {Earth::Unknown_Direction, false}, {Degrees(0.0, 0.1), true},
               {Degrees(-0.1, 0.0, true), true},  {Raw(1, 0), true},
               {Raw(0, 0xFFFFFFFFu, true), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << Earth::Alt_Offset_Image_Of(c.offset) << " "
                                    << Earth::Az_Offset_Image_Of(c.offset) << (c.offset.Is_Inverse ? " inverse" : "")
                                    << (c.offset.Is_Known ? "" : " unknown"));
    // The sighting takes its pier side from the offset, so the two agree in each row.
    Alignment::Set(Degrees(30, 40, c.offset.Is_Inverse), c.offset);
    EXPECT_EQ(Alignment::Has_One_Star_Offsets(), c.has_offsets);
    EXPECT_EQ(Alignment::Is_One_Star(), c.has_offsets);
  }
}

TEST_F(AlignmentTest, StoredPointsAreAppendedLineByLine) {
  // Nominal direction = direction - offset: 90 and 270 degrees.
  Alignment::Set(Raw((1u << 30) - 120, 3u * (1u << 30) + 350), Raw(static_cast<std::uint32_t>(-120), 350));
  Alignment::Store();
  // 5 - 10 gives -5, stored as 4294967291, and 1 - 2 gives 4294967295; the inverse side turns the
  // leading N into I.
  Alignment::Set(Raw(5, 1, true), Raw(10, 2));  // wraps below 0
  Alignment::Store();
  // Directions are written as unsigned counts and offsets as signed ones: (2^30 - 120) - (-120) =
  // 1073741824, and (3 * 2^30 + 350) - 350 = 3221225472, followed by -120 and 350.
  EXPECT_EQ(Content_Of(Alignment::New_Alignment_Filename()),
            "N 1073741824 3221225472 -120 350\nI 4294967291 4294967295 10 2\n");
  EXPECT_EQ(Alignment::New_Alignment_Filename(), Application::Composure("AlignmentData") + "/New_Data.txt");
}

TEST_F(AlignmentTest, AFailingStoreKeepsWhatWasRecorded) {
  Alignment::Set(Degrees(30, 40), Degrees(0.1, -0.1));
  Alignment::Store();
  const std::string recorded = Content_Of(Alignment::New_Alignment_Filename());
  // The limit equals the present file size, so the second Store cannot append a single byte. The
  // comparison below also shows that the attempt does not truncate or rewrite the first line.
  Fixture::With_File_Size_Limit(recorded.size(), [] { Alignment::Store(); });
  EXPECT_EQ(Content_Of(Alignment::New_Alignment_Filename()), recorded);
}

TEST_F(AlignmentTest, GridPointsOfBothPierSides) {
  EXPECT_FALSE(Alignment::Has_Correction());
  for (int k = 0; k < 5; ++k) {
    // Checked with 0, 1, 2, 3 and 4 points recorded; the fifth Add is the one that makes the data
    // sufficient.
    EXPECT_FALSE(Alignment::Has_Correction_Data());
    Alignment::Set(Degrees(20 + 10 * k, 70 * k), Degrees(0.01 * k, -0.02));
    Alignment::Add();
  }
  EXPECT_TRUE(Alignment::Has_Correction());
  EXPECT_TRUE(Alignment::Has_Correction_Data());
  Alignment::Apply();
  EXPECT_TRUE(Matrix::Is_Available());
  // The total goes from 5 to 6, but the points are judged per pier side, so a single inverse point
  // makes the data as a whole insufficient again.
  Alignment::Set(Degrees(40, 40, true), Degrees(0.5, 0.5));
  Alignment::Add();
  EXPECT_EQ(Alignment::Number_Of_Aligned_Stars(), 6);
  EXPECT_FALSE(Alignment::Has_Correction_Data());  // one inverse point is too few
  // Adds the same sighting four more times. Repeats count as points, so the inverse side reaches 1
  // + 4 = 5.
  for (int k = 0; k < 4; ++k) Alignment::Add();
  EXPECT_TRUE(Alignment::Has_Correction_Data());
  Alignment::Clear_Corrections();
  EXPECT_EQ(Alignment::Number_Of_Aligned_Stars(), 0);
  EXPECT_TRUE(Alignment::Has_Correction());  // the grid stays
}

TEST_F(AlignmentTest, ReadersDoNotWaitForAGridBuild) {
  for (int k = 0; k < 5; ++k) {
    Alignment::Set(Degrees(20 + 10 * k, 70 * k), Degrees(0.01 * k, -0.02));
    Alignment::Add();
  }
  // Atomics, because both threads use them without a lock: started holds the readers back until
  // the builder thread runs, and done marks the return of Apply.
  std::atomic<bool> started{false}, done{false};
  std::thread action([&] {
    started = true;
    Alignment::Apply();
    done = true;
  });
  while (!started) std::this_thread::yield();
  // The telescope's readers run while the build does: many of their calls return
  // before it ends, not just those made before it took hold.
  int answered_during_build = 0;
  while (!done) {
    (void)Alignment::Corrections();
    Angle::Value alt = Angle::Of_Degrees(30.0), az = Angle::Zero;
    Matrix::Correct(alt, az, false);
    // Counts a pass if the build is still running after both calls have returned. A reader that
    // blocked until the end of the build would find done set, or nearly so, and add next to
    // nothing.
    if (!done) ++answered_during_build;
  }
  // The thread refers to local variables, so it has to end before they go out of scope.
  action.join();
  // A few passes may slip in before the build takes hold; more than 100 cannot be explained that
  // way.
  EXPECT_GT(answered_during_build, 100);
  EXPECT_TRUE(Matrix::Is_Available());
}

TEST_F(AlignmentTest, DataFileBuildsTheGrid) {
  // Five records on the normal side, the smallest number from which a grid is built; their values
  // are raw counts, not degrees.
  Data_File(
      "N 100 200 -5 7\nN 400000000 200 -5 7\nN 800000000 900000000 3 1\nN 100 2000000000 0 0\n"
      "N 1000000000 3000000000 -9 9\n");
  EXPECT_EQ(Read_Message(), "");
  EXPECT_TRUE(Matrix::Is_Available());
  // With a grid from Matrix.bin the file is not read at all.
  Data_File("X 1 2 3 4\n");
  // A line of kind X is refused when it is read, so the empty message shows that the file was
  // skipped.
  EXPECT_EQ(Read_Message(), "");
}

TEST_F(AlignmentTest, BadDataLinesStopTheStartUp) {
  const std::string name = Alignment::Alignment_Filename();
  // The numeric rows sit just past a limit: 4294967296 is 2^32, one more than an azimuth can hold,
  // and 2147483648 is 2^31, one more than a signed offset can hold. Fields are separated by
  // exactly one blank, so a double blank makes the whole line incorrect. In the long rows the
  // visible start has 14 characters, or 15 with its blank: Maximum_Length - 15 nines fill a line
  // to the limit, and one more nine exceeds it.
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"X 100 200 -5 7", "Incorrect Value for KIND in line <X 100 200 -5 7> of " + name},
      {"N -100 200 -5 7", "Incorrect Value for ALTITUDE in line <N -100 200 -5 7> of " + name},
      {"N 100 4294967296 -5 7", "Incorrect Value for AZIMUTH in line <N 100 4294967296 -5 7> of " + name},
      {"N 100 200 -5", "Incorrect Line <N 100 200 -5> in " + name},
      {"N 100 200 -5 7 9", "Incorrect Line <N 100 200 -5 7 9> in " + name},
      {"N 100  200 -5 7", "Incorrect Line <N 100  200 -5 7> in " + name},
      {"", "Incorrect Line <> in " + name},
      {"I 100 200 5 2147483648", "Incorrect Value for AZIMUTH_OFFSET in line <I 100 200 5 2147483648> of " + name},
      {"N 100 200 +-5 7", "Incorrect Value for ALTITUDE_OFFSET in line <N 100 200 +-5 7> of " + name},
      {"N 100 200 -5 7", "Alignment - less then 5 data records"},
      // A message quotes the start of a long line only; a line beyond the limit is not read.
      {"N 100 200 -5 7" + std::string(1000, '0'), "Incorrect Value for AZIMUTH_OFFSET in line <N 100 200 -5 7" +
                                                      std::string(Strings::Excerpt_Length - 14, '0') + "...> of " +
                                                      name},
      {"N 100 200 -5 7 " + std::string(Line_Reader::Maximum_Length - 15, '9'),
       "Incorrect Line <N 100 200 -5 7 " + std::string(Strings::Excerpt_Length - 15, '9') + "...> in " + name},
      {"N 100 200 -5 7 " + std::string(Line_Reader::Maximum_Length - 14, '9'), "Line 1 too long in " + name},
      {"N 100 200 -5 7 " + std::string(10'000'000, '9'), "Line 1 too long in " + name},
  };
  for (const auto& c : cases) {
    Data_File(c.line + "\n");
    EXPECT_EQ(Read_Message(), c.message);
    // Also a precondition for the next row: once a grid exists, Read no longer looks at the data
    // file.
    EXPECT_FALSE(Matrix::Is_Available());
  }
}

// A full turn is 2^32 counts, so 1200000000 is about 100.6 degrees and -2147483648 is -180
// degrees, the lowest offset a line can hold. The altitudes run from about 83.8 to 89.7 degrees.
TEST_F(AlignmentTest, LargeOffsetsNeverStopTheStartUpNorTheCorrection) {
  // Large azimuth corrections of opposite sign near the zenith are genuine sightings; a
  // grid through them that could not be interpolated is refused when it is built.
  Data_File(
      "N 1000000000 100 0 1200000000\nN 1000000000 1000000000 0 -1200000000\n"
      "N 1050000000 2000000000 0 1200000000\nN 1050000000 3000000000 0 -1200000000\n"
      "N 1070000000 4000000000 0 -2147483648\n");
  EXPECT_EQ(Read_Message(), "");
  // Whatever grid was taken, correcting any direction on either pier side never fails.
  for (std::uint32_t alt = 0; alt < 64; ++alt) {
    for (std::uint32_t az = 0; az < 64; ++az) {
      for (bool inverse : {false, true}) {
        // A shift by 26 gives steps of 2^26 counts, or 5.625 degrees; 64 of them make a full turn.
        // The altitudes therefore include values below the horizon and past the zenith.
        Angle::Value a{alt << 26}, z{az << 26};
        EXPECT_NO_THROW(Matrix::Correct(a, z, inverse));
      }
    }
  }
}

// A file that is absent is accepted silently, unlike one that is present with fewer than five
// records.
TEST_F(AlignmentTest, MissingDataFileLeavesNoGrid) {
  EXPECT_EQ(Read_Message(), "");
  EXPECT_FALSE(Matrix::Is_Available());
}

// A star at declination Dec and hour angle Tau as the mount sees it at the site.
Earth::Direction Star(double dec, double tau) {
  // Takes the pole height from Parameter, so Parameter::Read has to run before this is called.
  // Equhor counts azimuth from south, and adding 180 makes it count from north.
  const double phi = Angle::Degrees_Of(Parameter::Pole_Height());
  const Astro::Sphlib::Horizontal h = Astro::Sphlib::Equhor(dec, tau, phi);
  return Degrees(h.H, h.Az + 180.0);
}

TEST_F(AlignmentTest, ThreeStarAlignment) {
  Stellarium::Start();
  Parameter::Read();
  EXPECT_EQ(Alignment::Corrections(), Space::Unknown_Direction);
  // Zero offsets make the actual directions equal the nominal ones, so the solution should have
  // neither a pole offset nor a declination correction.
  Alignment::Set(Star(20, 330), Earth::Zero_Direction);
  Alignment::Add_First();
  Alignment::Set(Star(45, 20), Earth::Zero_Direction);
  Alignment::Add_Second();
  Alignment::Set(Star(5, 60), Earth::Zero_Direction);
  Alignment::Add_Third();
  const Earth::Direction pole = Alignment::Pole_Offsets();
  EXPECT_TRUE(pole.Is_Known);
  // Signed_Of comes first because a tiny negative angle is stored as a count near 2^32 and would
  // otherwise read as almost 360 degrees.
  EXPECT_LT(std::abs(Angle::Degrees_Of(Angle::Signed_Of(pole.Alt))), 1e-5);
  EXPECT_LT(std::abs(Angle::Degrees_Of(Angle::Signed_Of(pole.Az))), 1e-5);
  const Space::Direction corrections = Alignment::Corrections();
  EXPECT_TRUE(corrections.Is_Known);
  EXPECT_LT(std::abs(Angle::Degrees_Of(Angle::Signed_Of(corrections.Dec))), 1e-3);
  EXPECT_TRUE(Alignment::Rotations().Is_Known);

  // Handing over the offsets also uses them up: corrections and pole offsets become unknown, and a
  // second call returns zero. That is why the corrections were copied beforehand.
  const Alignment::Offsets pending = Alignment::Synchronized_Offsets();
  EXPECT_NEAR(pending[Device::D2], Angle::Degrees_Of(Angle::Signed_Of(corrections.Dec)), 1e-6);
  EXPECT_FALSE(Alignment::Corrections().Is_Known);
  EXPECT_FALSE(Alignment::Pole_Offsets().Is_Known);
  EXPECT_EQ(Alignment::Synchronized_Offsets(), Alignment::Zero_Offset);
  EXPECT_EQ(Alignment::System_Error(), Angle::Zero);
}

TEST_F(AlignmentTest, ThreeStarAlignmentWithoutSolution) {
  Stellarium::Start();
  Parameter::Read();
  Alignment::Set(Star(20, 330), Earth::Zero_Direction);
  Alignment::Add_First();
  // Set is not called again, so all three stars are the same sighting and no rotation can be
  // determined from them.
  Alignment::Add_Second();
  try {
    Alignment::Add_Third();
    FAIL() << "no failure";
  } catch (const Alignment::Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find("three-star"), std::string::npos) << failure.what();
  }
  // The failed attempt leaves no partial result behind.
  EXPECT_FALSE(Alignment::Corrections().Is_Known);
}

TEST(AlignmentImage, EightDecimalsOfTheRoundedValue) {
  EXPECT_EQ(Alignment::Image_Of(1.5), " 1.50000000");
  EXPECT_EQ(Alignment::Image_Of(-0.25), "-0.25000000");
  EXPECT_EQ(Alignment::Image_Of(0.0), " 0.00000000");
  // The sign is chosen after rounding to eight decimals, so a tiny negative value gets the blank
  // of a positive one. The limit is inclusive: 360.0 has an image, 360.5 raises Constraint_Error.
  EXPECT_EQ(Alignment::Image_Of(-1.0e-12), " 0.00000000");
  EXPECT_EQ(Alignment::Image_Of(360.0), " 360.00000000");
  EXPECT_THROW((void)Alignment::Image_Of(360.5), Constraint_Error);
}

}  // namespace
