// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/gui_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Gui::Child_Kind;
using Gui::Layout::Box;
using Gui::Layout::Control;
using Gui::Layout::Page_Facts;
using Gui::Layout::Title_Kind;

Control Button(int width) { return Control{Child_Kind::Button_Child, width}; }
Control Of(Child_Kind kind, int size = 0) { return Control{kind, size}; }
Control Titled(Child_Kind kind, int size, int title_size, int text_width, Title_Kind title = Title_Kind::Static) {
  return Control{kind, size, title, title_size, text_width};
}

// The page's facts as the toolkit keeps them for these controls (titles counted).
Page_Facts Facts_For(const std::vector<Control>& controls, Gui::Page_Style style = {}) {
  Page_Facts facts;
  facts.Style = style;
  for (const Control& control : controls) {
    ++facts.Population[static_cast<int>(control.Kind)];
    if (control.Title == Title_Kind::Static) ++facts.Population[static_cast<int>(Child_Kind::Static_Child)];
    if (control.Title == Title_Kind::Check_Box) ++facts.Population[static_cast<int>(Child_Kind::Check_Box_Child)];
    if (control.Kind == Child_Kind::Button_Child) {
      facts.Minimum_Button_Width = std::min(facts.Minimum_Button_Width, control.Size);
      facts.Last_Button_Width = control.Size;
      facts.Total_Button_Width += control.Size;
    }
  }
  return facts;
}

struct Layout_Case {
  std::string name;
  std::vector<Control> controls;
  Gui::Page_Style style;
  int right;
  int bottom;
  int box_height;
  std::vector<Box> expected;  // the control boxes in order
};

class Layout_Table : public testing::TestWithParam<Layout_Case> {};

