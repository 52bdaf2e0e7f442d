// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What tests (and the window's own parts) reach of the main window beyond its interface:
// the callbacks of its controls, menus and keys, and a copy of what it shows. The program
// itself uses only user.h.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "sky/name.h"
#include "ui/gui.h"
#include "ui/user.h"
#include "ui/user_setup.h"

namespace User {

// ---- callbacks (the toolkit calls them; tests may call them directly)

void Perform_Goto_Or_Park();
void Perform_Stop_Or_Synch();
void Selection_Handler(Selection the_filter);
void Catalog_Handler(Data::Kind the_catalog);
void Key_Handler(Gui::Key_Event key_event, Gui::Key_Code key_code);

// The alignment workflow's controls.
void Define_Operation();
void Handle_Add_Or_Adjust();
void Handle_Next_Or_Clear();
// The button rules the report display applies: every state but Tracking, and Tracking.
void Disable_Operation_Buttons(bool is_stopped);
void Enable_Operation_Buttons();
void Set_Add_Button_Text();

// The Setup page's boxes: each reads what the user typed into its box.
void Set_Orientation();
void Define_Autoguiding();
void Define_Air_Pressure();
void Define_Temperature();
void Define_Magnitude();

// The manager's action handler, as Execute installs it, for tests without a window.
void Set_Action_Handler_For_Tests(Action_Handler the_handler);

// Shows error messages with the routine instead of a message box (none: the box).
void Set_Message_Box_For_Tests(std::function<void(const std::string&)> routine);

// ---- what the window shows

struct Button_View {
  std::string Text;
  bool Is_Enabled = false;
  friend bool operator==(const Button_View&, const Button_View&) = default;
};

struct Window_View {
  Button_View Goto_Park;
  Button_View Stop_Synch;
  Button_View Operation_Button;
  Button_View Next_Clear_Button;
  std::string Status_Line;
  std::string Target;
  std::string Description;
  int Progress = 0;
  Target_Selection The_Target_Selection = Target_Selection::No_Target;
  Page The_Page = Page::Is_Control;
  bool Is_Expert_Mode = false;
  bool Synchronizing_Is_Enabled = false;
  bool Alignment_Adding_Is_Enabled = false;
  bool Is_Entering_Number = false;
  Operation The_Operation = Operation::Align_1_Star;
  Alignment_Star The_Alignment_Star = Alignment_Star::First_Star;
  double The_Next_Width = 0.0;
  // The Display page's boxes in page order ("Target RA" .. "Time Offset").
  std::array<std::string, 18> Display;
  // The Setup page's result boxes in page order ("Aligned Stars" .. "System Error").
  std::array<std::string, 6> Results;
  // The Setup page's entry boxes.
  std::string Orientation;
  std::string Autoguiding;
  std::string Air_Pressure;
  std::string Temperature;
  std::string Operation_Box;
  std::string Max_Magnitude;
  Setup_Data_Storage Setup;
  // The target list: the row texts (row 1 the park row); empty while hidden.
  std::vector<std::string> Rows;
  std::string Last_Error;  // the text of the last message box
};

Window_View View_For_Tests();

// The text the user typed into a Setup page box, for tests without a window: "Autoguiding",
// "Air Pressure", "Temperature", "Max Magnitude", "Orientation", "Operation".
void Type_Into_For_Tests(const std::string& box_title, const std::string& text);

// Clicks a row of the target list (1 the park row), as the list's click routine.
void Click_Row_For_Tests(int row);

// Sets the expert mode and the page on show as the window does when it is built and when
// a page is entered, for tests without a window.
void Set_Expert_Mode_For_Tests(bool is_expert_mode);
void Enter_Page_For_Tests(Page the_page);
// The toolkit's page of a page (none before the window is built).
Gui::Page Page_For_Tests(Page the_page);

// For tests: the window's state as at program start, no handler, the input queue reset;
// the records of Start are dropped without being written.
void Reset_For_Tests();

}  // namespace User
