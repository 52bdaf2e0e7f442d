// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The keyboard hand box: motion keys through the input queue, number entry and Enter.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pointing/sky_line.h"
#include "tests/ui/window_fixture.h"

namespace {

using User::Action;
namespace Keys = Gui::Key_Codes;
namespace Input = User::Input;

class Keyboard : public Fixture::Window {
 protected:
  static void Press(Gui::Key_Code key) { User::Key_Handler(Gui::Key_Event::Key_Pressed, key); }
  static void Release(Gui::Key_Code key) { User::Key_Handler(Gui::Key_Event::Key_Released, key); }
  static void Type(std::initializer_list<Gui::Key_Code> keys) {
    for (const Gui::Key_Code key : keys) {
      Press(key);
      Release(key);
    }
  }
  // The command waiting in the input queue, taken as the input thread would; "" when none.
  static std::string Taken() {
    if (!Input::Manager().Has_Command()) return "";
    return Input::Image_Of(Input::Manager().Take());
  }
  // Enter as the input thread carries it out.
  static void Enter() {
    Type({Keys::Kp_Enter});
    ASSERT_EQ(Taken(), "ENTER");
    User::Enter_Handling();
  }
};

TEST_F(Keyboard, AHeldArrowMovesUntilItsRelease) {
  Press(Keys::Kp_4);
  EXPECT_EQ(Taken(), "MOVE_LEFT");
  Release(Keys::Kp_4);
  EXPECT_EQ(Taken(), "END_MOVE");
  EXPECT_FALSE(User::View_For_Tests().Is_Entering_Number);
  Press(Keys::K_Page_Up);
  EXPECT_EQ(Taken(), "INCREASE");
  Release(Keys::K_Page_Up);
  EXPECT_EQ(Taken(), "END_CHANGE");
  const std::vector<std::string> lines = Log_Lines();
  EXPECT_TRUE(Contains(lines, "User - Key pressed:  100"));
  EXPECT_TRUE(Contains(lines, "User - Key released:  100"));
  EXPECT_TRUE(Contains(lines, "Input - Command => MOVE_LEFT from KEYPAD"));
}

TEST_F(Keyboard, StarFiveSevenEnterGoesToNumberFiftySeven) {
  Choose_Park_Position();
  Show_List(Data::Kind::Messier, {31, 57, 42});
  Type({Keys::Kp_Multiply, Keys::Kp_5, Keys::Kp_7});
  EXPECT_EQ(Taken(), "");  // the digits' keys move nothing
  Enter();
  EXPECT_EQ(User::Target_Name(), Name::Image_Of(Id_Of(57)));
  EXPECT_EQ(Signalled(), (std::vector<Action>{Action::Define_Target, Action::Go_To}));
  EXPECT_FALSE(User::View_For_Tests().Is_Entering_Number);
  EXPECT_TRUE(Contains(Log_Lines(), "User - Key released:  106"));
}

// In Ready the number typed chooses no star: the park position is the target, as the manager
// makes it, and the goto that follows is the manager's to refuse there.
TEST_F(Keyboard, InReadyANumberTypedLeavesTheParkPositionTheTarget) {
  Choose_Park_Position();
  Show_List(Data::Kind::Messier, {57});
  User::Show(Report(Telescope::State::Ready));
  const std::string park = User::Target_Name();
  Type({Keys::Kp_Multiply, Keys::Kp_5, Keys::Kp_7});
  Enter();
  EXPECT_EQ(User::Target_Name(), park);
  EXPECT_EQ(User::View_For_Tests().The_Target_Selection, User::Target_Selection::Park_Position);
  EXPECT_EQ(Signalled(), (std::vector<Action>{Action::Define_Target, Action::Go_To}));
}

TEST_F(Keyboard, SlashZeroEnterParks) {
  Show_List(Data::Kind::Messier, {31});
  User::Click_Row_For_Tests(2);
  Signalled();
  Type({Keys::Kp_Divide, Keys::Kp_0});
  Enter();
  EXPECT_EQ(User::View_For_Tests().The_Target_Selection, User::Target_Selection::Park_Position);
  EXPECT_EQ(Signalled(), (std::vector<Action>{Action::Define_Target, Action::Park}));
}

TEST_F(Keyboard, ANumberNoVisibleTargetCarriesSignalsNothing) {
  Show_List(Data::Kind::Messier, {31});
  Type({Keys::K_Tab, Keys::Kp_5, Keys::Kp_7});  // M57 is not visible
  Enter();
  EXPECT_TRUE(Signalled().empty());
  EXPECT_FALSE(User::View_For_Tests().Is_Entering_Number);
  // Before any list: nothing to find either.
  User::Reset_For_Tests();
  User::Set_Action_Handler_For_Tests([](Action) { FAIL() << "signalled"; });
  Type({Keys::Kp_Multiply, Keys::Kp_1});
  Enter();
}

// An LX200 client's synch comes as Enter. While no controller is taken (DISCONNECTED,
// STARTUP) it does nothing, and says so as the window's own synch does, in the status line
// and the log; a controller taken, Enter does what it does, and from the keyboard it is no
// synch.
TEST_F(Keyboard, AClientsSynchWhileNoControllerIsTakenIsTold) {
  using Telescope::State;
  const struct {
    State status;
    bool is_a_synch;
    const char* line;
    std::vector<Action> signalled;
  } cases[] = {
      {State::Disconnected, true, "DISCONNECTED - synch not executed", {}},
      {State::Startup, true, "STARTUP - synch not executed", {}},
      {State::Disconnected, false, "DISCONNECTED", {}},
      {State::Tracking, true, "TRACKING", {Action::Go_To}},
      {State::Startup, false, "STARTUP", {}},
  };
  Show_List(Data::Kind::Messier, {31});
  User::Click_Row_For_Tests(2);
  long told = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    User::Signal_Action(Action::Update);  // no notice of the case before
    User::Show(Report(c.status));
    Signalled();
    User::Enter_Handling(c.is_a_synch);
    EXPECT_EQ(User::View_For_Tests().Status_Line, c.line);
    EXPECT_EQ(Signalled(), c.signalled);
    if (c.signalled.empty() && c.is_a_synch) ++told;
    const std::vector<std::string> lines = Log_Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "<E> User - synch not executed"), told);
  }
}

