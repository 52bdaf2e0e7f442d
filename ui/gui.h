// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Gui: the program's window toolkit, a thin layer over Qt Widgets. One main window
// with a menu bar, a status line and tabbed pages whose controls the toolkit lays out
// by itself; controls that any thread may change; menus, a keyboard hook and the
// standard dialogs.
//
// Threads. The window thread is the process's main thread, the one that made the
// QApplication (the toolkit makes one when none exists). Execute runs there: it makes
// the window, calls the start-up routine, then serves the window until it is closed.
// Every operation below may be called from any thread: on the window thread it runs at
// once, from any other thread it is handed to the window thread and the caller waits
// for it. While the toolkit is not active (before Create, and from the moment the
// window is being destroyed) an operation does nothing and a query answers 0 or an
// empty text at once, so a late call from another thread never hangs.
//
// User callbacks (buttons, menus, list clicks, page changes) run on the action thread,
// one at a time: a callback offered while another is pending or running is dropped.
// Text, colour and sort routines of list and tree views and the key handler run on the
// window thread and must return quickly without waiting for the window thread.
//
// Sizes are pixels at 96 dpi; the toolkit scales them by the screen's logical dots per
// inch. Texts cross this interface as UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "ui/gui_layout.h"

namespace Gui {

// ---- Values and routines -------------------------------------------------------------

// A value the client attaches to list rows, tree items, menu items and controls.
using Information = std::int64_t;
inline constexpr Information No_Information = 0;

using Action_Routine = std::function<void()>;
using Click_Routine = std::function<void(Information)>;

struct Window_Metrics {
  std::int32_t X_Position = 0;
  std::int32_t Y_Position = 0;
  std::int32_t Width = 0;   // outer width, not negative
  std::int32_t Height = 0;  // outer height, not negative
  bool operator==(const Window_Metrics&) const = default;
};
// The stored form: the four fields as 32-bit little-endian integers; a negative width or
// height is a range error.
void Write_Binary(std::ostream& stream, const Window_Metrics& value);
void Read_Binary(std::istream& stream, Window_Metrics& value);

// A position that lets the window system choose.
inline constexpr std::int32_t Default_Position = INT32_MIN;

QV_DECLARE_EXCEPTION(Sequence_Error, "Gui.Sequence_Error");
QV_DECLARE_EXCEPTION(Main_Window_Creation_Failure, "Gui.Main_Window_Creation_Failure");
QV_DECLARE_EXCEPTION(Status_Line_Creation_Failure, "Gui.Status_Line_Creation_Failure");
QV_DECLARE_EXCEPTION(Tab_Creation_Failure, "Gui.Tab_Creation_Failure");
QV_DECLARE_EXCEPTION(Action_Routine_Is_Defined, "Gui.Action_Routine_Is_Defined");
QV_DECLARE_EXCEPTION(Tree_Item_Is_Root, "Gui.Tree_Item_Is_Root");

// ---- The toolkit's run ---------------------------------------------------------------

// Creates the window, calls Startup_Routine on the calling thread (the window thread),
// then serves the window. Returns when the window has been closed: after the
// termination routine has returned (on the termination thread) and the window is gone.
// The start-up routine builds menus, pages and controls; it must not wait for another
// thread that changes controls, since the window is served only after it returns.
void Execute(const std::string& application_name, const Action_Routine& startup_routine,
             const Action_Routine& termination_routine, const Window_Metrics& initial_metrics, bool always_topmost);

// Starts the toolkit and makes the window (Execute does this first). A width or height
// of 0 lets the window system choose the size; a position off every screen lets it
// choose the position. Sequence_Error when the toolkit runs already or when called on
// another thread than the QApplication's.
void Create(const std::string& application_name, const Action_Routine& termination_routine, int window_width,
            int window_height, int window_x_position, int window_y_position, bool always_topmost);
void Create(const std::string& application_name, const Action_Routine& termination_routine,
            const Window_Metrics& the_metrics, bool always_topmost);

// Runs the routine on the action thread unless a routine is pending or running there.
void Execute(const Action_Routine& the_action);
void Execute(const Click_Routine& the_action, Information the_information);

// Closes the window as the user does; a second close while closing is ignored. A dialog
// that waits for an answer is dismissed first (as with Escape), also one shown without
// the window (the message of a failed start-up). The request itself waits for no window
// thread; once it is made, a call the window thread does not take up within a second (a
// window system that does not answer holds it) is answered as when the toolkit is not
// active, and so is every later one: the end goes on without the window.
void Close();
// After a close: whether a thread has waited more than a second since then for a call
// that the window thread has taken up and not ended (the window system holds it there, in
// a repaint, say). That thread waits on: the end cannot go on without the window. Stays
// so until the next Create.
bool Holds_A_Caller();

// Qt ends the process itself, with exit (1) on the window thread, when the window system's
// connection breaks (the X server died). While the window is served, the run then ends as
// on a Close without the window: the termination routine runs (the program's parts stop and
// keep their state), and the process ends at once with the status that The_Status gives (it
// may keep what the run's own end would keep), before the destructors of objects whose
// threads still run. None given: EXIT_FAILURE.
using Status_Routine = int (*)();
void On_Window_System_Lost(Status_Routine the_status);

// The routine that Instigate_Callback runs on the action thread; Sequence_Error when
// none is defined.
void Define_Callback(const Action_Routine& callback_routine);
void Instigate_Callback();

// ---- Main window and pages ------------------------------------------------------------

enum class Pop_Up_Return : std::uint8_t { Cancel = 0, Ok = 1 };
using Pop_Up_Termination = std::function<void(Pop_Up_Return)>;

struct Page_Information;
using Page = std::shared_ptr<Page_Information>;

inline constexpr int Default_Button_Width = 100;

// A tabbed page. Its action runs on the action thread each time it is displayed.
Page Add_Page(const std::string& the_title, Page_Style the_style, const Action_Routine& the_action,
              int minimum_button_width = Default_Button_Width);
// A page without a tab, shown with Pop_Up.
Page Create(Page_Style the_style, const Action_Routine& the_action);
// A pop-up page with a Cancel button (first) and an OK button (last) where the texts are
// not empty; pressing one shows the previous page again and calls The_Routine.
Page Create(Page_Style the_style, const Pop_Up_Termination& the_routine, const std::string& cancel_text,
            const std::string& ok_text);
void Pop_Up(const Page& the_page);
void Remove_Page(const Page& the_page);
void Select_Page(const Page& the_page);

// Runs on the window thread each time a tabbed page is displayed, before the page's own
// action is offered to the action thread, and is never dropped: for what must follow the
// page on show whatever the action thread does (the keyboard hook's enabling, say). It
// must return quickly and must not wait for another thread.
using Page_Change_Handler = std::function<void(const Page&)>;
void Set_Page_Change_Handler(const Page_Change_Handler& the_handler);

// The text of the line under the pages; one wider than the window is broken at its words
// into as many rows as it takes, and the pages give up the height.
void Set_Status_Line(const std::string& the_text);

// The window's outer rectangle as last noted on a move or resize.
Window_Metrics Get_Window_Metrics();
void Set_Window_Metrics(int x_position, int y_position, int window_width, int window_height);
// Whether a window rectangle would be on a screen (only the point X, Y when a size is 0
// or a position is Default_Position).
bool Is_Visible(int x_position, int y_position, int width, int height);
// The metrics brought within the available area (the screen without its panels) of the
// screen the rectangle would be on: a larger width or height is cut to that area's, and
// the place is moved so that the window lies inside it. A rectangle off every screen gets
// its size cut to the primary screen's area and Default_Position as its place.
Window_Metrics Fitted_Metrics_Of(const Window_Metrics& the_metrics);
bool Application_Is_Minimized();
bool Application_Is_Maximized();

void Change_Application_Name(const std::string& name);
std::string Name_Of_Application();
// For tests: the toolkit's title as in a fresh process (none) while no window runs.
void Reset_For_Tests();
void Show();         // no effect: the window is shown before the start-up routine runs
void Clear_Focus();  // no effect

// ---- Controls ----------------------------------------------------------------------

using Color = std::uint32_t;  // red in the low byte, then green, then blue
constexpr Color Rgb(unsigned red, unsigned green, unsigned blue) { return red | green << 8 | blue << 16; }
inline constexpr Color Black = Rgb(0, 0, 0);
inline constexpr Color Gray = Rgb(128, 128, 128);
inline constexpr Color Brown = Rgb(128, 64, 64);
inline constexpr Color Red = Rgb(192, 0, 0);
inline constexpr Color Olive = Rgb(128, 128, 0);
inline constexpr Color Orange = Rgb(255, 128, 0);
inline constexpr Color Yellow = Rgb(192, 192, 0);
inline constexpr Color Green = Rgb(0, 192, 0);
inline constexpr Color Cyan = Rgb(0, 192, 192);
inline constexpr Color Blue = Rgb(0, 0, 192);
inline constexpr Color Magenta = Rgb(192, 0, 192);
inline constexpr Color White = Rgb(255, 255, 255);

enum class Relation : std::uint8_t { Less_Than = 0, Equal_To = 1, Greater_Than = 2 };
enum class Sort_Direction : std::uint8_t { Forward = 0, Backward = 1 };
enum class Click_Kind : std::uint8_t { Double_Click = 0, Single_Click = 1 };
enum class Justification : std::uint8_t { Left = 0, Center = 1, Right = 2 };
enum class Item_Position : std::uint8_t { First = 0, Last = 1, Sorted = 2 };

struct Combo_Style {
  bool Sorted = true;
  bool Modifiable = false;
};
inline constexpr Combo_Style Default_Combo_Style{};

using Information_Array = std::vector<Information>;

using Text_Handler = std::function<std::string(int column, Information the_information)>;
using Color_Handler = std::function<Color(Information the_information)>;
using Sort_Routine = std::function<Relation(int column, Information first, Information second)>;

inline constexpr int Automatic = 0;
inline constexpr int Character_Width = 9;

// 9 x the number of UTF-16 characters of the text: the width estimate for sizes.
int Text_Size_Of(const std::string& the_text);

struct Child_Information;

// Every control: a handle to its record; copies refer to the same control.
class Child {
 public:
  void Enable() const;
  void Disable() const;
  bool Is_Enabled() const;
  void Hide() const;
  void Show() const;
  bool Is_Hidden() const;
  void Set_Focus() const;
  void Set_Action(const Action_Routine& the_action_routine) const;
  // An action that runs on the window thread at once, in place of the control's action,
  // and is never dropped (a Stop that must work while a long callback runs). It must
  // return quickly and must not wait for another thread.
  void Set_Immediate_Action(const Action_Routine& the_action_routine) const;
  // Action_Routine_Is_Defined when the control has an action routine.
  void Set_Qualified_Action(const Click_Routine& the_action_routine, Information the_information) const;
  Page Parent_Page_Of() const;
  bool Is_Defined() const { return record_ != nullptr; }

