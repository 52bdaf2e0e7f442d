// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/user_seams.h"

#include <mutex>

#include "foundation/exceptions.h"
#include "ui/user_input.h"
#include "ui/user_private.h"

namespace User {

namespace {

using Private::Window_State;

Button_View View_Of(const Private::Button_Slot& slot) { return {slot.Text, slot.Is_Enabled}; }

}  // namespace

// Takes the scalars, texts and rows in a single With_State call, so the fields of the view belong
// to one moment. The texts come from the state's slots and not from toolkit controls, which lets a
// test read them without a window.
Window_View View_For_Tests() {
  Window_View view;
  std::vector<Gui::Information> rows;
  bool has_park_row = false;
  Private::With_State([&](Window_State& state) {
    view.Goto_Park = View_Of(state.Goto_Park);
    view.Stop_Synch = View_Of(state.Stop_Synch);
    view.Operation_Button = View_Of(state.Operation_Button);
    view.Next_Clear_Button = View_Of(state.Next_Clear_Button);
    view.Status_Line = state.Status_Line;
    view.Target = state.Target.Text;
    view.Description = state.Description.Text;
    view.Progress = state.Progress_Value;
    view.The_Target_Selection = state.The_Target_Selection;
    view.The_Page = state.The_Page;
    view.Is_Expert_Mode = state.Is_Expert_Mode;
    view.Synchronizing_Is_Enabled = state.Synchronizing_Is_Enabled;
    view.Alignment_Adding_Is_Enabled = state.Alignment_Adding_Is_Enabled;
    view.Is_Entering_Number = state.Is_Entering_Number;
    view.The_Operation = state.The_Operation;
    view.The_Alignment_Star = state.The_Alignment_Star;
    view.The_Next_Width = state.The_Next_Width;
    // The loop bounds are those of the view's arrays (18 and 6 texts), so the state's Display and
    // Results must hold at least as many boxes, in the same page order.
    for (std::size_t box = 0; box < view.Display.size(); ++box) view.Display[box] = state.Display[box].Text;
    for (std::size_t box = 0; box < view.Results.size(); ++box) view.Results[box] = state.Results[box].Text;
    view.Orientation = state.Orientation_Box.Text;
    view.Autoguiding = state.Autoguiding_Box.Text;
    view.Air_Pressure = state.Air_Pressure_Box.Text;
    view.Temperature = state.Temperature_Box.Text;
    view.Operation_Box = state.Operation_Box.Text;
    view.Max_Magnitude = state.Magnitude_Box.Text;
    view.Setup = state.Setup;
    view.Last_Error = state.Last_Error;
    // While the list is hidden both locals keep their start values, so view.Rows stays empty even
    // if the state still holds rows.
    if (!state.List_Is_Hidden) {
      rows = state.Rows;
      has_park_row = state.Has_Park_Row;
    }
  });
  // Row texts are made after With_State has returned, from the copies taken inside it. The park
  // row is not an element of Rows: it is the flag Has_Park_Row, asked for with No_Information, and
  // it has to go in first to be row 1.
  if (has_park_row) view.Rows.push_back(Private::Display_Text_Handler(0, Gui::No_Information));
  for (const Gui::Information row : rows) view.Rows.push_back(Private::Display_Text_Handler(0, row));
  return view;
}

// Changes the slot's text and nothing else. The entry takes effect when the matching routine runs:
// "-5°C" typed into "Temperature" becomes the stored -5 in Define_Temperature.
void Type_Into_For_Tests(const std::string& box_title, const std::string& text) {
  Private::With_State([&](Window_State& state) {
    if (box_title == "Autoguiding") {
      state.Autoguiding_Box.Text = text;
    } else if (box_title == "Air Pressure") {
      state.Air_Pressure_Box.Text = text;
    } else if (box_title == "Temperature") {
      state.Temperature_Box.Text = text;
    } else if (box_title == "Max Magnitude") {
      state.Magnitude_Box.Text = text;
    } else if (box_title == "Orientation") {
      state.Orientation_Box.Text = text;
    } else if (box_title == "Operation") {
      state.Operation_Box.Text = text;
    } else {
      // A misspelt title throws, so a test cannot go on with an entry that went nowhere.
      throw Constraint_Error("no box " + box_title);
    }
  });
}

void Click_Row_For_Tests(int row) {
  // The lambda's return type is written out because its branches return different types, which
  // would not deduce to one optional.
  const std::optional<Gui::Information> information =
      Private::With_State([row](Window_State& state) -> std::optional<Gui::Information> {
        if (row == 1 && state.Has_Park_Row) return Gui::No_Information;
        // Objects begin at row 2, whether or not there is a park row. With three objects, rows 2
        // to 4 give Rows[0] to Rows[2], and row 5 fails as 4 > 3. Testing row < 2 first keeps the
        // cast to an unsigned type from seeing a negative number.
        if (row < 2 || static_cast<std::size_t>(row - 1) > state.Rows.size()) return std::nullopt;
        return state.Rows[static_cast<std::size_t>(row - 2)];
      });
  if (!information) throw Constraint_Error("no such row");
  // Called once With_State has returned, with a copy of the row's information.
  Private::Select_Target(*information);
}

void Set_Action_Handler_For_Tests(Action_Handler the_handler) {
  Private::With_State([&the_handler](Window_State& state) { state.Action_Routine = std::move(the_handler); });
}

void Set_Message_Box_For_Tests(std::function<void(const std::string&)> routine) {
  Private::With_State([&routine](Window_State& state) { state.Message_Box_For_Tests = std::move(routine); });
}

void Set_Expert_Mode_For_Tests(bool is_expert_mode) {
  Private::With_State([is_expert_mode](Window_State& state) {
    state.Is_Expert_Mode = is_expert_mode;
    // Fills the Setup page's slots as Create_Setup_Page does, but without creating controls.
    // Switching the mode off leaves the texts as they are.
    if (is_expert_mode) Private::Set_Setup_Texts(state);
  });
}

void Enter_Page_For_Tests(Page the_page) {
  Private::With_State([the_page](Window_State& state) { state.The_Page = the_page; });
}

Gui::Page Page_For_Tests(Page the_page) {
  return Private::With_State([the_page](Window_State& state) {
    switch (the_page) {
      case Page::Is_Control:
        return state.Control_Page;
      case Page::Is_Display:
        return state.Display_Page;
      case Page::Is_Setup:
        return state.Setup_Page;
    }
    // Reached when the_page matches none of the cases; the caller then gets an empty page.
    return Gui::Page{};
  });
}

void Reset_For_Tests() {
  Input::Reset_For_Tests();
  // The window lock is recursive, so this thread may take it again inside the guarded call. The
  // input queue is reset before the lock is taken.
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  // Every field back to its start value; the controls are gone with the window.
  Private::With_State([](Window_State& state) { state = Window_State{}; });
}

}  // namespace User
