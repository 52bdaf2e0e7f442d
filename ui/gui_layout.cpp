// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/gui_layout.h"

#include <algorithm>

namespace Gui {

// The order suits Arrangement_Of, which places controls in a single pass. Each button sends y back
// to the top of the area, so buttons must precede the stacked rows, and views share whatever
// height is left, so they must follow everything else. Kinds of equal rank get no order from this
// function.
int Display_Priority_Of(Child_Kind kind) {
  switch (kind) {
    case Child_Kind::Button_Child:
      return 10;
    case Child_Kind::Progress_Bar_Child:
      return 20;
    case Child_Kind::Track_Bar_Child:
      return 30;
    case Child_Kind::Edit_Box_Child:
    case Child_Kind::Combo_Box_Child:
      return 40;
    case Child_Kind::Check_Box_Child:
      return 50;
    case Child_Kind::Static_Child:
      return 60;
    case Child_Kind::List_View_Child:
    case Child_Kind::Tree_View_Child:
    case Child_Kind::Text_View_Child:
      return 70;
  }
  // Reached only by a value outside the named kinds, which then ranks with the views at the end.
  return 70;
}

namespace Layout {

namespace {

int Index(Child_Kind kind) { return static_cast<int>(kind); }

}  // namespace

// One pass carries a pen (x, y) down the area. Each case sets position, size and step, then the
// shared code below takes off the title, hides what does not fit and moves the pen. A control that
// does not fit still gets a placement with zero width or height, so result[i] belongs to
// controls[i].
std::vector<Placement> Arrangement_Of(const Page_Facts& page, const std::vector<Control>& controls,
                                      const Rectangle& area, int status_height, int box_height) {
  const auto population = [&page](Child_Kind kind) { return page.Population[Index(kind)]; };
  const int buttons = population(Child_Kind::Button_Child);
  const int views = population(Child_Kind::List_View_Child) + population(Child_Kind::Tree_View_Child) +
                    population(Child_Kind::Text_View_Child);
  // A box lower than a row is centred in it: at box_height 24 the offset is 3 and the rest 27,
  // together one row of 30.
  const int offset = (Vertical_Raster - box_height) / 2;
  const int rest = Vertical_Raster - offset;
  const int box_row = std::max(box_height, Vertical_Raster);

  int button_height = 0;
  if (buttons > 0) {
    if (!page.Style.Buttons_Fill_Vertically) {
      button_height = box_row;
    } else {
      // The status height is taken off once more here, as the buttons always did.
      int room = area.Bottom - area.Top - status_height;
      // With area height 300, status height 20 and a view, room is 140; a track bar and a check
      // box use 60, so the buttons get 80.
      if (views > 0) room /= 2;
      const int used =
          Vertical_Raster * (population(Child_Kind::Progress_Bar_Child) + population(Child_Kind::Track_Bar_Child) +
                             population(Child_Kind::Check_Box_Child)) +
          box_row * (population(Child_Kind::Edit_Box_Child) + population(Child_Kind::Combo_Box_Child));
      button_height = room >= used + Vertical_Raster ? room - used : Vertical_Raster;
    }
  }

  std::vector<Placement> result;
  result.reserve(controls.size());
  int y = area.Top;
  int x = area.Left;
  int view_top = 0;
  bool view_top_is_set = false;
  std::array<int, Number_Of_Child_Kinds> drawn{};
  int resume_y = area.Top;
  const bool fill_horizontally = page.Style.Buttons_Fill_Horizontally;

  for (const Control& control : controls) {
    int min_width = page.Minimum_Button_Width;
    int title_width = 0;
    int width = 0;
    int height = 0;
    int step = 0;
    switch (control.Kind) {
      case Child_Kind::Button_Child: {
        y = area.Top;
        if (drawn[Index(Child_Kind::Button_Child)] == 0) x = area.Left;
        width = fill_horizontally ? (area.Right - area.Left) / std::max(buttons, 1) : control.Size;
        // The last button is set against the right edge, and its step alone carries y below the
        // row, since any other button is followed by one that resets y. Three filling 400 pixels
        // are 133 wide, at 0, 133 and 267.
        if (drawn[Index(Child_Kind::Button_Child)] + 1 >= buttons) {
          x = area.Right - width;
          step = button_height;
        } else if (fill_horizontally) {
          step = Vertical_Raster;
        } else {
          step = 0;
          // A button that would reach into the last button's place gets no width.
          if (x + width > area.Right - page.Last_Button_Width) width = 0;
        }
        height = button_height;
        break;
      }
      case Child_Kind::Progress_Bar_Child:
        x = area.Left;
        width = area.Right - area.Left;
        // The first progress bar goes back up into the gap before the last button. Its y offset of
        // 10 plus this step equals button_height, so the next row starts just under the buttons.
        if (drawn[Index(Child_Kind::Progress_Bar_Child)] == 0 && !fill_horizontally && button_height != 0) {
          y = area.Top;
          if (buttons > 1) x = area.Left + page.Total_Button_Width - page.Last_Button_Width;
          width -= page.Total_Button_Width;
          y += Third_Raster;
          height = Third_Raster;
          step = button_height - Third_Raster;
        } else {
          y += Third_Raster;
          height = Third_Raster;
          step = 2 * Third_Raster;
        }
        break;
      case Child_Kind::Track_Bar_Child:
      case Child_Kind::Static_Child:
        x = area.Left;
        width = area.Right - area.Left;
        height = Vertical_Raster;
        step = Vertical_Raster;
        break;
      case Child_Kind::Edit_Box_Child:
      case Child_Kind::Combo_Box_Child:
        x = area.Left;
        width = area.Right - area.Left - (control.Kind == Child_Kind::Combo_Box_Child ? 6 : 0);
        if (drawn[Index(Child_Kind::Edit_Box_Child)] + drawn[Index(Child_Kind::Combo_Box_Child)] == 0 &&
            !fill_horizontally && buttons == 1 && population(Child_Kind::Progress_Bar_Child) == 0) {
          // Into the button row; the rows below go on where they had got to, so that a
          // track bar placed under the buttons is not covered.
          resume_y = y;
          y = area.Top;
          width -= page.Last_Button_Width;
        }
        if (box_height >= Vertical_Raster) {
          height = box_height;
          step = box_height;
        } else {
          y += offset;
          height = box_height;
          step = rest;
        }
        break;
      case Child_Kind::Check_Box_Child:
        x = area.Left;
        width = area.Right - area.Left - 2;
        height = Vertical_Raster;
        step = Vertical_Raster;
        break;
      case Child_Kind::List_View_Child:
      case Child_Kind::Tree_View_Child:
      case Child_Kind::Text_View_Child:
        x = area.Left;
        width = area.Right - area.Left;
        // The top is kept from the first view so that all get equal shares: from 60 to 300, two
        // views get 120 each. Measured from the current y, the second would get only 60.
        if (!view_top_is_set) {
          view_top = y;
          view_top_is_set = true;
        }
        height = (area.Bottom - view_top) / std::max(views, 1);
        step = height;
        break;
    }

    if (control.Kind != Child_Kind::Button_Child && control.Title != Title_Kind::None) {
      if (control.Title_Size < 0) {
        title_width = control.Title_Text_Width + 3;
      } else if (control.Title_Size == 0) {
        title_width = width / 2;
        // The control keeps the other half, so this minimum hides both when half a row cannot hold
        // the title text.
        min_width = control.Title_Text_Width + 3;
      } else {
        title_width = control.Title_Size;
      }
      if (control.Title == Title_Kind::Check_Box) {
        if (control.Title_Size == 0) {
          min_width += Check_Box_Width;
        } else {
          title_width += Check_Box_Width;
        }
      }
      x += title_width;
      width -= title_width;
    }

    // An own width that is smaller than the room left is taken as it is, even below min_width; the
    // minimum applies only otherwise.
    if (control.Kind != Child_Kind::Button_Child && control.Size != 0 && width > control.Size) {
      width = control.Size;
    } else if (width < min_width) {
      width = 0;
      title_width = 0;
    }

    // The step stays unchanged, so later rows do not move up into the space.
    if (y + height > area.Bottom) height = 0;

    Placement placement;
    placement.Control = Box{x, y, width, height};
    // Set after the fit test, which therefore counts only the closed box; the title keeps the row
    // height.
    if (control.Kind == Child_Kind::Combo_Box_Child && height != 0) placement.Control.Height = Combo_Drop_Height;
    placement.Title = Box{x - title_width, y, title_width, height};
    result.push_back(placement);
    // Controls without width count too, otherwise the last button would not be recognised.
    ++drawn[Index(control.Kind)];

    // With a 30 high button and a track bar below it, resume_y is 60; a box in the button row ends
    // at 30, and y returns to 60.
    y = std::max(y + step, resume_y);
    // Matters only between buttons, as other kinds set x afresh; a button left without width gives
    // its place to the next.
    x += width;
  }
  return result;
}

}  // namespace Layout
}  // namespace Gui