  // The record, for the toolkit's own use.
  const std::shared_ptr<Child_Information>& Record() const { return record_; }

 protected:
  std::shared_ptr<Child_Information> record_;
};

class Button : public Child {
 public:
  static Button Create(const Page& parent_page, const std::string& the_text, const Action_Routine& the_action_routine,
                       int the_button_size = Default_Button_Width);
  void Set_Text(const std::string& the_text) const;
};

class Progress_Bar : public Child {
 public:
  static Progress_Bar Create(const Page& parent_page);
  void Define_Range(int the_extent, int the_step) const;
  void Report_Progress(int the_extent) const;
  void Increment_Progress() const;
  void Set_Color(Color the_color) const;
};

class Track_Bar : public Child {
 public:
  static Track_Bar Create(const Page& parent_page, const std::string& the_title);
  void Define_Range(int the_extent) const;
  void Define_Tic_Frequency(int the_frequency) const;
  void Set_Position(int the_position) const;
  int Get_Position() const;
};

class List_View;

// A column of a list view; Position counts from 1.
struct Column {
  int Position = 0;
  std::shared_ptr<Child_Information> List;
  void Set_Title(const std::string& the_title) const;
  void Set_Width(int the_new_width) const;
  int Width_Of() const;
  // Sorts the rows by this column in The_Direction (only with a sort routine); the
  // next header click sorts the other way.
  void Sort(Sort_Direction the_direction) const;
};

// A list of rows that keeps no texts: each row holds one Information, and the text
// routine turns row information and column (from 0) into the text shown. With
// Use_Proportional_Font the rows show in a proportional face of the controls' size, which
// fits long names in less width.
class List_View : public Child {
 public:
  static List_View Create(const Page& parent_page, const Text_Handler& the_text_handler,
                          const Color_Handler& the_color_handler, const Sort_Routine& the_sort_routine,
                          const Click_Routine& the_click_routine, Click_Kind the_click_kind, bool use_proportional_font,
                          bool color_background);
  void Add_Gridlines() const;
  void Remove_Gridlines() const;  // toggles: on a list without grid lines it adds them
  Column Add_Column(const std::string& the_title, int the_width, Justification the_justification) const;
  void Remove_Last_Column() const;
  int Number_Of_Columns_Of() const;
  void Add_To(int item_ordinal, Information the_information) const;  // row 1 is the first
  void Add_Data(Information the_information) const;
  void Notify_Item_Update(int item_ordinal) const;
  void Remove_From(int item_ordinal) const;
  void Remove_All_From() const;
  void Reserve_Space_For(int amount) const;
  int Visible_Region_Of() const;
  void Make_Visible_In(int item_ordinal) const;
  void Make_Last_Visible_In() const;
  Information_Array Selected_Information_From() const;
  // Selects that row alone (none for 0 or a row that does not exist), without calling
  // the click routine and without scrolling.
  void Select_Row(int item_ordinal) const;
  // Freeze stops redrawing until Thaw (for a bulk change).
  void Freeze() const;
  void Thaw() const;
};

using Tree_Item = std::int64_t;
inline constexpr Tree_Item Root_Item = -0x10000;

class Tree_View : public Child {
 public:
  static Tree_View Create(const Page& parent_page, const Click_Routine& the_click_routine,
                          const Color_Handler& the_color_handler);
  Tree_Item Add_Item(const std::string& the_title, Tree_Item the_parent, Item_Position the_position,
                     Information the_information) const;
  Tree_Item Add_Item(const std::string& the_title, Tree_Item the_parent, Tree_Item after_item,
                     Information the_information) const;
  Tree_Item Get_Parent(Tree_Item the_item) const;  // Tree_Item_Is_Root for Root_Item
  void Rename_Item(Tree_Item the_item, const std::string& new_title) const;
  void Delete_Item(Tree_Item the_item) const;  // Root_Item empties the tree
  void Delete_All_Items() const;
  void Expand_Item(Tree_Item the_item) const;
  void Ensure_Item_Visible(Tree_Item the_item) const;
};

class Text_View : public Child {
 public:
  static Text_View Create(const Page& parent_page, bool word_wrapping);
  void Append_To(const std::string& the_text, Color the_color, bool ensure_visible) const;
  void Append_Line_To(const std::string& the_text, Color the_color, bool ensure_visible) const;
  void Clear() const;
};

class Check_Box : public Child {
 public:
  static Check_Box Create(const Page& parent_page, const std::string& the_title,
                          const Action_Routine& the_action_routine);
  bool Is_Checked() const;
  void Set() const;
  void Clear() const;
};

class Edit_Box : public Child {
 public:
  void Set_Text(const std::string& the_text) const;
  // At most the first 249 characters.
  std::string Contents_Of() const;
};

// The action of an edit box runs when the user leaves the box.
class Plain_Edit_Box : public Edit_Box {
 public:
  static Plain_Edit_Box Create(const Page& parent_page, const std::string& the_title, const std::string& initial_text,
                               const Action_Routine& the_action_routine, bool is_password, bool is_modifiable,
                               int the_size, int the_title_size);
};

// An edit box whose title is a check box; the title must not be empty.
class Checked_Edit_Box : public Edit_Box {
 public:
  static Checked_Edit_Box Create(const Page& parent_page, const std::string& the_title, const std::string& initial_text,
                                 const Action_Routine& the_action_routine, bool is_password, bool is_modifiable,
                                 int the_size, int the_title_size);
  bool Is_Checked() const;
  void Set() const;
  void Clear() const;
};

class Combo_Box : public Child {
 public:
  void Add_Text(const std::string& the_text) const;  // in order when the box is sorted
  void Insert_Text(int at_index, const std::string& the_text) const;
  // Removes the first item that begins with the text, case ignored.
  void Remove_Text(const std::string& the_text) const;
  void Clear_Contents_Of() const;
  // Selects the first item that begins with the text, case ignored.
  void Select_Text(const std::string& the_text) const;
  void Select_First() const;
  void Deselect() const;
  // The selected item, else the typed text; at most 254 characters.
  std::string Contents_Of() const;
};

// The action of a combo box runs when the user picks an item, and for a modifiable one
// also when the user leaves it.
class Plain_Combo_Box : public Combo_Box {
 public:
  static Plain_Combo_Box Create(const Page& parent_page, const std::string& the_title,
                                const Action_Routine& the_action_routine, Combo_Style the_style, int the_size,
                                int the_title_size);
};

class Checked_Combo_Box : public Combo_Box {
 public:
  static Checked_Combo_Box Create(const Page& parent_page, const std::string& the_title,
                                  const Action_Routine& the_action_routine, Combo_Style the_style, int the_size,
                                  int the_title_size);
  bool Is_Checked() const;
  void Set() const;
  void Clear() const;
};

// ---- Menus -------------------------------------------------------------------------

struct Menu_Information;
using Menu = std::shared_ptr<Menu_Information>;
struct Menu_Item_Information;

// A menu on the menu bar, or a submenu of To_Menu.
Menu Add_Menu(const std::string& the_text);
Menu Add_Menu(const std::string& the_text, const Menu& to_menu);
void Add_Menu_Separator(const Menu& to_menu);

// A menu's handler is the one given with the item added to it last: every item of the
// menu calls it with its own information, on the action thread.
class Menu_Item {
 public:
  void Enable() const;
  void Disable() const;