TEST_F(Keyboard, NoNumberEntryWhileAMoveRuns) {
  Input::Put(Device::Command::Move_Right, Input::Source::Handbox);
  EXPECT_EQ(Taken(), "MOVE_RIGHT");
  Type({Keys::K_Tab});
  EXPECT_FALSE(User::View_For_Tests().Is_Entering_Number);
  Press(Keys::Kp_8);  // still a motion key, which the queue refuses during another's move
  Release(Keys::Kp_8);
  EXPECT_EQ(Taken(), "");
  Input::Put(Device::Command::No_Command, Input::Source::Handbox);
  EXPECT_EQ(Taken(), "END_MOVE");
}

TEST_F(Keyboard, DuringNumberEntryArrowsAddDigitsAndBackspaceStillStops) {
  Type({Keys::Kp_Multiply});
  Press(Keys::Kp_4);
  EXPECT_EQ(Taken(), "");  // the press is dropped, the release adds 4
  Release(Keys::Kp_4);
  Press(Keys::K_Back);
  EXPECT_EQ(Taken(), "STOP");
  Release(Keys::K_Back);
  EXPECT_FALSE(User::View_For_Tests().Is_Entering_Number);
}

TEST_F(Keyboard, ANumberBeyondRangeIsAbandonedAndEnterThenGoes) {
  Show_List(Data::Kind::Messier, {31});
  User::Click_Row_For_Tests(2);
  User::Show(Report(Telescope::State::Tracking));  // Goto enabled
  Signalled();
  Type({Keys::Kp_Multiply});
  for (int digit = 0; digit < 10; ++digit) Type({Keys::Kp_9});
  EXPECT_FALSE(User::View_For_Tests().Is_Entering_Number);  // 9999999999 > 2**31 - 1
  Enter();
  EXPECT_EQ(Signalled(), std::vector<Action>{Action::Go_To});
}

TEST_F(Keyboard, AltHeldIgnoresPresses) {
  Press(Keys::K_Menu);
  Press(Keys::Kp_4);
  EXPECT_EQ(Taken(), "");
  Release(Keys::K_Menu);
  Press(Keys::Kp_4);
  EXPECT_EQ(Taken(), "MOVE_LEFT");
  const std::vector<std::string> lines = Log_Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "User - Key pressed:  100"), 1);  // the second press only
}

// On the Setup page the keys belong to its boxes; a move started before still ends with
// its key's release.
TEST_F(Keyboard, TheSetupPageTakesNoKeys) {
  Press(Keys::Kp_2);
  EXPECT_EQ(Taken(), "MOVE_DOWN");
  User::Enter_Page_For_Tests(User::Page::Is_Setup);
  Type({Keys::Kp_Multiply, Keys::Kp_Left, Keys::Kp_Enter});
  EXPECT_FALSE(User::View_For_Tests().Is_Entering_Number);
  Release(Keys::Kp_2);
  EXPECT_EQ(Taken(), "END_MOVE");
  Press(Keys::Kp_Left);
  EXPECT_EQ(Taken(), "");
  EXPECT_FALSE(Contains(Log_Lines(), "User - Key pressed:  37"));
}

TEST_F(Keyboard, InExpertModeEnterAndTheDecimalKeyPressTheAlignmentButtons) {
  Enter_With(true, true);
  Choose_Park_Position();
  Type({Keys::Kp_Multiply, Keys::Kp_3});
  User::Type_Into_For_Tests("Operation", "Set Sky Line");
  User::Define_Operation();
  User::Show(Report(Telescope::State::Stopped));  // the operation button: Add, enabled
  ASSERT_TRUE(User::View_For_Tests().Operation_Button.Is_Enabled);
  Enter();
  EXPECT_TRUE(User::View_For_Tests().Is_Entering_Number);  // the number stays pending
  EXPECT_TRUE(User::View_For_Tests().Next_Clear_Button.Is_Enabled);
  EXPECT_TRUE(std::filesystem::exists(Sky_Line::New_Filename()));  // a horizon point was added
  Type({Keys::Kp_Decimal});                                        // Clear
  EXPECT_FALSE(User::View_For_Tests().Next_Clear_Button.Is_Enabled);
  EXPECT_FALSE(std::filesystem::exists(Sky_Line::New_Filename()));
}

}  // namespace
