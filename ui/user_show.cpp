// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window: showing the telescope's reports.

#include <mutex>
#include <tuple>
#include <utility>

#include "foundation/exceptions.h"
#include "mount/motor.h"
#include "pointing/alignment.h"
#include "pointing/parameter.h"
#include "ui/user.h"
#include "ui/user_private.h"
#include "ui/user_report.h"
#include "ui/user_seams.h"

namespace User {

namespace {

using Private::Window_State;

void Evaluate_Buttons(Telescope::State status, Target_Selection selection) {
  const Report::Main_Buttons buttons = Report::Main_Buttons_For(status, selection, Parameter::Synch_On_Targets());
  Private::With_State([&](Window_State& state) {
    state.Autoguiding_Change = false;
    state.The_Status = status;
    state.Last_Target_Selection = selection;
    state.Buttons_Are_Set = true;
    state.Synchronizing_Is_Enabled = buttons.Synchronizing_Is_Enabled;
  });
  if (buttons.Goto_Park_Text) Private::Set_Button_Text(&Window_State::Goto_Park, *buttons.Goto_Park_Text);
  if (buttons.Stop_Synch_Text) Private::Set_Button_Text(&Window_State::Stop_Synch, *buttons.Stop_Synch_Text);
  switch (buttons.Alignment) {
    case Report::Main_Buttons::Alignment_Rule::Reset:
      Disable_Operation_Buttons(false);
      break;
    case Report::Main_Buttons::Alignment_Rule::Reset_Stopped:
      Disable_Operation_Buttons(true);
      break;
    case Report::Main_Buttons::Alignment_Rule::Tracking:
      if (Private::With_State([](Window_State& state) { return state.Is_Expert_Mode; })) Enable_Operation_Buttons();
      break;
  }
  if (buttons.Stop_Synch_Enabled) Private::Set_Button_Enabling(&Window_State::Stop_Synch, *buttons.Stop_Synch_Enabled);
  if (buttons.Goto_Park_Enabled) Private::Set_Button_Enabling(&Window_State::Goto_Park, *buttons.Goto_Park_Enabled);
}

// The boxes of the Display page and the alignment results are read-only and written only
// here: a text a box shows already is not written again. From one report to the next most
// of them stay the same, and each write is a call of the window thread.
void Show_In(Private::Box_Slot& slot, const std::string& text) {
  const bool changed = Private::With_State([&](Window_State&) { return slot.Text != text; });
  if (changed) Private::Set_Box(slot, text);
}

void Fill_Display_Page(const Telescope::Data& information) {
  Report::Drive_Facts facts;
  if (Motor::Board_Temperature_Is_Known()) facts.Board_Temperature = Motor::Board_Temperature();
  facts.Synch_State = Motor::Synch_State();
  const std::array<std::string, 18> texts = Report::Display_Texts_Of(information, facts);
  // In the order the values are taken: adjustment, offsets, motors, target, actual, local,
  // temperature, synch state, times.
  static constexpr std::array<Private::Display_Box, 18> order{
      Private::Alt_Adjustment, Private::Az_Adjustment, Private::Alt_Offset, Private::Az_Offset,  Private::Motor_1,
      Private::Motor_2,        Private::Flipped_Over,  Private::Target_Dec, Private::Target_Ra,  Private::Actual_Dec,
      Private::Actual_Ra,      Private::Altitude,      Private::Azimuth,    Private::Board_Temp, Private::Synch_State,
      Private::Lmst,           Private::Local_Time,    Private::Time_Offset};
  for (const Private::Display_Box box : order) Show_In(Private::State().Display[box], texts[box]);
}

void Fill_Setup_Page(const Telescope::Data& information) {
  const Operation the_operation = Private::With_State([](Window_State& state) { return state.The_Operation; });
  const int stars = the_operation == Operation::Align_Local ? Alignment::Number_Of_Aligned_Stars() : 0;
  const std::array<std::string, 6> texts = Report::Results_Of(information, the_operation, stars);
  for (std::size_t box = 0; box < texts.size(); ++box) Show_In(Private::State().Results[box], texts[box]);
}

}  // namespace

void Private::Follow_Target_Selection() {
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  const auto [status, selection, changed] = Private::With_State([](Window_State& state) {
    const Target_Selection shown = Private::Selection_Shown(state);
    const bool changed = state.Buttons_Are_Set && shown != state.Last_Target_Selection;
    return std::tuple(state.The_Status, shown, changed);
  });
  if (changed) Evaluate_Buttons(status, selection);
}

void Show(const Telescope::Data& information) {
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  const auto [chosen, selection, evaluate] = Private::With_State([&information](Window_State& state) {
    const Target_Selection shown = Private::Selection_Shown(state);
    const bool changed = !state.Buttons_Are_Set || shown != state.Last_Target_Selection || state.Autoguiding_Change ||
                         information.Status != state.The_Status;
    return std::tuple(state.The_Target_Selection, shown, changed);
  });
  if (chosen == Target_Selection::No_Target) {
    Private::Set_Park_Position();
    return;
  }
  // The alignment model learns the present direction and hand correction first, so that
  // the buttons evaluated below follow this report, not the one before.
  if (information.Adjustment.Is_Known) Alignment::Set(information.Local_Direction, information.Adjustment);
  if (evaluate) Evaluate_Buttons(information.Status, selection);
  std::string status_line;
  const Page page = Private::With_State([&](Window_State& state) {
    state.State_Image = Telescope::Image_Of(information.Status);
    // A notice tells of the moment it came: the next state ends it. One that came before
    // any state was shown belongs to the first.
    if (!state.Notice_State.empty() && state.State_Image != state.Notice_State) state.Notice.clear();
    state.Notice_State = state.Notice.empty() ? "" : state.State_Image;
    state.Stop_Cause = Report::Stop_Cause_Of(information);
    state.Port_Note = Report::Port_Note_Of(information);
    status_line = Private::Status_Line_Of(state);
    state.Status_Line = status_line;
    if (information.Local_Direction.Is_Known) state.The_Actual_Direction = information.Local_Direction;
    return state.The_Page;
  });
  Gui::Set_Status_Line(status_line);
  if (page == Page::Is_Display) {
    Fill_Display_Page(information);
  } else if (page == Page::Is_Setup) {
    Fill_Setup_Page(information);
  }
}

void Show(Percent the_progress) {
  if (the_progress > 100) throw Constraint_Error("User.Show: progress beyond 100");
  // While tracking the report repeats 0 every half second: the bar is only given a change.
  const auto [bar, changed] = Private::With_State([the_progress](Window_State& state) {
    const bool changed = state.Progress_Shown != the_progress;
    state.Progress_Value = the_progress;
    state.Progress_Shown = the_progress;
    return std::pair(state.Progress, changed);
  });
  if (changed) bar.Report_Progress(the_progress);
}

void Show(Time::Ut visible_in) { Show_Description(Report::Visible_In_Image_Of(visible_in)); }

}  // namespace User