 protected:
  std::shared_ptr<Menu_Item_Information> record_;
};

class Plain_Menu_Item : public Menu_Item {
 public:
  static Plain_Menu_Item Add_Menu_Item(const std::string& the_text, const Menu& to_menu,
                                       const Click_Routine& the_menu_handler, Information the_information);
};

class Selection_Menu_Item : public Menu_Item {
 public:
  void Set() const;
  bool Is_Set() const;
};

// A click toggles the item's check mark, then runs the handler.
class Checked_Menu_Item : public Selection_Menu_Item {
 public:
  static Checked_Menu_Item Add_Menu_Item(const std::string& the_text, const Menu& to_menu,
                                         const Click_Routine& the_menu_handler, Information the_information);
  static Checked_Menu_Item Add_Menu_Item(const std::string& the_text, const Menu& to_menu);
  void Clear() const;
};

// One radio item of a menu is checked: the first one added, then the one clicked or set.
class Radio_Menu_Item : public Selection_Menu_Item {
 public:
  static Radio_Menu_Item Add_Menu_Item(const std::string& the_text, const Menu& to_menu,
                                       const Click_Routine& the_menu_handler, Information the_information);
  static Radio_Menu_Item Add_Menu_Item(const std::string& the_text, const Menu& to_menu);
  // Checks the item and calls the menu's handler on the calling thread; Sequence_Error
  // (after checking) when the menu has no handler.
  void Set() const;
};

void Enable(const Menu& the_menu);
void Disable(const Menu& the_menu);
void Enable_Menubar();
void Disable_Menubar();
// The command id of a radio menu's current item (Sequence_Error when it has none); 0 for
// other menus.
int Setting(const Menu& the_menu);

// ---- Keyboard and mouse hooks ------------------------------------------------------

enum class Key_Event : std::uint8_t { Key_Pressed = 0, Key_Released = 1 };
using Key_Code = std::uint64_t;  // a virtual-key code
using Key_Handler = std::function<void(Key_Event, Key_Code)>;

namespace Key_Codes {
inline constexpr Key_Code K_Back = 8;
inline constexpr Key_Code K_Tab = 9;
inline constexpr Key_Code K_Menu = 18;
inline constexpr Key_Code K_Space = 32;
inline constexpr Key_Code K_Page_Up = 33;
inline constexpr Key_Code K_Page_Down = 34;
inline constexpr Key_Code K_Delete = 46;
// Values no key delivers: the cursor keys of both blocks arrive as Kp_Left .. Kp_Down
// and both Enter keys as Kp_Enter.
inline constexpr Key_Code K_Return = ~Key_Code{0};
inline constexpr Key_Code K_Down = ~Key_Code{0} - 1;
inline constexpr Key_Code K_Left = ~Key_Code{0} - 2;
inline constexpr Key_Code K_Right = ~Key_Code{0} - 3;
inline constexpr Key_Code K_Up = ~Key_Code{0} - 4;
inline constexpr Key_Code Kp_0 = 96;  // .. Kp_9 = 105
inline constexpr Key_Code Kp_1 = 97;
inline constexpr Key_Code Kp_2 = 98;
inline constexpr Key_Code Kp_3 = 99;
inline constexpr Key_Code Kp_4 = 100;
inline constexpr Key_Code Kp_5 = 101;
inline constexpr Key_Code Kp_6 = 102;
inline constexpr Key_Code Kp_7 = 103;
inline constexpr Key_Code Kp_8 = 104;
inline constexpr Key_Code Kp_9 = 105;
inline constexpr Key_Code Kp_Multiply = 106;
inline constexpr Key_Code Kp_Add = 107;
inline constexpr Key_Code Kp_Subtract = 109;
inline constexpr Key_Code Kp_Decimal = 110;
inline constexpr Key_Code Kp_Divide = 111;
inline constexpr Key_Code Kp_Enter = 13;
inline constexpr Key_Code Kp_Left = 37;
inline constexpr Key_Code Kp_Up = 38;
inline constexpr Key_Code Kp_Right = 39;
inline constexpr Key_Code Kp_Down = 40;
}  // namespace Key_Codes

// While enabled, the key handler receives every key of the window (no control sees it):
// one Key_Pressed and one Key_Released per physical key press, whatever the repeat. When
// the application loses the keyboard, every key still held is reported released.
// Sequence_Error before Create or when a handler is installed already. Key handling
// is off until Enable_Key_Handler.
void Install_Key_Handler(const Key_Handler& the_key_handler);
void Enable_Key_Handler();
void Disable_Key_Handler();

struct Point {
  int X = 0;
  int Y = 0;
};
// Mouse_Message: the classic mouse message numbers (0x200 move, 0x201 left button
// down, 0x202 up, 0x203 double click, 0x204..0x206 right, 0x207..0x209 middle,
// 0x20A wheel); Point in screen coordinates.
using Mouse_Handler = std::function<void(Point the_point, unsigned mouse_message)>;
void Install_Mouse_Handler(const Mouse_Handler& the_mouse_handler);

// ---- Dialogs and sounds --------------------------------------------------------------

// Modal; the window goes on being served. The window's title is the caption, or The_Caption
// when given (a box shown before the window has its title). The text is shown as it is,
// never taken for markup (a message may quote what the user wrote).
void Message_Box(const std::string& the_message, bool is_exclamation, const std::string& the_caption = "");
bool Is_Confirmed(const std::string& the_question);

enum class Sound : std::uint8_t {
  Standard_Sound = 0,
  Asterisk = 1,
  Exclamation = 2,
  Hand = 3,
  Question = 4,
  Default = 5
};
void Beep(Sound with_sound = Sound::Standard_Sound);

// Opens the file with its program; a program file is started with The_Parameters (split
// at blanks, double quotes group). No shell is involved.
void Shell_Open(const std::string& the_file, const std::string& the_parameters);

// The open and save dialogs; "" when cancelled. Extension_Description may hold earlier
// description and pattern pairs separated by NUL characters.
std::string Get_Input_Filename(const std::string& default_extension, const std::string& extension_description);
std::string Get_Output_Filename(const std::string& default_extension, const std::string& extension_description,
                                const std::string& initial_filename, const std::string& default_directory);

// ---- Enumeration menus ---------------------------------------------------------------

// A radio menu with one item per value of Enumeration, First .. Last, and one handler
// that receives the chosen value.
template <typename Enumeration, Enumeration Last>
class Enumeration_Menu_Of {
 public:
  using Text_Function = std::function<std::string(Enumeration)>;
  using Handler = std::function<void(Enumeration)>;
  static constexpr int Count = static_cast<int>(Last) + 1;

