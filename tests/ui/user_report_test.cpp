// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What the window makes of a telescope report: the Display page's and the Setup page's
// texts, the "Visible in" text and the band of the global alignment.

#include "ui/user_report.h"

#include <gtest/gtest.h>

#include <chrono>

#include "astronomy/angle.h"
#include "tests/ui/window_fixture.h"

namespace {

using namespace std::chrono_literals;
using User::Report::Display_Texts_Of;

// The table pins the rounding. The span is rounded to whole seconds, half a second upwards, so
// 59500ms becomes 60 s and reads "1 minute", while 400ms becomes 0 and gives an empty text. From
// an hour on, seconds are dropped and the minutes rounded up: 7261 s is 2 h 1 min 1 s and reads "2
// hours 2 minutes".
TEST(Report, VisibleIn) {
  const struct {
    Time::Ut span;
    const char* text;
  } cases[] = {
      {125s, "Visible in 2 minutes 5 seconds"},
      {45s, "Visible in 45 seconds"},
      {3601s, "Visible in 1 hour 1 minute"},  // 61 minutes, rounded up
      {7200s, "Visible in 2 hours"},
      {59500ms, "Visible in 1 minute"},
      {400ms, ""},
      {500ms, "Visible in 1 second"},
      {61s, "Visible in 1 minute 1 second"},
      {3599s, "Visible in 59 minutes 59 seconds"},
      {7261s, "Visible in 2 hours 2 minutes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(User::Report::Visible_In_Image_Of(c.span), c.text) << c.span.count();
  }
  // A negative span and one of 2^31 s, one more than a signed 32-bit integer holds, are refused
  // with an exception instead of giving a text.
  EXPECT_THROW(User::Report::Visible_In_Image_Of(-1s), Constraint_Error);
  EXPECT_THROW(User::Report::Visible_In_Image_Of(std::chrono::seconds(1LL << 31)), Constraint_Error);
}

// The upper limit of each step belongs to it: 1000 still gives 30.0, while 1001 gives 20.0. A
// negative magnitude gets the same width as 0.
TEST(Report, NextWidthByMaximumMagnitude) {
  const struct {
    int magnitude;
    double width;
  } cases[] = {{0, 45.0}, {-500, 45.0}, {1000, 30.0}, {1001, 20.0}, {2000, 20.0}, {3000, 15.0}, {3001, 10.0}};
  for (const auto& c : cases) EXPECT_EQ(User::Report::Next_Width_Of(c.magnitude), c.width) << c.magnitude;
}

TEST(Report, AnEmptyReportShowsNothing) {
  for (const std::string& text : Display_Texts_Of(Telescope::Data{}, {})) EXPECT_EQ(text, "");
  // The count of 3 must not appear either: for this operation the first text stays empty, too.
  for (const std::string& text : User::Report::Results_Of(Telescope::Data{}, User::Operation::Align_1_Star, 3)) {
    EXPECT_EQ(text, "");
  }
}

TEST(Report, TheDisplayPageBoxesShowTheirFields) {
  Os::Clock::Manual clock{Os::Clock::Utc(2026, 3, 14, 21, 30, 0)};
  // The manual clock has to be in place before Time::Universal() is called below; that fixes the
  // universal time text at 21:30:00.0.
  Os::Clock::Scoped_Source source{clock};
  Telescope::Data data;
  // Declination comes first and right ascension second, both in degrees. The latter is shown in
  // hours, 15 degrees to the hour, so 90 gives 6h.
  data.Target_Direction = Space::Direction_Of(Angle::Of_Degrees(-5.5), Angle::Of_Degrees(90.0));
  data.Actual_Direction = Space::Direction_Of(Angle::Of_Degrees(20.25), Angle::Of_Degrees(180.0));
  // Altitude comes before azimuth here, but the page shows azimuth first: 200 lands in texts[4]
  // and 30 in texts[5].
  data.Local_Direction = Earth::Direction_Of(Angle::Of_Degrees(30.0), Angle::Of_Degrees(200.0), true);
  data.Adjustment = Earth::Direction_Of(Angle::Of_Degrees(-0.5), Angle::Of_Degrees(0.25), false);
  data.Motor_Positions.Positions = Motor::Position_Of(Angle::Of_Degrees(10.0), Angle::Of_Degrees(350.0));
  data.Motor_Positions.Inverted = true;
  data.Universal_Time = Time::Universal();
  data.Time_Adjustment = -1250ms;
  User::Report::Drive_Facts facts{Motor::Celsius::Of_Degrees(23.5), Device::Time_Synch_State::Synchronised};
  const auto texts = Display_Texts_Of(data, facts);
  EXPECT_EQ(texts[0], "6h00m00.00s");    // Target RA
  EXPECT_EQ(texts[1], "-5°30'00.0\"");   // Target DEC
  EXPECT_EQ(texts[2], "12h00m00.00s");   // Actual RA
  EXPECT_EQ(texts[3], "+20°15'00.0\"");  // Actual DEC
  EXPECT_EQ(texts[4], "200°00'00.0\"");  // Azimuth
  EXPECT_EQ(texts[5], "+30°00'00.0\"");  // Altitude
  EXPECT_EQ(texts[6], "+0°15'00.0\"");   // Az Adjustment
  EXPECT_EQ(texts[7], "-0°30'00.0\"");   // Alt Adjustment
  EXPECT_EQ(texts[8], "");               // Az Offset: unknown
  EXPECT_EQ(texts[9], "");
  EXPECT_EQ(texts[10], " 10.000000");  // Motor 1
  EXPECT_EQ(texts[11], " 350.000000");
  EXPECT_EQ(texts[12], "TRUE");
  EXPECT_EQ(texts[13], " 23.5°C");
  EXPECT_EQ(texts[14], "Synchronised");
  // The expected text is computed from the same universal time, so this checks which value the box
  // shows, not the sidereal time arithmetic.
  EXPECT_EQ(texts[15], Time::Image_Of(Time::Lmst_Of(data.Universal_Time)));
  EXPECT_EQ(texts[16], "21:30:00.0");
  EXPECT_EQ(texts[17], "-1.250000000s");
  // The opposite signs of the two values above: a positive number has a space where the minus
  // would stand.
  facts.Board_Temperature = Motor::Celsius::Of_Degrees(-5.0);
  data.Time_Adjustment = 500ms;
  EXPECT_EQ(Display_Texts_Of(data, facts)[13], "-5.0°C");
  EXPECT_EQ(Display_Texts_Of(data, facts)[17], " 0.500000000s");
}

TEST(Report, TheSetupPageShowsTheThreeStarResults) {
  Telescope::Data data;
  data.Pole_Offsets = Earth::Direction_Of(Angle::Of_Degrees(0.5), Angle::Of_Degrees(-1.0), false);
  data.Rotations = Space::Direction_Of(Angle::Of_Degrees(1.5), Angle::Of_Degrees(-0.25));
  data.System_Error = Angle::Of_Degrees(0.125);
  const auto texts = User::Report::Results_Of(data, User::Operation::Align_Local, 12);
  EXPECT_EQ(texts[0], "12");
  EXPECT_EQ(texts[1], "-1°00'00.0\"");    // Pole Az Offset
  EXPECT_EQ(texts[2], "+0°30'00.0\"");    // Pole Alt Offset
  EXPECT_EQ(texts[3], "-0°15'00.000\"");  // Ra Rotation
  EXPECT_EQ(texts[4], "+1°30'00.000\"");  // Dec Rotation
  EXPECT_EQ(texts[5], "+0°07'30.000\"");  // System Error
  // The same data and count under another operation: the star count disappears from the first
  // text.
  EXPECT_EQ(User::Report::Results_Of(data, User::Operation::Align_Pole_Axis, 12)[0], "");
}

// The window shows the pages' fields only while the page is on show.
class Report_Pages : public Fixture::Window {};

TEST_F(Report_Pages, FieldsOfAPageNotOnShowAreNotTouched) {
  Choose_Park_Position();
  Telescope::Data data = Report(Telescope::State::Tracking);
  data.Target_Direction = Space::Direction_Of(Angle::Of_Degrees(10.0), Angle::Of_Degrees(15.0));
  // The report carries a target direction, but the Display page has not been entered, so its first
  // box stays empty. The same report given again after entering the page fills it: 15 degrees are
  // 1h.
  User::Show(data);
  EXPECT_EQ(User::View_For_Tests().Display[0], "");
  User::Enter_Page_For_Tests(User::Page::Is_Display);
  User::Show(data);
  EXPECT_EQ(User::View_For_Tests().Display[0], "1h00m00.00s");
  EXPECT_EQ(User::View_For_Tests().Results[5], "");
}

}  // namespace
