// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window's own state, shared by its parts (user*.cpp); not for other units.
//
// Locking. Data_Lock guards every field of the state; it is held only for short reads and
// writes, never while a control is changed or a handler runs, so the window thread (key
// handler, row texts) may take it at any time. Window_Lock (recursive) makes one request
// of another thread (a report, a button press, Enter) one step with respect to the others:
// the state and the controls it changes stay in line. It is held while controls change
// (the window thread serves those without it), but never while anything waits for the
// user or another thread (message boxes, the grid computation, the manager's shut-down),
// and the window thread never takes it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "astronomy/earth.h"
#include "foundation/os_clock.h"
#include "mount/telescope.h"
#include "sky/name.h"
#include "ui/gui.h"
#include "ui/user.h"
#include "ui/user_setup.h"

namespace User::Private {

// A control and what it shows. The text and enabling are the window's own; the control
// (undefined while no window exists) follows them.
struct Button_Slot {
  Gui::Button Control;
  std::string Text;
  bool Is_Enabled = false;
};

struct Box_Slot {
  Gui::Plain_Edit_Box Control;
  std::string Text;
};

struct Combo_Slot {
  Gui::Plain_Combo_Box Control;
  std::string Text;
};

using Highlight = User::Highlight;

// The Display page's boxes, in page order.
enum Display_Box : std::uint8_t {
  Target_Ra,
  Target_Dec,
  Actual_Ra,
  Actual_Dec,
  Azimuth,
  Altitude,
  Az_Adjustment,
  Alt_Adjustment,
  Az_Offset,
  Alt_Offset,
  Motor_1,
  Motor_2,
  Flipped_Over,
  Board_Temp,
  Synch_State,
  Lmst,
  Local_Time,
  Time_Offset,
  Display_Box_Count
};

// The Setup page's result boxes, in page order.
enum Result_Box : std::uint8_t {
  Aligned_Stars,
  Pole_Az_Offset,
  Pole_Alt_Offset,
  Ra_Rotation,
  Dec_Rotation,
  System_Error,
  Result_Box_Count
};

struct Window_State {
  // ---- the window and its actions
  Action_Handler Action_Routine;
  Action The_Last_Action = Action::Define_Target;
  Os::Clock::Time_Point Last_Action_Time = Os::Clock::Time_Point::min();
  Target_Selection The_Target_Selection = Target_Selection::No_Target;
  Selection Actual_Selection = Selection::All_Objects;
  Page The_Page = Page::Is_Control;
  bool Is_Expert_Mode = false;
  bool Alignment_Adding_Is_Enabled = false;
  bool Is_Built = false;  // the controls exist

  Button_Slot Goto_Park;
  Button_Slot Stop_Synch;
  Gui::Progress_Bar Progress;
  int Progress_Value = 0;
  std::optional<int> Progress_Shown;  // the value the bar was last given, once given
  Box_Slot Target;
  Box_Slot Description;
  std::string Status_Line;                                        // as shown: the state and the text behind it
  std::string State_Image;                                        // the telescope's state last shown
  std::string Stop_Cause;                                         // why the mount stopped by itself, "" if not
  std::string Port_Note;                                          // what answers at the port instead, "" if unknown
  std::string Notice;                                             // until the next action or change of state
  std::string Notice_State;                                       // the state the notice came with, if shown
  std::string Last_Error;                                         // the text of the last message box
  std::function<void(const std::string&)> Message_Box_For_Tests;  // in place of beep and box

  // The target list: a copy of the target thread's list, taken by that thread whenever it
  // hands changes over, and the rows shown (row 1 is the park row). A row's information
  // is Generation << 16 | the id's list position (from 1), so a row of an earlier list
  // never names an id of the present one; the park row's is 0.
  Gui::List_View List;
  Gui::Column List_Column;
  std::unique_ptr<Name::Id_List> Targets;  // null until Define
  Name::Id_List_Access Source = nullptr;   // the target thread's own list
  std::int64_t Generation = 0;
  std::vector<Gui::Information> Rows;  // the rows after the park row
  bool Has_Park_Row = false;
  bool List_Is_Hidden = false;
  // The row the list highlights: the target chosen by a click on the list, for as long as
  // it is the target and in the list, whatever rows come and go around it.
  Highlight The_Highlight;

  // ---- the keyboard hand box
  bool Is_Entering_Number = false;
  std::int32_t The_Number = 0;
  Name::Selector The_Number_Id = Name::Selector::Enumerated;
  bool Ignore_Next = false;

  // ---- the alignment workflow
  Operation The_Operation = Operation::Align_1_Star;
  Alignment_Star The_Alignment_Star = Alignment_Star::First_Star;
  bool Align_Is_Enabled = false;
  bool Is_Ready_For_Alignment_Calculations = false;
  std::vector<Name::Id> The_Next_Stars;  // the most recent first
  bool Next_Is_First = true;
  double The_Next_Altitude = 0.0;
  double The_Next_Azimuth = 0.0;
  double The_Next_Width = 0.0;
  Button_Slot Operation_Button;
  Button_Slot Next_Clear_Button;