  void Create(const std::string& the_title, const Text_Function& text_of, const Handler& the_handler) {
    handler_ = the_handler;
    menu_ = Add_Menu(the_title);
    items_.clear();
    for (int position = 0; position < Count; ++position) {
      items_.push_back(Radio_Menu_Item::Add_Menu_Item(
          text_of(static_cast<Enumeration>(position)), menu_,
          [this](Information the_information) { Define_Element(the_information); }, position));
    }
  }
  void Define_Element(Information the_information) const {
    if (the_information < 0 || the_information >= Count) throw Constraint_Error("no such menu value");
    if (handler_) handler_(static_cast<Enumeration>(the_information));
  }
  // Checks the value's item and calls the handler at once, on the calling thread.
  void Set(Enumeration value) const { items_.at(static_cast<std::size_t>(value)).Set(); }
  // Radio items cannot be cleared.
  void Clear(Enumeration) const { throw Constraint_Error("a radio item cannot be cleared"); }
  void Enable() const { Gui::Enable(menu_); }
  void Disable() const { Gui::Disable(menu_); }
  void Enable(Enumeration value) const { items_.at(static_cast<std::size_t>(value)).Enable(); }
  void Disable(Enumeration value) const { items_.at(static_cast<std::size_t>(value)).Disable(); }
  const Menu& The_Menu() const { return menu_; }

 private:
  Menu menu_;
  Handler handler_;
  std::vector<Radio_Menu_Item> items_;
};

}  // namespace Gui
