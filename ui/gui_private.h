// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The window toolkit's inside, shared by its sources and its tests: the records behind
// pages, controls and menus, the window thread's hand-off, and the Qt widgets.
// Everything here is touched on the window thread only, unless said otherwise.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ui/gui.h"

class QAction;
class QActionGroup;
class QMenu;

namespace Gui {

struct Page_Information {
  bool Is_Tabbed = false;
  int Nr_Of_Children = 0;
  int Nr_Of_Buddies = 0;
  std::array<int, Number_Of_Child_Kinds> Population{};
  std::vector<std::shared_ptr<Child_Information>> Children;  // by display priority
  int Total_Button_Width = 0;
  int Last_Button_Width = 0;
  int Minimum_Button_Width = Default_Button_Width;
  std::weak_ptr<Page_Information> Parent;
  Page_Style The_Style;
  bool Has_Cancel_Button = false;
  Pop_Up_Termination Termination_Routine;
  std::weak_ptr<Child_Information> Keyboard_Focus;
  Action_Routine The_Action;
  QString Title;
};

class List_Model;

struct Child_Information {
  QPointer<QWidget> The_Handle;
  Child_Kind The_Kind = Child_Kind::Static_Child;
  std::weak_ptr<Page_Information> Parent_Page;
  QString Initial_Title;
  int The_Title_Size = 0;  // own width of a control; for a title: 0 automatic, < 0 measured, > 0 fixed
  int The_Window_Id = 0;
  std::shared_ptr<Child_Information> Buddy_Child;
  bool Is_Hidden = false;
  bool Is_Buddy = false;
  bool Is_Linked = false;  // made by the window thread and part of its page
  Action_Routine The_Action_Routine;
  Action_Routine Immediate_Action_Routine;  // on the window thread, never dropped
  Click_Routine Qualified_Action_Routine;
  Information User_Information = No_Information;
  Text_Handler The_Text_Handler;
  Color_Handler The_Color_Routine;
  Sort_Routine The_Sort_Routine;
  int The_Sort_Column = 0;
  Sort_Direction The_Sort_Direction = Sort_Direction::Forward;
  Click_Routine The_Click_Routine;
  Click_Kind The_Click_Kind = Click_Kind::Double_Click;
  int Number_Of_Rows = 0;
  int Number_Of_Columns = 0;
  bool Is_Password = false;
  bool Use_Proportional_Font = false;
  bool Color_Background = false;
  bool Is_Modifiable = true;
  bool Is_Sorted = true;
  bool Word_Wrapping = false;
  List_Model* Model = nullptr;  // a list view's rows (owned by its widget)
};

struct Menu_Information {
  Click_Routine The_Callback;
  QPointer<QMenu> The_Handle;
  enum class Kind : std::uint8_t { Plain = 0, Checked = 1, Radio = 2 } The_Kind = Kind::Plain;
  std::weak_ptr<Menu_Item_Information> Radio_Item;
  QPointer<QActionGroup> Radio_Group;
  std::vector<std::shared_ptr<Menu_Item_Information>> Items;  // the menu keeps its items
  std::vector<std::shared_ptr<Menu_Information>> Submenus;
};

struct Menu_Item_Information {
  Information The_Information = No_Information;
  int The_Id = 0;
  std::weak_ptr<Menu_Information> The_Parent_Menu;
  QPointer<QAction> The_Handle;
};

namespace Private {

// True while windows may be served: from Create until the window is being destroyed.
bool Is_Active();
bool Is_Window_Thread();
// True while the action thread would take a routine (none is pending or running).
bool Action_Is_Idle();

// Runs Work on the window thread and waits for it. On the window thread it runs at once.
// False, without running it, while the toolkit is not active; a call that is waiting
// when the window closes is answered false at once. An exception in Work is logged
// ("Mainwindowproc") and answered true.
bool Send(const std::function<void()>& work);

// Hands Work to the window thread without waiting for it (on the window thread it runs
// at once); nothing happens while the toolkit is not active. Work handed over by one
// thread runs in order, also with the calls it Sends.
void Post(std::function<void()> work);

// The main window and its central area (the parent of every control); null when none.
QWidget* Main_Window();
QWidget* Central_Area();

// The toolkit's font, the screen scale (logical dots per inch / 96, at least 1) and the
// height of an edit box, at 96 dpi.
const class QFont& Control_Font();
const class QFont& Proportional_Control_Font();
double Scale();
int Box_Height();

// Control ids from 100 upward, menu item ids from 1000 upward.
int Next_Child_Id();
int Next_Menu_Item_Id();

// Pages and layout (window thread).
const Page& Current_Page();
void Redraw_Main_Window();
void Reset_Pages();
void Note_Active_Child(const std::shared_ptr<Child_Information>& the_child);
std::shared_ptr<Child_Information> Active_Child();

// Controls: makes the control's window and links it into its page (window thread).
void Create_Child(const std::shared_ptr<Child_Information>& the_child, const Page& the_page);
// Queues a control's routine as a command from it would.
void Command_From(const std::shared_ptr<Child_Information>& the_child);

// Menus and hooks (window thread).
void Reset_Menus();
void Remove_Hooks();
void Install_Event_Filters();
// Under X: asks the server to repeat a held key as presses alone, without the release
// before each; nothing where the window system is another or cannot.
void Ask_For_Repeats_As_Presses();

// The virtual-key code of a Qt key; 0 for keys without one.
Key_Code Virtual_Key_Of(int qt_key, bool is_keypad);

// Texts: UTF-8 <-> QString; Cut_Text keeps at most Limit UTF-16 characters without
// splitting a character.
QString Wide_Of(const std::string& the_text);
std::string Utf8_Of(const QString& the_text);
QString Cut_Text(const QString& the_text, int limit);

// Integer sizes at 96 dpi to screen pixels and back.
int Scaled(int pixels);
int Unscaled(int pixels);

// The widget of a control (tests).
QWidget* Widget_Of(const Child& the_child);

}  // namespace Private
}  // namespace Gui