  // ---- the Setup page
  Setup_Data_Storage Setup = Default_Setup();
  std::int32_t Column_Width = Default_Column_Width;
  bool Is_Started = false;  // Start has read the stored records; Finish writes them
  Combo_Slot Orientation_Box;
  Box_Slot Autoguiding_Box;
  Box_Slot Air_Pressure_Box;
  Box_Slot Temperature_Box;
  Combo_Slot Operation_Box;
  Box_Slot Magnitude_Box;
  std::array<Box_Slot, Result_Box_Count> Results;

  // ---- the report display
  Telescope::State The_Status = Telescope::State::Disconnected;
  // The target choice the buttons were last set for (Selection_Shown), and whether a report
  // has set them yet.
  Target_Selection Last_Target_Selection = Target_Selection::No_Target;
  bool Buttons_Are_Set = false;
  bool Autoguiding_Change = false;
  bool Synchronizing_Is_Enabled = false;
  Earth::Direction The_Actual_Direction{};
  std::array<Box_Slot, Display_Box_Count> Display;

  // ---- pages and menus
  Gui::Page Control_Page;
  Gui::Page Display_Page;
  Gui::Page Setup_Page;
  Gui::Enumeration_Menu_Of<Selection, Selection::Near_Earth_Objects> Selection_Menu;
  Gui::Enumeration_Menu_Of<Data::Kind, Data::Kind::Quasars> Catalog_Menu;
};

std::mutex& Data_Lock();
std::recursive_mutex& Window_Lock();
// The state; read and write its fields under Data_Lock.
Window_State& State();

// Runs Work on the state under Data_Lock and returns its result.
template <typename Work>
auto With_State(const Work& work) {
  const std::lock_guard<std::mutex> guard(Data_Lock());
  return work(State());
}

// ---- writing what the window shows (state first, then the control)
void Set_Button(Button_Slot Window_State::*slot, const std::string& text, bool is_enabled);
void Set_Button_Text(Button_Slot Window_State::*slot, const std::string& text);
void Set_Button_Enabling(Button_Slot Window_State::*slot, bool is_enabled);
bool Is_Enabled(Button_Slot Window_State::*slot);
void Set_Box(Box_Slot& slot, const std::string& text);
// What the user typed into the box (the control's contents; the state's text without a
// window).
std::string Entry_Of(Box_Slot& slot);
std::string Entry_Of(Combo_Slot& slot);

// ---- shared operations of the window's parts
// The status line: the telescope's state, and behind it why the mount stopped by itself
// or, while it did not, the notice.
std::string Status_Line_Of(const Window_State& state);
// The target becomes Item (a row clicked in the list names its row as the highlight;
// any other choice of target leaves no row highlighted).
void Set_Target_Name(const std::string& item, const Highlight& highlight = {});
void Set_Park_Position(const Highlight& highlight = {});
// The user chooses an object (a row clicked, a number typed, the alignment's next star):
// it becomes the target, or, in Ready, where the target falls back to the park position,
// the park position does at once, as the manager will make it.
void Choose_Object(const Name::Id& item, const Highlight& highlight = {});
// The main buttons follow a change of target at once, as the next report would (once a
// report has set them).
void Follow_Target_Selection();
// What the buttons act on: the target box's choice, but nothing while the box shows no
// name (a link's direction, a target lost): no button acts on a target the box does not
// show.
Target_Selection Selection_Shown(const Window_State& state);
// User::Show_Target_Again.
void Show_Target_Again(const Shown_Target& item);
// Highlights the row of The_Highlight in the list, or none when it is not there.
void Show_Highlight();
std::string Park_Position_Name();
// The Catalog menu's text of a catalog ("HIP", the word Favorites).
std::string Catalog_Text_Of(Data::Kind item);
// Chooses a catalog as its Catalog menu item does (the menu's handler on this thread).
void Choose_Catalog(Data::Kind item);
// Runs a button's action as the toolkit does, on its action thread (at once without a
// window).
void Run_As_Action(const Gui::Action_Routine& routine);
// The current target list's ids in list order (a copy); empty before Define.
std::vector<Name::Id> Target_Ids();

// Logs an error line "<E> User - <text>".
void Error(const std::string& text);
void Log(const std::string& text);

// The target list's click and text routines.
void Select_Target(Gui::Information the_information);
std::string Display_Text_Handler(int column, Gui::Information the_information);

// The page actions.
void Enter_Page(Page the_page);
void Page_Changed(const Gui::Page& the_page);
void Enter_Control_Page();
void Enter_Display_Page();
void Enter_Setup_Page();

// Parts of building the window.
void Apply_Stored_Setup();
void Create_Display_Page();
void Create_Setup_Page();

// The Setup page's boxes as they are made: the stored values.
void Set_Setup_Texts(Window_State& state);

// For tests.
void Reset_Keyboard();

}  // namespace User::Private
