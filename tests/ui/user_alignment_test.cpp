// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The alignment workflow of the Setup page, driven as the user and the telescope's
// reports drive it: the buttons it offers and what it writes through the alignment model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "astronomy/astro_sphlib.h"
#include "pointing/alignment.h"
#include "pointing/numerics.h"
#include "pointing/sky_line.h"
#include "sky/lexicon.h"
#include "tests/ui/window_fixture.h"

namespace {

using Telescope::State;
using User::Action;

class Workflow : public Fixture::Window {
 protected:
  Workflow() {
    Enter_With(true, true);
    Choose_Park_Position();
  }
  static void Choose(const std::string& operation) {
    User::Type_Into_For_Tests("Operation", operation);
    User::Define_Operation();
  }
  // Reports of the telescope approaching a star and then tracking it, a second apart,
  // with the controller's hand correction given.
  void Tracking_On(const Earth::Direction& star, const Earth::Direction& adjustment = Earth::Zero_Direction) {
    for (const State status : {State::Approaching, State::Tracking}) {
      clock_.Advance(std::chrono::seconds(1));
      Telescope::Data data = Report(status);
      data.Local_Direction = star;
      data.Adjustment = adjustment;
      User::Show(data);
    }
  }
  // A star's horizontal direction by declination and hour angle at the site.
  static Earth::Direction Star(double dec, double tau) {
    const double phi = Angle::Degrees_Of(Angle::Signed_Of(Parameter::Pole_Height()));
    const Astro::Sphlib::Horizontal h = Astro::Sphlib::Equhor(dec, tau, phi);
    return Earth::Direction_Of(Angle::Of_Degrees(h.H), Angle::Of_Degrees(h.Az + 180.0), false);
  }
  static User::Button_View Operation_Button() { return User::View_For_Tests().Operation_Button; }
  static User::Button_View Next_Clear_Button() { return User::View_For_Tests().Next_Clear_Button; }
};

TEST_F(Workflow, ChoosingAnOperation) {
  const struct {
    const char* operation;
    const char* operation_text;
    const char* next_text;
    bool clear_is_enabled;
  } cases[] = {
      {"Set Sky Line", "Add", "Clear", true},  // a horizon is defined: its recorded points can go
      {"Align Local", "Add", "Clear", false},
      {"Align Pole Axis", "Add First", "Clear", false},
      {"Align 1 Star", "Align", "Clear", false},
      {"Align Global", "Align", "Next", false},  // the text of the previous operation stays
  };
  ASSERT_TRUE(Sky_Line::Is_Defined());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    Choose(c.operation);
    EXPECT_EQ(Operation_Button(), (User::Button_View{c.operation_text, false}));
    EXPECT_EQ(Next_Clear_Button(), (User::Button_View{c.next_text, c.clear_is_enabled}));
  }
  EXPECT_EQ(Name::Actual_List().Kind, Data::Kind::Hip);  // the global alignment walks the HIP catalogue
  EXPECT_EQ(Signalled(), std::vector<Action>{Action::Define_Catalog});
  EXPECT_EQ(User::View_For_Tests().The_Next_Width, 10.0);
  EXPECT_TRUE(Contains(Log_Lines(), "User - Operation - Align_Global - Maximum Magnitude: 4.000"));
  EXPECT_TRUE(Contains(Log_Lines(), "User - Next Width: 1.00000000000000E+01"));
}

TEST_F(Workflow, OneStarAlignmentAfterAHandCorrection) {
  Choose("Align 1 Star");
  User::Perform_Goto();
  Tracking_On(Star(20, 330));
  EXPECT_FALSE(Operation_Button().Is_Enabled);  // no hand correction yet
  // The user corrects the position by hand while tracking.
  Telescope::Data data = Report(State::Adjusting);
  data.Local_Direction = Star(20, 330);
  data.Adjustment = Earth::Direction_Of(Angle::Of_Degrees(0.1), Angle::Of_Degrees(-0.2), false);
  User::Show(data);
  data.Status = State::Tracking;
  User::Show(data);
  EXPECT_EQ(Operation_Button(), (User::Button_View{"Align", true}));
  Signalled();
  User::Handle_Add_Or_Adjust();
  EXPECT_EQ(Signalled(), std::vector<Action>{Action::Align});
  EXPECT_FALSE(Operation_Button().Is_Enabled);
}

