// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window's actions without a display: the repeat filter, the menus, the target
// list with its park row, and the Goto/Park and Stop/Synch buttons by state.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "sky/lexicon.h"
#include "tests/ui/window_fixture.h"
#include "ui/user_private.h"
#include "ui/user_report.h"

namespace {

using Telescope::State;
using User::Action;
using namespace std::chrono_literals;

class Actions : public Fixture::Window {};

// ---- the repeat filter

struct Repeat_Case {
  Action first;
  std::chrono::milliseconds later;
  Action second;
  bool second_is_signalled;
};

TEST_F(Actions, ARepeatedActionWithinHalfASecondIsADoubleClick) {
  const Repeat_Case cases[] = {
      {Action::Go_To, 100ms, Action::Go_To, false},
      {Action::Go_To, 499ms, Action::Go_To, false},
      {Action::Go_To, 500ms, Action::Go_To, true},
      {Action::Go_To, 100ms, Action::Park, true},
      {Action::Park, 10ms, Action::Park, false},
      {Action::Stop, 200ms, Action::Stop, false},
      {Action::Align, 200ms, Action::Align, false},
      {Action::Synch, 200ms, Action::Synch, false},
      {Action::Update, 10ms, Action::Update, true},
      {Action::Define_Target, 0ms, Action::Define_Target, true},
      {Action::Define_Catalog, 0ms, Action::Define_Catalog, true},
  };
  for (const Repeat_Case& c : cases) {
    SCOPED_TRACE(User::Image_Of(c.first) + " then " + User::Image_Of(c.second));
    clock_.Advance(10s);
    User::Signal_Action(c.first);
    clock_.Advance(c.later);
    User::Signal_Action(c.second);
    const std::vector<Action> expected =
        c.second_is_signalled ? std::vector<Action>{c.first, c.second} : std::vector<Action>{c.first};
    EXPECT_EQ(Signalled(), expected);
  }
  EXPECT_TRUE(Contains(Log_Lines(), "User - Double Click on GO_TO"));
  EXPECT_TRUE(Contains(Log_Lines(), "User - Signal: DEFINE_CATALOG"));
}

TEST_F(Actions, TheRepeatIsMeasuredFromTheLastAcceptedAction) {
  User::Signal_Action(Action::Go_To);
  clock_.Advance(300ms);
  User::Signal_Action(Action::Go_To);  // dropped
  clock_.Advance(300ms);
  User::Signal_Action(Action::Go_To);  // 600 ms after the accepted one
  EXPECT_EQ(Signalled(), (std::vector<Action>{Action::Go_To, Action::Go_To}));
}

// The goto and the synch the program raises itself (the goto after a synch on a target)
// are no double clicks of the user's, nor does the user's next click count as one of them.
TEST_F(Actions, TheProgramsOwnGotoAndSynchAreNeverDoubleClicks) {
  User::Signal_Action(Action::Go_To);
  clock_.Advance(100ms);
  User::Perform_Goto();
  User::Perform_Goto();
  clock_.Advance(100ms);
  User::Signal_Action(Action::Go_To);  // 200 ms after the user's own: a double click
  clock_.Advance(1s);
  User::Signal_Action(Action::Synch);
  User::Perform_Synch();
  EXPECT_EQ(Signalled(),
            (std::vector<Action>{Action::Go_To, Action::Go_To, Action::Go_To, Action::Synch, Action::Synch}));
}

TEST_F(Actions, NothingIsSignalledWithoutAHandler) {
  User::Set_Action_Handler_For_Tests({});
  User::Signal_Action(Action::Go_To);
  EXPECT_FALSE(Contains(Log_Lines(), "User - Signal: GO_TO"));
}

// ---- the menus

TEST_F(Actions, TheCatalogMenuDefinesTheListAndTheSelectionUpdatesIt) {
  User::Catalog_Handler(Data::Kind::Messier);
  EXPECT_EQ(Name::Actual_List().Kind, Data::Kind::Messier);
  EXPECT_EQ(Name::Actual_List().Last, 110);
  User::Selection_Handler(User::Selection::Stars);
  EXPECT_EQ(Signalled(), (std::vector<Action>{Action::Define_Catalog, Action::Update}));
  EXPECT_TRUE(Contains(Log_Lines(), "User - Catalog: MESSIER"));
  EXPECT_TRUE(Contains(Log_Lines(), "User - Filter: STARS"));
}

TEST_F(Actions, IsSelectedByTheSelectionMenu) {
  using S = User::Selection;
  const struct {
    S selection;
    S object;
    bool is_selected;
  } cases[] = {
      {S::Stars, S::Multiple_Stars, true},
      {S::Stars, S::Stars, true},
      {S::Clusters, S::Multiple_Stars, false},
      {S::All_Objects, S::Galaxies, true},
      {S::Galaxies, S::Galaxies, true},
      {S::Multiple_Stars, S::Stars, false},
      {S::Near_Earth_Objects, S::Solar_System, false},
  };
  for (const auto& c : cases) {
    User::Selection_Handler(c.selection);
    EXPECT_EQ(User::Is_Selected(c.object), c.is_selected)
        << User::Image_Of(c.selection) << " / " << User::Image_Of(c.object);
  }
}

// ---- the target list

TEST_F(Actions, TheListShowsTheParkRowAndTheVisibleIdsInListOrder) {
  Show_List(Data::Kind::Messier, {57, 3, 31});
  const std::string park = "S0 <" + Lexicon::Image_Of(Lexicon::Word::Park_Position) + ">";
  EXPECT_EQ(
      User::View_For_Tests().Rows,
      (std::vector<std::string>{park, Name::Image_Of(Id_Of(3)), Name::Image_Of(Id_Of(31)), Name::Image_Of(Id_Of(57))}));
  // M42 becomes visible between the second and the third: it is row 4.
  Set_Visible(42, true);
  Set_Visible(3, false);
  User::Update_Targets();
  EXPECT_EQ(User::View_For_Tests().Rows,
            (std::vector<std::string>{park, Name::Image_Of(Id_Of(31)), Name::Image_Of(Id_Of(42)),
                                      Name::Image_Of(Id_Of(57))}));
  User::Clear_Targets();
  EXPECT_TRUE(User::View_For_Tests().Rows.empty());
}

TEST_F(Actions, AClickOnARowChoosesItsTarget) {
  Show_List(Data::Kind::Messier, {31, 57});
  User::Click_Row_For_Tests(1);
  const std::string park = "<" + Lexicon::Image_Of(Lexicon::Word::Park_Position) + ">";
  EXPECT_EQ(User::Target_Name(), park);
  EXPECT_EQ(User::View_For_Tests().The_Target_Selection, User::Target_Selection::Park_Position);
  EXPECT_TRUE(Contains(Log_Lines(), "User - Target: " + park));
  User::Click_Row_For_Tests(3);
  EXPECT_EQ(User::Target_Name(), Name::Image_Of(Id_Of(57)));
  EXPECT_EQ(User::View_For_Tests().The_Target_Selection, User::Target_Selection::Target_Object);
  EXPECT_EQ(Signalled(), (std::vector<Action>{Action::Define_Target, Action::Define_Target}));
}

// The target thread rewrites its list whenever it likes; the window's rows keep naming
// what they showed, and a row of a replaced list names nothing.
TEST_F(Actions, RowsNeverReadTheTargetThreadsListBehindItsBack) {
  Show_List(Data::Kind::Messier, {57});
  const Gui::Information m57_row =
      User::Private::With_State([](User::Private::Window_State& state) { return state.Rows.at(0); });
  const std::string m57 = Name::Image_Of(Id_Of(57));
  Name::Define(Data::Kind::Caldwell);
  *targets_ = Name::Actual_List();  // the list under the rows changes
  EXPECT_EQ(User::View_For_Tests().Rows.at(1), m57);
  User::Click_Row_For_Tests(2);
  EXPECT_EQ(User::Target_Name(), m57);
  EXPECT_EQ(Signalled(), std::vector<Action>{Action::Define_Target});
  User::Clear_Targets();
  Set_Visible(5, true);
  User::Define(targets_.get());
  User::Private::Select_Target(m57_row);  // a row of the earlier list
  EXPECT_TRUE(Signalled().empty());
  EXPECT_EQ(User::Target_Name(), m57);
  EXPECT_EQ(User::View_For_Tests().Rows.at(1), Name::Image_Of(Id_Of(5)));
}

// ---- the main buttons

struct Button_Case {
  State status;
  const char* goto_park;  // "" when the text is left as it was
  const char* stop_synch;
  int goto_enabled;  // -1 when left as it was
  int stop_enabled;
};

std::string Text(const std::optional<std::string>& text) { return text.value_or(""); }
int Enabling(const std::optional<bool>& enabled) { return enabled ? (*enabled ? 1 : 0) : -1; }

TEST(Main_Buttons, WithTheParkPositionAsTarget) {
  const Button_Case cases[] = {
      {State::Disconnected, "Park", "", 0, 0},    {State::Startup, "Park", "Synch", 0, 0},
      {State::Ready, "Park", "Synch", 1, 1},      {State::Parked, "Park", "", 0, 0},
      {State::Parking, "Park", "Stop", 0, 1},     {State::Stopped, "Park", "Synch", 1, 1},
      {State::Stopping, "Park", "Stop", 0, 0},    {State::Directing, "Park", "Stop", 0, 0},
      {State::Positioning, "Park", "Stop", 1, 1}, {State::Preparing, "Park", "", 1, 1},
      {State::Waiting, "Park", "", 1, 0},         {State::Approaching, "Park", "", 1, 1},
      {State::Tracking, "Park", "", 1, 1},        {State::Adjusting, "Park", "", 0, -1},
  };
  for (const Button_Case& c : cases) {
    SCOPED_TRACE(Telescope::Image_Of(c.status));
    const auto buttons = User::Report::Main_Buttons_For(c.status, User::Target_Selection::Park_Position, true);
    EXPECT_EQ(Text(buttons.Goto_Park_Text), c.goto_park);
    EXPECT_EQ(Text(buttons.Stop_Synch_Text), c.stop_synch);
    EXPECT_EQ(Enabling(buttons.Goto_Park_Enabled), c.goto_enabled);
    EXPECT_EQ(Enabling(buttons.Stop_Synch_Enabled), c.stop_enabled);
    EXPECT_EQ(buttons.Synchronizing_Is_Enabled, std::string(c.stop_synch) == "Synch");
  }
}

TEST(Main_Buttons, WithAnObjectAsTarget) {
  // Synch on targets: Synch while at rest (Ready, Parked, Stopped). Up to Ready no goto is
  // carried out: the Goto/Park button reads Park.
  const Button_Case with_synch[] = {
      {State::Disconnected, "Park", "Stop", 0, 0}, {State::Startup, "Park", "Stop", 0, 0},
      {State::Ready, "Park", "Synch", 1, 1},       {State::Parked, "Goto", "Synch", 1, 1},
      {State::Stopped, "Goto", "Synch", 1, 1},     {State::Parking, "Goto", "Stop", 0, 1},
      {State::Waiting, "Goto", "Stop", 1, 0},      {State::Tracking, "Goto", "Stop", 1, 1},
      {State::Adjusting, "Goto", "Stop", 0, -1},
  };
  for (const Button_Case& c : with_synch) {
    SCOPED_TRACE(Telescope::Image_Of(c.status));
    const auto buttons = User::Report::Main_Buttons_For(c.status, User::Target_Selection::Target_Object, true);
    EXPECT_EQ(Text(buttons.Goto_Park_Text), c.goto_park);
    EXPECT_EQ(Text(buttons.Stop_Synch_Text), c.stop_synch);
    EXPECT_EQ(Enabling(buttons.Goto_Park_Enabled), c.goto_enabled);
    EXPECT_EQ(Enabling(buttons.Stop_Synch_Enabled), c.stop_enabled);
  }
  // Without: always Stop, and at rest nothing to stop.
  const Button_Case without_synch[] = {
      {State::Ready, "Goto", "Stop", 1, 0},
      {State::Parked, "Goto", "Stop", 1, 0},
      {State::Stopped, "Goto", "Stop", 1, 0},
      {State::Approaching, "Goto", "Stop", 1, 1},
  };
  for (const Button_Case& c : without_synch) {
    SCOPED_TRACE(Telescope::Image_Of(c.status));
    const auto buttons = User::Report::Main_Buttons_For(c.status, User::Target_Selection::Target_Object, false);
    EXPECT_EQ(Text(buttons.Stop_Synch_Text), c.stop_synch);
    EXPECT_EQ(Enabling(buttons.Goto_Park_Enabled), c.goto_enabled);
    EXPECT_EQ(Enabling(buttons.Stop_Synch_Enabled), c.stop_enabled);
    EXPECT_FALSE(buttons.Synchronizing_Is_Enabled);
  }
}

TEST_F(Actions, TheFirstReportChoosesTheParkPositionAndTheNextShowsIt) {
  User::Show(Report(State::Ready));
  EXPECT_EQ(User::View_For_Tests().The_Target_Selection, User::Target_Selection::Park_Position);
  EXPECT_EQ(User::View_For_Tests().Status_Line, "");  // that report only chose the target
  EXPECT_FALSE(User::View_For_Tests().Goto_Park.Is_Enabled);
  User::Show(Report(State::Ready));
  const User::Window_View view = User::View_For_Tests();
  EXPECT_EQ(view.Status_Line, "READY");
  EXPECT_EQ(view.Goto_Park, (User::Button_View{"Park", true}));
  EXPECT_EQ(view.Stop_Synch, (User::Button_View{"Synch", true}));
  User::Perform_Stop_Or_Synch();
  User::Perform_Goto_Or_Park();
  EXPECT_EQ(Signalled(), (std::vector<Action>{Action::Synch, Action::Park}));
}

TEST_F(Actions, WithAnObjectGotoGoesAndStopGoesThroughTheInputQueue) {
  Enter_With(false, false);
  Choose_Park_Position();
  Show_List(Data::Kind::Messier, {31});
  User::Click_Row_For_Tests(2);
  User::Show(Report(State::Stopped));
  EXPECT_EQ(User::View_For_Tests().Goto_Park, (User::Button_View{"Goto", true}));
  EXPECT_EQ(User::View_For_Tests().Stop_Synch, (User::Button_View{"Stop", false}));
  User::Perform_Goto_Or_Park();
  User::Show(Report(State::Approaching));
  EXPECT_EQ(User::View_For_Tests().Stop_Synch, (User::Button_View{"Stop", true}));
  User::Perform_Stop_Or_Synch();
  EXPECT_EQ(Signalled(), (std::vector<Action>{Action::Define_Target, Action::Go_To}));
  ASSERT_TRUE(User::Input::Manager().Has_Command());
  EXPECT_EQ(User::Input::Manager().Take(), User::Input::Command::Stop);
  EXPECT_TRUE(Contains(Log_Lines(), "Input - Command => STOP from BUTTON"));
}

// The Goto/Park button does what it reads when it is pressed, also right after the target
// has changed (a click on a row, a link's goto emptying the target box): its text follows
// the target at once. Up to Ready it reads Park whatever the target: no goto is carried
// out there, and the target falls back to the park position. With the target box empty it
// acts on nothing: it is not offered, and pressed all the same it does nothing.
TEST_F(Actions, TheGotoParkButtonDoesWhatItReadsRightAfterTheTargetChanges) {
  enum class Step { Click_Star, Click_Park_Row, Link_Goto };
  Show_List(Data::Kind::Messier, {31});
  Choose_Park_Position();
  for (std::uint8_t value = 0; value <= Telescope::State_Last; ++value) {
    const auto status = static_cast<State>(value);
    SCOPED_TRACE(Telescope::Image_Of(status));
    User::Show(Report(status));
    for (const Step step : {Step::Click_Star, Step::Click_Park_Row, Step::Link_Goto, Step::Click_Park_Row}) {
      SCOPED_TRACE(static_cast<int>(step));
      switch (step) {
        case Step::Click_Star:
          User::Click_Row_For_Tests(2);
          break;
        case Step::Click_Park_Row:
          User::Click_Row_For_Tests(1);
          break;
        case Step::Link_Goto:
          User::Clear_Target();  // the received direction is the target
          break;
      }
      const std::string text = User::View_For_Tests().Goto_Park.Text;
      if (step == Step::Link_Goto) {
        EXPECT_FALSE(User::View_For_Tests().Goto_Park.Is_Enabled);
        clock_.Advance(1s);
        (void)Signalled();
        User::Perform_Goto_Or_Park();
        EXPECT_EQ(Signalled(), std::vector<Action>{}) << "it read " << text;
        continue;
      }
      EXPECT_EQ(text, step == Step::Click_Park_Row || status <= State::Ready ? "Park" : "Goto");
      if (step == Step::Click_Star) {
        // In Ready the star clicked is not the target: the park position is, at once.
        EXPECT_EQ(User::View_For_Tests().The_Target_Selection, status == State::Ready
                                                                   ? User::Target_Selection::Park_Position
                                                                   : User::Target_Selection::Target_Object);
      }
      clock_.Advance(1s);  // no double click
      (void)Signalled();
      User::Perform_Goto_Or_Park();
      EXPECT_EQ(Signalled(), std::vector<Action>{text == "Park" ? Action::Park : Action::Go_To}) << "it read " << text;
    }
  }
}

TEST_F(Actions, AdjustingKeepsTheStopButtonAndARepeatedStateTouchesNoButton) {
  Choose_Park_Position();
  User::Show(Report(State::Tracking));
  User::Show(Report(State::Adjusting));
  EXPECT_EQ(User::View_For_Tests().Goto_Park.Is_Enabled, false);
  EXPECT_EQ(User::View_For_Tests().Stop_Synch.Is_Enabled, true);
  // Unchanged state and target: the buttons stay as they are, the status line is written.
  User::Private::Set_Button_Enabling(&User::Private::Window_State::Goto_Park, true);
  User::Show(Report(State::Adjusting));
  EXPECT_EQ(User::View_For_Tests().Goto_Park.Is_Enabled, true);
  EXPECT_EQ(User::View_For_Tests().Status_Line, "ADJUSTING");
}

// A stop the mount made by itself is shown with its cause until the telescope reports no
// cause any more (the user's next request).
TEST_F(Actions, TheStatusLineTellsWhyTheMountStoppedByItself) {
  using Telescope::Stop_Cause;
  const struct {
    State status;
    Stop_Cause cause;
    const char* line;
  } cases[] = {
      {State::Disconnected, Stop_Cause::Link_Lost, "DISCONNECTED - link lost"},
      {State::Stopped, Stop_Cause::Link_Lost, "STOPPED - link lost"},
      {State::Stopped, Stop_Cause::Controller_Error, "STOPPED - controller error"},
      {State::Stopped, Stop_Cause::Not_Planned, "STOPPED - motion not planned"},
      {State::Stopped, Stop_Cause::Drive_Behind, "STOPPED - drive behind its motion"},
      {State::Stopped, Stop_Cause::Found_Moving, "STOPPED - found moving after the link was lost"},
      {State::Stopped, Stop_Cause::None, "STOPPED"},
      {State::Approaching, Stop_Cause::None, "APPROACHING"},
  };
  Choose_Park_Position();
  for (const auto& c : cases) {
    Telescope::Data report = Report(c.status);
    report.Stopped_By = c.cause;
    User::Show(report);
    EXPECT_EQ(User::View_For_Tests().Status_Line, c.line);
  }
}

// A lost controller's port opened again: what answers there instead explains the loss better
// than the loss; a notice of the user's own request takes its place until the next action.
TEST_F(Actions, TheStatusLineTellsWhatAnswersAtThePortOfALostController) {
  using Device::Port_Finding;
  using Telescope::Stop_Cause;
  const struct {
    Stop_Cause cause;
    Port_Finding finding;
    const char* line;
  } cases[] = {
      {Stop_Cause::Link_Lost, Port_Finding::Nothing_Known, "DISCONNECTED - link lost"},
      {Stop_Cause::Link_Lost, Port_Finding::No_Answer, "DISCONNECTED - no controller answers at the port"},
      {Stop_Cause::Link_Lost, Port_Finding::Stranger,
       "DISCONNECTED - a device answers at the port, but not as the controller"},
      {Stop_Cause::None, Port_Finding::No_Answer, "DISCONNECTED - no controller answers at the port"},
      {Stop_Cause::None, Port_Finding::Nothing_Known, "DISCONNECTED"},
  };
  Choose_Park_Position();
  for (const auto& c : cases) {
    Telescope::Data report = Report(State::Disconnected);
    report.Stopped_By = c.cause;
    report.At_The_Port = c.finding;
    User::Show(report);
    EXPECT_EQ(User::View_For_Tests().Status_Line, c.line);
    if (c.finding == Port_Finding::Nothing_Known) continue;
    User::Show_Notice(User::Synch_Not_Executed);
    EXPECT_EQ(User::View_For_Tests().Status_Line, "DISCONNECTED - synch not executed");
    User::Signal_Action(Action::Update);
    User::Show(report);
    EXPECT_EQ(User::View_For_Tests().Status_Line, c.line);
  }
}

// Why the mount stopped by itself explains the state: a notice (a goto not carried out)
// never takes its place, and shows only while there is no such cause. A notice tells of
// its moment: the next change of state ends it, or the next action.
TEST_F(Actions, TheStopCauseStaysInViewAndANoticeEndsWithTheNextStateOrAction) {
  const std::string notice = User::Goto_Not_Executed;
  const auto line = [] { return User::View_For_Tests().Status_Line; };
  const auto show = [](State status, Telescope::Stop_Cause cause) {
    Telescope::Data report = Report(status);
    report.Stopped_By = cause;
    User::Show(report);
  };
  using Telescope::Stop_Cause;
  Choose_Park_Position();
  // A notice that comes before any state is shown belongs to the first one shown.
  User::Show_Notice(notice);
  show(State::Parked, Stop_Cause::None);
  EXPECT_EQ(line(), "PARKED - " + notice);
  show(State::Disconnected, Stop_Cause::Link_Lost);
  User::Show_Notice(notice);
  EXPECT_EQ(line(), "DISCONNECTED - link lost");
  show(State::Ready, Stop_Cause::Link_Lost);
  User::Show_Notice(notice);
  EXPECT_EQ(line(), "READY - link lost");
  show(State::Ready, Stop_Cause::Link_Lost);
  EXPECT_EQ(line(), "READY - link lost");

  // Without a cause: until the state changes, and not back with the state.
  show(State::Parking, Stop_Cause::None);
  User::Show_Notice(notice);
  EXPECT_EQ(line(), "PARKING - " + notice);
  show(State::Parking, Stop_Cause::None);
  EXPECT_EQ(line(), "PARKING - " + notice);
  show(State::Parked, Stop_Cause::None);
  EXPECT_EQ(line(), "PARKED");
  show(State::Parking, Stop_Cause::None);
  EXPECT_EQ(line(), "PARKING");
  // Or until the next action.
  show(State::Parked, Stop_Cause::None);
  User::Show_Notice(notice);
  EXPECT_EQ(line(), "PARKED - " + notice);
  User::Signal_Action(Action::Update);
  show(State::Parked, Stop_Cause::None);
  EXPECT_EQ(line(), "PARKED");
}

TEST_F(Actions, ProgressAndTheComingPass) {
  User::Show(User::Percent{40});
  EXPECT_EQ(User::View_For_Tests().Progress, 40);
  EXPECT_THROW(User::Show(User::Percent{101}), Constraint_Error);
  User::Show(Time::Ut{std::chrono::seconds(125)});
  EXPECT_EQ(User::View_For_Tests().Description, "Visible in 2 minutes 5 seconds");
  User::Show(Time::Ut{std::chrono::milliseconds(400)});
  EXPECT_EQ(User::View_For_Tests().Description, "");
}

}  // namespace
