// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The page layout of the window toolkit as one pure function: the page's facts, its
// visible controls in list order and the free area go in, a box for every control and
// its title come out. No window system is needed, so the arithmetic is testable alone.
//
// All sizes are pixels at 96 dpi; the toolkit scales the result to the screen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Gui {

// The kinds of control; the value indexes a page's population.
enum class Child_Kind : std::uint8_t {
  Button_Child = 0,
  Progress_Bar_Child = 1,
  Track_Bar_Child = 2,
  Edit_Box_Child = 3,
  Check_Box_Child = 4,
  Combo_Box_Child = 5,
  Static_Child = 6,
  List_View_Child = 7,
  Tree_View_Child = 8,
  Text_View_Child = 9
};
inline constexpr int Number_Of_Child_Kinds = 10;

// The display priority of a kind: a page lists its controls by it, lowest first.
int Display_Priority_Of(Child_Kind kind);

// How a page arranges its buttons.
struct Page_Style {
  bool Buttons_Fill_Horizontally = false;
  bool Buttons_Fill_Vertically = false;
};
inline constexpr Page_Style Default_Page_Style{};

inline constexpr int Vertical_Raster = 30;  // row height
inline constexpr int Third_Raster = 10;     // progress bar offset and height
inline constexpr int Check_Box_Width = 20;  // room for a check box's box
inline constexpr int Combo_Drop_Height = 200;

namespace Layout {

struct Rectangle {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

struct Box {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const Box&) const = default;
};

enum class Title_Kind : std::uint8_t { None, Static, Check_Box };

// One control that is neither hidden nor a title, in the page's list order.
struct Control {
  Child_Kind Kind = Child_Kind::Button_Child;
  int Size = 0;  // a button's width; the own width of any other control, 0 = fill the row
  Title_Kind Title = Title_Kind::None;
  int Title_Size = 0;        // 0 automatic (half the row), < 0 measured, > 0 fixed
  int Title_Text_Width = 0;  // the title's measured text width
};

struct Page_Facts {
  Page_Style Style;
  int Minimum_Button_Width = 100;
  int Last_Button_Width = 0;
  int Total_Button_Width = 0;
  // Controls of each kind, titles included, hidden ones not.
  std::array<int, Number_Of_Child_Kinds> Population{};
};

struct Placement {
  Box Control;  // a combo box that fits is Combo_Drop_Height high (its drop-down list)
  Box Title;    // where the control's title goes (width 0 when it has none)
};

// The boxes of Controls laid out in Area. Status_Height: the status line's height;
// Box_Height: the height of an edit or combo box (the text height + 8).
std::vector<Placement> Arrangement_Of(const Page_Facts& page, const std::vector<Control>& controls,
                                      const Rectangle& area, int status_height, int box_height);

}  // namespace Layout
}  // namespace Gui