// Align stays disabled until the user has corrected the position by hand: not while no
// report has carried a correction, not for the zero correction of the flipped pier side.
TEST_F(Workflow, TheOneStarAlignButtonWaitsForARealHandCorrection) {
  Choose("Align 1 Star");
  User::Perform_Goto();
  const Earth::Direction star = Star(20, 330);
  const Earth::Direction flipped_star = Earth::Direction_Of(star.Alt, star.Az, true);
  const struct {
    const char* what;
    Earth::Direction adjustment;
    bool is_enabled;
  } cases[] = {
      {"no correction reported yet", Earth::Unknown_Direction, false},
      {"the flipped side without correction", Earth::Direction_Of(Angle::Zero, Angle::Zero, true), false},
      {"a correction on the flipped side", Earth::Direction_Of(Angle::Of_Degrees(-0.05), Angle::Zero, true), true},
      {"the correction taken back", Earth::Direction_Of(Angle::Zero, Angle::Zero, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tracking_On(flipped_star, c.adjustment);
    EXPECT_EQ(Operation_Button(), (User::Button_View{"Align", c.is_enabled}));
  }
}

TEST_F(Workflow, ThreeStarAlignment) {
  Choose("Align Pole Axis");
  User::Perform_Goto();
  const Earth::Direction stars[] = {Star(20, 330), Star(45, 20), Star(5, 60)};
  const char* texts[] = {"Add First", "Add Second", "Add Third"};
  for (int star = 0; star < 3; ++star) {
    Tracking_On(stars[star]);
    EXPECT_EQ(Operation_Button(), (User::Button_View{texts[star], true})) << star;
    User::Handle_Add_Or_Adjust();
  }
  EXPECT_EQ(Operation_Button().Text, "Adjust");
  EXPECT_TRUE(Alignment::Pole_Offsets().Is_Known);
  EXPECT_EQ(Signalled(), (std::vector<Action>{Action::Go_To, Action::Go_To}));  // back to the target
  // Tracking again: Align takes the model over and starts anew.
  Tracking_On(stars[2]);
  EXPECT_EQ(Operation_Button(), (User::Button_View{"Align", true}));
  User::Handle_Add_Or_Adjust();
  EXPECT_EQ(Signalled(), std::vector<Action>{Action::Align});
  EXPECT_EQ(Operation_Button(), (User::Button_View{"Add First", false}));
}

TEST_F(Workflow, AFailedThreeStarEvaluationStartsAgain) {
  Choose("Align Pole Axis");
  User::Perform_Goto();
  for (int star = 0; star < 3; ++star) {
    Tracking_On(Star(20, 330));  // the same star three times: no solution
    User::Handle_Add_Or_Adjust();
  }
  EXPECT_EQ(Operation_Button(), (User::Button_View{"Add First", false}));
  EXPECT_TRUE(Next_Clear_Button().Is_Enabled);
  EXPECT_EQ(User::View_For_Tests().The_Alignment_Star, User::Alignment_Star::First_Star);
  User::Handle_Next_Or_Clear();  // Clear
  EXPECT_FALSE(Next_Clear_Button().Is_Enabled);
}

TEST_F(Workflow, LocalAlignmentCollectsPointsAndAppliesThem) {
  Choose("Align Local");
  User::Perform_Goto();
  User::Enter_Page_For_Tests(User::Page::Is_Setup);
  for (int point = 0; point < 5; ++point) {
    Tracking_On(Star(10.0 * point, 20.0 * point - 40.0),
                Earth::Direction_Of(Angle::Of_Degrees(0.01), Angle::Of_Degrees(0.02), false));
    ASSERT_TRUE(Operation_Button().Is_Enabled) << point;
    User::Handle_Add_Or_Adjust();
    EXPECT_EQ(Operation_Button(), (User::Button_View{"Add", false}));
  }
  EXPECT_EQ(User::View_For_Tests().Results[0], "4");  // shown with the report before the fifth point
  User::Show(Report(State::Stopped));
  EXPECT_EQ(User::View_For_Tests().Results[0], "5");
  EXPECT_EQ(Operation_Button(), (User::Button_View{"Apply", true}));
  User::Handle_Add_Or_Adjust();
  EXPECT_EQ(Operation_Button(), (User::Button_View{"Add", false}));
  EXPECT_TRUE(Alignment::Has_Correction());
}

// The global alignment: each Add stores the point and approaches, within the altitude band
// around the first point, the unused star with the largest azimuth.
TEST_F(Workflow, GlobalAlignmentWalksTheBandOfTheFirstPoint) {
  Choose("Align Global");
  *targets_ = Name::Actual_List();
  for (std::int32_t index = 0; index < targets_->Last; ++index)
    Name::Visibility_Changed_For(targets_->Ids[index], true);
  User::Define(targets_.get());
  const Earth::Direction first = Earth::Direction_Of(Angle::Of_Degrees(40.0), Angle::Of_Degrees(120.0), false);

  // The band's stars brighter than 4.000 by azimuth, largest first, as found here.
  std::vector<std::pair<double, std::string>> band;
  for (std::int32_t index = 0; index < targets_->Last; ++index) {
    const Name::Id& item = targets_->Ids[index];
    if (Name::Type_Of(item) != Data::Object_Type::Star || !(Name::Magnitude_Of(item) < 4.0f)) continue;
    const Earth::Direction d = Numerics::Direction_Of(Name::Direction_Of(item, Time::Universal()), Time::Lmst());
    if (std::abs(Angle::Degrees_Of(Angle::Signed_Of(d.Alt)) - 40.0) < 5.0) {
      band.emplace_back(Angle::Degrees_Of(d.Az), Name::Image_Of(item));
    }
  }
  std::sort(band.rbegin(), band.rend());
  ASSERT_GE(band.size(), 2u);

  User::Perform_Goto();
  Signalled();
  for (std::size_t step = 0; step < 2; ++step) {
    Tracking_On(first);
    ASSERT_TRUE(Operation_Button().Is_Enabled);
    EXPECT_TRUE(Next_Clear_Button().Is_Enabled);
    User::Handle_Add_Or_Adjust();
    EXPECT_EQ(User::Target_Name(), band[step].second) << step;
    EXPECT_EQ(Signalled(), (std::vector<Action>{Action::Define_Target, Action::Go_To}));
  }
  std::ifstream stored(Alignment::New_Alignment_Filename());
  std::string line;
  int lines = 0;
  while (std::getline(stored, line)) ++lines;
  EXPECT_EQ(lines, 2);
}

TEST_F(Workflow, AStarAsFaintAsTheLimitIsNoCandidate) {
  Choose("Align Global");
  *targets_ = Name::Actual_List();
  Set_Visible(91262, true);  // Vega alone
  User::Define(targets_.get());
  const Name::Id vega = Id_Of(91262);
  const Earth::Direction at_vega = Numerics::Direction_Of(Name::Direction_Of(vega, Time::Universal()), Time::Lmst());
  const int vega_magnitude = static_cast<int>(std::lround(Name::Magnitude_Of(vega) * 1000.0));
  User::Perform_Goto();
  User::Type_Into_For_Tests("Max Magnitude", User::Magnitude_Image_Of(vega_magnitude));
  Tracking_On(at_vega);
  User::Handle_Add_Or_Adjust();
  EXPECT_EQ(User::Target_Name(), "<" + Lexicon::Image_Of(Lexicon::Word::Park_Position) + ">");
  User::Type_Into_For_Tests("Max Magnitude", User::Magnitude_Image_Of(vega_magnitude + 1));
  User::Handle_Next_Or_Clear();
  EXPECT_EQ(User::Target_Name(), Name::Image_Of(vega));
}

}  // namespace