TEST_P(Layout_Table, PlacesEveryControl) {
  const Layout_Case& the_case = GetParam();
  const auto placements = Gui::Layout::Arrangement_Of(Facts_For(the_case.controls, the_case.style), the_case.controls,
                                                      {0, 0, the_case.right, the_case.bottom}, 20, the_case.box_height);
  ASSERT_EQ(placements.size(), the_case.expected.size());
  for (std::size_t index = 0; index < placements.size(); ++index) {
    const Box& got = placements[index].Control;
    const Box& want = the_case.expected[index];
    EXPECT_EQ(got, want) << "control " << index << ": got " << got.X << "," << got.Y << " " << got.Width << "x"
                         << got.Height;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Layout_Table,
    testing::Values(
        // The last button sits at the right edge; the next row starts a row height below.
        Layout_Case{"TwoButtonsIn300",
                    {Button(100), Button(100), Of(Child_Kind::Static_Child)},
                    {},
                    300,
                    600,
                    24,
                    {{0, 0, 100, 30}, {200, 0, 100, 30}, {0, 30, 300, 30}}},
        // One button: the edit box shares its row, 3 below the row's top (box 24 high).
        Layout_Case{"EditBoxBesideOneButton",
                    {Button(100), Of(Child_Kind::Edit_Box_Child), Of(Child_Kind::Static_Child)},
                    {},
                    300,
                    600,
                    24,
                    {{200, 0, 100, 30}, {0, 3, 200, 24}, {0, 30, 300, 30}}},
        // With a progress bar, the bar takes the place beside the button; the box gets a row.
        Layout_Case{"ProgressBarTakesTheButtonRow",
                    {Button(100), Of(Child_Kind::Progress_Bar_Child), Of(Child_Kind::Edit_Box_Child)},
                    {},
                    300,
                    600,
                    24,
                    {{200, 0, 100, 30}, {0, 10, 200, 10}, {0, 33, 300, 24}}},
        // Between two buttons, the progress bar starts behind the first.
        Layout_Case{"ProgressBarBetweenTwoButtons",
                    {Button(100), Button(80), Of(Child_Kind::Progress_Bar_Child)},
                    {},
                    400,
                    600,
                    24,
                    {{0, 0, 100, 30}, {320, 0, 80, 30}, {100, 10, 220, 10}}},
        // A button that would reach into the last button's place gets no width.
        Layout_Case{"TooManyButtons",
                    {Button(150), Button(150), Button(150)},
                    {},
                    300,
                    600,
                    24,
                    {{0, 0, 150, 30}, {150, 0, 0, 30}, {150, 0, 150, 30}}},
        Layout_Case{"ButtonsFillHorizontally",
                    {Button(100), Button(100), Button(100), Of(Child_Kind::Check_Box_Child)},
                    {true, false},
                    300,
                    600,
                    24,
                    {{0, 0, 100, 30}, {100, 0, 100, 30}, {200, 0, 100, 30}, {0, 30, 298, 30}}},
        // Room 600 - 20 = 580, halved for the view: 290, less 30 for the check box.
        Layout_Case{"ButtonsFillVertically",
                    {Button(100), Of(Child_Kind::Check_Box_Child), Of(Child_Kind::List_View_Child)},
                    {false, true},
                    300,
                    600,
                    24,
                    {{200, 0, 100, 260}, {0, 260, 298, 30}, {0, 290, 300, 310}}},
        // Views share the height from the first view's top equally.
        Layout_Case{"TwoListViewsShareTheHeight",
                    {Of(Child_Kind::List_View_Child), Of(Child_Kind::Text_View_Child)},
                    {},
                    300,
                    600,
                    24,
                    {{0, 0, 300, 300}, {0, 300, 300, 300}}},
        // A box 30 or more high fills its row.
        Layout_Case{"TallBoxes",
                    {Of(Child_Kind::Edit_Box_Child), Of(Child_Kind::Edit_Box_Child)},
                    {},
                    300,
                    600,
                    34,
                    {{0, 0, 300, 34}, {0, 34, 300, 34}}},
        // Rows below the bottom edge get height 0; a combo box that fits drops 200 down.
        Layout_Case{"RowsBelowTheBottom",
                    {Of(Child_Kind::Combo_Box_Child), Of(Child_Kind::Combo_Box_Child), Of(Child_Kind::Static_Child)},
                    {},
                    300,
                    50,
                    24,
                    {{0, 3, 294, 200}, {0, 33, 294, 0}, {0, 60, 300, 0}}},
        // A control with a size of its own keeps it.
        Layout_Case{"OwnSize", {Of(Child_Kind::Edit_Box_Child, 120)}, {}, 300, 600, 24, {{0, 3, 120, 24}}},
        // A track bar under the button row is not covered by the edit box that moves up
        // into the button row: the next rows go on below the track bar.
        Layout_Case{"TrackBarBelowTheButtonRow",
                    {Button(100), Of(Child_Kind::Track_Bar_Child), Of(Child_Kind::Edit_Box_Child),
                     Of(Child_Kind::Edit_Box_Child)},
                    {},
                    300,
                    600,
                    24,
                    {{200, 0, 100, 30}, {0, 30, 300, 30}, {0, 3, 200, 24}, {0, 63, 300, 24}}}),
    [](const testing::TestParamInfo<Layout_Case>& info) { return info.param.name; });

TEST(Layout, TitlesTakeTheirWidthFromTheRow) {
  struct Title_Case {
    Control control;
    int title_width;
    int control_x;
    int control_width;
  };
  const Title_Case cases[] = {
      // Automatic: half the row.
      {Titled(Child_Kind::Edit_Box_Child, 0, 0, 60), 150, 150, 150},
      // Measured: the text width + 3.
      {Titled(Child_Kind::Edit_Box_Child, 0, -5, 60), 63, 63, 237},
      // Fixed.
      {Titled(Child_Kind::Edit_Box_Child, 0, 80, 60), 80, 80, 220},
      // A check box as title gets 20 more.
      {Titled(Child_Kind::Edit_Box_Child, 0, 80, 60, Title_Kind::Check_Box), 100, 100, 200},
      // Automatic title wider than the row's half: control and title vanish.
      {Titled(Child_Kind::Edit_Box_Child, 0, 0, 200), 0, 150, 0},
      // Automatic check box title: the 20 count against the minimum, not the title.
      {Titled(Child_Kind::Combo_Box_Child, 0, 0, 100, Title_Kind::Check_Box), 147, 147, 147},
  };
  for (const Title_Case& the_case : cases) {
    const std::vector<Control> controls{the_case.control};
    const auto placement = Gui::Layout::Arrangement_Of(Facts_For(controls), controls, {0, 0, 300, 600}, 20, 24).front();
    EXPECT_EQ(placement.Title.Width, the_case.title_width) << the_case.control.Title_Text_Width;
    EXPECT_EQ(placement.Title.X, the_case.control_x - the_case.title_width);
    EXPECT_EQ(placement.Control.X, the_case.control_x);
    EXPECT_EQ(placement.Control.Width, the_case.control_width);
  }
}

TEST(Layout, DisplayPrioritiesOrderTheKinds) {
  EXPECT_LT(Gui::Display_Priority_Of(Child_Kind::Button_Child),
            Gui::Display_Priority_Of(Child_Kind::Progress_Bar_Child));
  EXPECT_EQ(Gui::Display_Priority_Of(Child_Kind::Edit_Box_Child),
            Gui::Display_Priority_Of(Child_Kind::Combo_Box_Child));
  EXPECT_LT(Gui::Display_Priority_Of(Child_Kind::Check_Box_Child), Gui::Display_Priority_Of(Child_Kind::Static_Child));
  EXPECT_EQ(Gui::Display_Priority_Of(Child_Kind::List_View_Child),
            Gui::Display_Priority_Of(Child_Kind::Text_View_Child));
}

}  // namespace
