// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Controls, menus and the keyboard hook, driven from another thread as the program
// drives them.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <atomic>
#include <mutex>
#include <vector>

#include "toolkit_fixture.h"

namespace {

using namespace Toolkit_Fixture;

// The cast yields null when the control is backed by another widget class, and callers use the
// result unchecked. The type named at the call must therefore be the Qt class behind that kind of
// control, such as QLineEdit for a plain edit box or QTableView for a list view.
template <typename Widget>
Widget* Widget_Of(const Gui::Child& control) {
  return dynamic_cast<Widget*>(Gui::Private::Widget_Of(control));
}

// Information values handed to click routines, in order.
class Recorder {
 public:
  // Click routines may run on a different thread from the test body, so adding a value and copying
  // the list out take the same lock.
  void Add(Gui::Information information) {
    std::lock_guard<std::mutex> guard(lock_);
    values_.push_back(information);
  }
  // Returns a copy, so the caller compares a fixed snapshot after the lock is released, even if a
  // routine adds another value meanwhile.
  std::vector<Gui::Information> Values() {
    std::lock_guard<std::mutex> guard(lock_);
    return values_;
  }

 private:
  // Guards values_; hold it for any access to the list.
  std::mutex lock_;
  std::vector<Gui::Information> values_;
};

TEST(Edit_Box, ContentsAreCutAtACharacterBoundary) {
  Gui::Plain_Edit_Box edit;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Setup", Gui::Default_Page_Style, nullptr);
        edit = Gui::Plain_Edit_Box::Create(page, "Name", "", nullptr, false, true, 0, 0);
      },
      [&] {
        // The limit is 249 units: 300 letters go in and the first 249 come back.
        edit.Set_Text(std::string(300, 'x'));
        EXPECT_EQ(edit.Contents_Of(), std::string(249, 'x'));
        // A character outside the basic plane takes two of the 249: it is not split.
        edit.Set_Text(std::string(248, 'x') + "\xF0\x9F\x94\xAD" + "yy");
        // The 248 letters leave room for one unit, but the next character needs two (248 + 2 =
        // 250). It is dropped whole, and the "yy" behind it does not move up into the free place.
        EXPECT_EQ(edit.Contents_Of(), std::string(248, 'x'));
        // Letters beyond ASCII must come back as the same bytes, which checks the conversion to
        // Qt's string and back.
        edit.Set_Text("Ägäis 20°");
        EXPECT_EQ(edit.Contents_Of(), "Ägäis 20°");
      });
}

TEST(Edit_Box, ItsActionRunsWhenTheUserLeavesIt) {
  Gui::Plain_Edit_Box edit;
  Gui::Button button;
  // Atomic because the action may run on another thread than the one that compares the count.
  std::atomic<int> actions{0};
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Setup", Gui::Default_Page_Style, nullptr);
        button = Gui::Button::Create(page, "Apply", nullptr);
        edit = Gui::Plain_Edit_Box::Create(
            page, "Name", "", [&] { ++actions; }, false, true, 0, 0);
      },
      [&] {
        // The box gets the focus first and then one key press with text, so its contents have
        // changed by the time it is left.
        On_Window([&] {
          Gui::Private::Main_Window()->activateWindow();
          Widget_Of<QLineEdit>(edit)->setFocus(Qt::OtherFocusReason);
          QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
          QApplication::sendEvent(Widget_Of<QLineEdit>(edit), &key);
        });
        // Waiting before the check for zero matters: an action wrongly started by the keystroke
        // would otherwise still be on its way and go unnoticed.
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(actions, 0) << "ran on a keystroke";
        On_Window([&] {
          // The focus event is sent straight to the box, so the test does not depend on the window
          // system really moving the focus.
          QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
          QApplication::sendEvent(Widget_Of<QLineEdit>(edit), &leave);
        });
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(actions, 1);
      });
}

TEST(Combo_Box, FindsItemsByTheirBeginningWithoutCase) {
  Gui::Plain_Combo_Box sorted;
  Gui::Plain_Combo_Box typed;
  std::atomic<int> actions{0};
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Setup", Gui::Default_Page_Style, nullptr);
        // The box in the default style keeps its items sorted. The second one, made with its own
        // style, is editable and takes items at a given place.
        sorted = Gui::Plain_Combo_Box::Create(
            page, "Port", [&] { ++actions; }, Gui::Default_Combo_Style, 0, 0);
        typed = Gui::Plain_Combo_Box::Create(page, "Host", nullptr, Gui::Combo_Style{false, true}, 0, 0);
      },
      [&] {
        // Added out of order and in mixed case on purpose, so that the order read back can only
        // come from the box's own sorting.
        for (const char* text : {"beta", "ABLE", "Abacus", "gamma"}) sorted.Add_Text(text);
        EXPECT_EQ(sorted.Contents_Of(), "");  // nothing chosen yet
        std::vector<std::string> items;
        On_Window([&] {
          auto* combo = Widget_Of<QComboBox>(sorted);
          for (int index = 0; index < combo->count(); ++index) items.push_back(combo->itemText(index).toStdString());
        });
        // Sorting ignores case: "Abacus" comes before "ABLE" because 'a' precedes 'l' in the third
        // place. A comparison by character code would put "ABLE" first, since 'B' is less than
        // 'b'.
        EXPECT_EQ(items, (std::vector<std::string>{"Abacus", "ABLE", "beta", "gamma"}));
        sorted.Remove_Text("Ab");  // the first item beginning with "ab", whatever the case
        // With "Abacus" removed, the items are "ABLE", "beta" and "gamma", so the same beginning
        // now finds "ABLE".
        sorted.Select_Text("AB");
        EXPECT_EQ(sorted.Contents_Of(), "ABLE");
        sorted.Select_First();
        EXPECT_EQ(sorted.Contents_Of(), "ABLE");
        sorted.Deselect();
        EXPECT_EQ(sorted.Contents_Of(), "");
        // Qt emits this signal for a choice made by the user, not for one made by the program, so
        // emitting it stands in for a mouse click.
        On_Window([&] { Widget_Of<QComboBox>(sorted)->activated(1); });  // the user picks an item
        ASSERT_TRUE(Wait_Until_Idle());
        // A total of one also shows that Select_Text, Select_First and Deselect above did not run
        // the action.
        EXPECT_EQ(actions, 1);

        typed.Add_Text("localhost");
        // Goes in before "localhost", which moves from index 0 to 1; the search by beginning must
        // still find it there.
        typed.Insert_Text(0, "first");
        typed.Select_Text("loc");
        EXPECT_EQ(typed.Contents_Of(), "localhost");
        // An editable combo box cuts its contents at 254 units, not at the 249 of the edit box:
        // 300 letters typed, 254 returned.
        On_Window([&] { Widget_Of<QComboBox>(typed)->setEditText(QString(300, 'h')); });
        EXPECT_EQ(typed.Contents_Of(), std::string(254, 'h'));
        typed.Clear_Contents_Of();
        EXPECT_EQ(typed.Contents_Of(), "");
      });
}

TEST(Controls, QualifiedActionsHiddenControlsAndTheButtonRow) {
  Gui::Button first;
  Gui::Button last;
  Gui::Check_Box check;
  Recorder qualified;
  std::atomic<int> plain{0};
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        first = Gui::Button::Create(
            page, "Goto", [&] { ++plain; }, 100);
        last = Gui::Button::Create(page, "Stop", nullptr, 100);
        check = Gui::Check_Box::Create(page, "Track", nullptr);
      },
      [&] {
        // The button was created with a plain action, and a control takes a plain or a qualified
        // action but not both, so the call throws. The check box below was created with nullptr
        // and accepts one.
        EXPECT_THROW(first.Set_Qualified_Action([](Gui::Information) {}, 1), Gui::Action_Routine_Is_Defined);
        // A box whose title is its check box needs a title.
        EXPECT_THROW(Gui::Checked_Edit_Box::Create(first.Parent_Page_Of(), "", "", nullptr, false, true, 0, 0),
                     Constraint_Error);
        // The number given here is handed to the routine at each click, so one routine can serve
        // several controls and tell them apart.
        check.Set_Qualified_Action([&](Gui::Information information) { qualified.Add(information); }, 42);
        // click() acts like the user's click: it turns the mark on and then reports the click, so
        // both the recorded 42 and the new state can be checked.
        On_Window([&] { Widget_Of<QCheckBox>(check)->click(); });
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(qualified.Values(), std::vector<Gui::Information>{42});
        EXPECT_TRUE(check.Is_Checked());
        check.Clear();
        EXPECT_FALSE(check.Is_Checked());

        int right_edge = 0;
        int area_width = 0;
        // Fills right_edge and area_width on the window thread, where widgets may be read. Both
        // are overwritten by each call, so every check must follow its own measure.
        const auto measure = [&](const Gui::Button& button) {
          On_Window([&] {
            const QRect box = Gui::Private::Widget_Of(button)->geometry();
            // The sum is used because QRect::right() gives x + width - 1, one less than the edge
            // that is compared with the width of the area.
            right_edge = box.x() + box.width();
            area_width = Gui::Private::Central_Area()->width();
          });
        };
        measure(last);
        EXPECT_EQ(right_edge, area_width);
        // Hiding a button must lay out the row again at once: the next measurement finds the other
        // button at the edge. Showing it again gives the place back.
        last.Hide();
        EXPECT_TRUE(last.Is_Hidden());
        measure(first);  // the remaining button moves to the right edge
        EXPECT_EQ(right_edge, area_width);
        last.Show();
        measure(last);
        EXPECT_EQ(right_edge, area_width);
        first.Disable();
        EXPECT_FALSE(first.Is_Enabled());
        first.Enable();
        EXPECT_TRUE(first.Is_Enabled());
      });
}

TEST(List_View, RowsClicksSelectionAndSorting) {
  Gui::List_View list;
  Gui::Column column;
  Recorder clicks;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        // The routines in order: the text of a cell, the colour of a row, the comparison for
        // sorting, and the click. Each row is known to them only by its information value, so the
        // text "row 20" belongs to the row added with 20.
        list = Gui::List_View::Create(
            page, [](int, Gui::Information information) { return "row " + std::to_string(information); },
            [](Gui::Information information) { return information == 3 ? Gui::Red : Gui::Black; },
            [](int, Gui::Information first, Gui::Information second) {
              // Gives a full three-way answer, with equality as a case of its own, so that sorting
              // can treat equal rows as equal.
              return first < second   ? Gui::Relation::Less_Than
                     : first > second ? Gui::Relation::Greater_Than
                                      : Gui::Relation::Equal_To;
            },
            [&](Gui::Information information) { clicks.Add(information); }, Gui::Click_Kind::Single_Click, false,
            false);
        column = list.Add_Column("Name", 200, Gui::Justification::Left);
      },
      [&] {
        list.Add_Data(20);
        list.Add_Data(30);
        // Positions in the list count from one, so 10 lands before 20 and the rows read 10, 20,
        // 30.
        list.Add_To(1, 10);   // first
        list.Remove_From(9);  // beyond the rows: nothing
        // Reads the rows back as the view shows them, from top to bottom, through the model on the
        // window thread. Calling it after each change compares the displayed order.
        const auto rows = [&] {
          std::vector<Gui::Information> values;
          On_Window([&] { values = list.Record()->Model ? std::vector<Gui::Information>{} : values; });
          On_Window([&] {
            auto* view = Widget_Of<QTableView>(list);
            for (int row = 0; row < view->model()->rowCount(); ++row) {
              // The cell holds "row 20"; mid(4) drops the four characters "row " and the rest is
              // parsed as 20.
              values.push_back(std::stoll(view->model()->index(row, 0).data().toString().mid(4).toStdString()));
            }
          });
          return values;
        };
        EXPECT_EQ(rows(), (std::vector<Gui::Information>{10, 20, 30}));
        // Column positions count from one as well, while the model's column index is 0.
        EXPECT_EQ(column.Position, 1);
        EXPECT_EQ(list.Number_Of_Columns_Of(), 1);
        EXPECT_EQ(column.Width_Of(), 200);

        // A click on a row runs the click routine with its information.
        On_Window([&] {
          auto* view = Widget_Of<QTableView>(list);
          // Model rows count from zero, so index 1 is the second row, whose information is 20.
          emit view->clicked(view->model()->index(1, 0));
        });
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(clicks.Values(), std::vector<Gui::Information>{20});

        // Emitting the signal runs the click routine but does not touch the selection model, so
        // nothing is selected yet.
        EXPECT_EQ(list.Selected_Information_From(), Gui::Information_Array{});
        On_Window([&] {
          auto* view = Widget_Of<QTableView>(list);
          // The last row is selected before the first, yet the answer below is {10, 30}: the
          // selection is reported in row order, not in the order of selecting.
          view->selectionModel()->select(view->model()->index(2, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
          view->selectionModel()->select(view->model()->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        });
        EXPECT_EQ(list.Selected_Information_From(), (Gui::Information_Array{10, 30}));

        // Header clicks sort forward, backward, forward; the selection stays with its rows.
        const auto click_header = [&] {
          // Emits the header's own signal, as a click on the first column's title would.
          On_Window([&] { emit Widget_Of<QTableView>(list)->horizontalHeader()->sectionClicked(0); });
        };
        // The rows are already in ascending order, so the first click changes nothing visible;
        // only the second shows that the direction is turned round.
        click_header();
        EXPECT_EQ(rows(), (std::vector<Gui::Information>{10, 20, 30}));
        click_header();
        EXPECT_EQ(rows(), (std::vector<Gui::Information>{30, 20, 10}));
        // The same two rows are still selected, now reported from the top of the reversed list: 30
        // at row 0 and 10 at row 2. A selection kept by row number would look the same here,
        // because rows 0 and 2 only change places.
        EXPECT_EQ(list.Selected_Information_From(), (Gui::Information_Array{30, 10}));
        click_header();
        EXPECT_EQ(rows(), (std::vector<Gui::Information>{10, 20, 30}));

        // The third click restored the ascending order, so position 1 is the row of 10.
        list.Remove_From(1);
        EXPECT_EQ(rows(), (std::vector<Gui::Information>{20, 30}));
        list.Remove_All_From();
        EXPECT_EQ(rows(), std::vector<Gui::Information>{});
      });
}

TEST(List_View, CellTextsAreCutAndFailingRoutinesLeaveTheCellEmpty) {
  Gui::List_View list;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        // The colour, comparison and click routines may all be left out; only the text routine is
        // given here.
        list = Gui::List_View::Create(
            page,
            [](int, Gui::Information information) -> std::string {
              // The exception is raised while the model is asked for the cell, so it must be
              // caught before data() returns. The row itself stays and its text is empty.
              if (information == 2) throw std::runtime_error("no text");
              return std::string(3000, 'c');
            },
            nullptr, nullptr, nullptr, Gui::Click_Kind::Double_Click, false, false);
        list.Add_Column("Name", 200, Gui::Justification::Right);
      },
      [&] {
        list.Add_Data(1);
        list.Add_Data(2);
        QString first;
        QString second;
        On_Window([&] {
          auto* model = Widget_Of<QTableView>(list)->model();
          first = model->index(0, 0).data().toString();
          second = model->index(1, 0).data().toString();
        });
        // The routine returns 3000 characters and the cell keeps 1999 of them.
        EXPECT_EQ(first.size(), 1999);
        EXPECT_TRUE(second.isEmpty());
      });
}

TEST(Text_View, AppendsColouredLines) {
  Gui::Text_View text;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Log", Gui::Default_Page_Style, nullptr);
        text = Gui::Text_View::Create(page, false);
      },
      [&] {
        // Append_Line_To ends its line and Append_To does not, which gives "first\nsecond" without
        // a line break at the end.
        text.Append_Line_To("first", Gui::Red, true);
        text.Append_To("second", Gui::Blue, false);
        QString contents;
        // toPlainText leaves out colour and weight, so the comparison covers the text and the line
        // break.
        On_Window([&] { contents = Widget_Of<QPlainTextEdit>(text)->toPlainText(); });
        EXPECT_EQ(contents.toStdString(), "first\nsecond");
        text.Clear();
        On_Window([&] { contents = Widget_Of<QPlainTextEdit>(text)->toPlainText(); });
        EXPECT_TRUE(contents.isEmpty());
      });
}

TEST(Tree_View, ItemsAndTheirParents) {
  Gui::Tree_View tree;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Sky", Gui::Default_Page_Style, nullptr);
        tree = Gui::Tree_View::Create(page, nullptr, nullptr);
      },
      [&] {
        // A top-level item is added with Root_Item as its parent; the handle returned then serves
        // as parent for the items below it.
        const Gui::Tree_Item planets = tree.Add_Item("Planets", Gui::Root_Item, Gui::Item_Position::Last, 1);
        const Gui::Tree_Item mars = tree.Add_Item("Mars", planets, Gui::Item_Position::Sorted, 2);
        // Added after "Mars" but sorted before it, so the first child of "Planets" read below must
        // be "Jupiter".
        tree.Add_Item("Jupiter", planets, Gui::Item_Position::Sorted, 3);
        EXPECT_EQ(tree.Get_Parent(mars), planets);
        EXPECT_EQ(tree.Get_Parent(planets), Gui::Root_Item);
        // The root stands above every item and has no parent to return, so asking for one is an
        // error, unlike asking for a top-level item's parent, which is the root.
        EXPECT_THROW(tree.Get_Parent(Gui::Root_Item), Gui::Tree_Item_Is_Root);
        QString first_child;
        On_Window([&] { first_child = Widget_Of<QTreeWidget>(tree)->topLevelItem(0)->child(0)->text(0); });
        EXPECT_EQ(first_child.toStdString(), "Jupiter");
        tree.Delete_Item(mars);
        tree.Rename_Item(mars, "gone");  // a stale handle is refused, not followed
        // A deleted item's handle gives Root_Item, the same answer as a top-level item's handle,
        // so this result alone does not prove that an item exists.
        EXPECT_EQ(tree.Get_Parent(mars), Gui::Root_Item);
        tree.Delete_All_Items();
        // Starts at -1 so that the expected 0 can only come from the widget.
        int count = -1;
        On_Window([&] { count = Widget_Of<QTreeWidget>(tree)->topLevelItemCount(); });
        EXPECT_EQ(count, 0);
      });
}

// ---- Menus -----------------------------------------------------------------------------

QAction* Action_Of(const Gui::Menu& menu, int index) {
  // Indexes count from zero. value() returns null for an index outside the menu instead of
  // failing, and the callers use the pointer unchecked, so the index must exist.
  QAction* action = nullptr;
  On_Window([&] { action = menu->The_Handle->actions().value(index); });
  return action;
}

// Clicks the item on the window thread and then waits, so that the handler has finished before the
// caller checks its effects. A failed ASSERT here leaves only this function, not the test that
// called it.
void Trigger(QAction* action) {
  On_Window([action] { action->trigger(); });
  ASSERT_TRUE(Wait_Until_Idle());
}

bool Is_Checked(QAction* action) {
  bool checked = false;
  On_Window([&] { checked = action->isChecked(); });
  return checked;
}

TEST(Menus, TheHandlerAddedLastServesEveryItem) {
  Gui::Menu menu;
  Recorder handler_a;
  Recorder handler_b;
  Run_Window(
      [&] {
        menu = Gui::Add_Menu("File");
        Gui::Plain_Menu_Item::Add_Menu_Item(
            "A", menu, [&](Gui::Information i) { handler_a.Add(i); }, 1);
        Gui::Plain_Menu_Item::Add_Menu_Item(
            "B", menu, [&](Gui::Information i) { handler_b.Add(i); }, 2);
      },
      [&] {
        // Item "A" was added with handler_a, but the click runs handler_b with A's information 1.
        // The information stays with the item, while the handler belongs to the menu as a whole.
        Trigger(Action_Of(menu, 0));
        Trigger(Action_Of(menu, 1));
        EXPECT_EQ(handler_a.Values(), std::vector<Gui::Information>{});
        EXPECT_EQ(handler_b.Values(), (std::vector<Gui::Information>{1, 2}));
        // Plain items carry no mark, so clicking them leaves the menu's setting at 0.
        EXPECT_EQ(Gui::Setting(menu), 0);
      });
}

TEST(Menus, CheckedAndRadioItems) {
  Gui::Menu options;
  Gui::Menu views;
  Gui::Menu silent;
  Gui::Checked_Menu_Item grid;
  Gui::Radio_Menu_Item second_view;
  Recorder chosen;
  Run_Window(
      [&] {
        options = Gui::Add_Menu("Options");
        grid = Gui::Checked_Menu_Item::Add_Menu_Item(
            "Grid", options, [&](Gui::Information i) { chosen.Add(i); }, 5);
        views = Gui::Add_Menu("Views");
        Gui::Radio_Menu_Item::Add_Menu_Item(
            "One", views, [&](Gui::Information i) { chosen.Add(i); }, 10);
        second_view = Gui::Radio_Menu_Item::Add_Menu_Item(
            "Two", views, [&](Gui::Information i) { chosen.Add(i); }, 11);
        silent = Gui::Add_Menu("Silent");
        Gui::Radio_Menu_Item::Add_Menu_Item("X", silent);
        Gui::Radio_Menu_Item::Add_Menu_Item("Y", silent);
      },
      [&] {
        QAction* grid_action = Action_Of(options, 0);
        // The click itself turns the mark on and the next one turns it off; the handler only
        // records 5 each time.
        Trigger(grid_action);
        EXPECT_TRUE(Is_Checked(grid_action));
        EXPECT_TRUE(grid.Is_Set());
        Trigger(grid_action);
        EXPECT_FALSE(Is_Checked(grid_action));

        EXPECT_TRUE(Is_Checked(Action_Of(views, 0)));  // the first radio item from the start
        // The setting follows the marked radio item: 1001 for the first and, after the click, 1002
        // for the second.
        EXPECT_EQ(Gui::Setting(views), 1001);
        Trigger(Action_Of(views, 1));
        EXPECT_FALSE(Is_Checked(Action_Of(views, 0)));
        EXPECT_TRUE(Is_Checked(Action_Of(views, 1)));
        EXPECT_EQ(Gui::Setting(views), 1002);
        // Two clicks on "Grid" and one on "Two". There is no 10, because the mark that "One" has
        // from the start was set without running the handler.
        EXPECT_EQ(chosen.Values(), (std::vector<Gui::Information>{5, 5, 11}));

        // Without a handler a click only moves the mark; Set fails after checking.
        Trigger(Action_Of(silent, 1));
        EXPECT_TRUE(Is_Checked(Action_Of(silent, 1)));
        // Still the three values from before: the click in the menu without a handler reached no
        // other menu's handler.
        EXPECT_EQ(chosen.Values().size(), 3u);

        Gui::Disable(views);
        bool enabled = true;
        On_Window([&] { enabled = views->The_Handle->menuAction()->isEnabled(); });
        EXPECT_FALSE(enabled);
        // Enabling the menu bar also enables a menu that was disabled on its own.
        Gui::Enable_Menubar();
        On_Window([&] { enabled = views->The_Handle->menuAction()->isEnabled(); });
        EXPECT_TRUE(enabled);
      });
}

enum class Catalog { Favorites, Messier, Ngc };

TEST(Menus, AnEnumerationMenuSetsOnTheCallingThread) {
  // The second argument is the last value of the enumeration, which tells the menu where its range
  // ends.
  Gui::Enumeration_Menu_Of<Catalog, Catalog::Ngc> menu;
  std::vector<Catalog> chosen;
  std::mutex lock;
  std::thread::id handler_thread;
  Run_Window(
      [&] {
        // The first routine gives the text of each item, here the number of the value; the second
        // runs for a value that is set or clicked.
        menu.Create(
            "Catalog", [](Catalog value) { return std::to_string(static_cast<int>(value)); },
            [&](Catalog value) {
              std::lock_guard<std::mutex> guard(lock);
              chosen.push_back(value);
              handler_thread = std::this_thread::get_id();
            });
      },
      [&] {
        menu.Set(Catalog::Ngc);
        {
          std::lock_guard<std::mutex> guard(lock);
          // Set runs the handler before it returns and on the caller's own thread. As a default
          // thread id matches no running thread, this also fails if the handler has not run yet.
          EXPECT_EQ(handler_thread, std::this_thread::get_id());
        }
        // Items stand in the order of the enumeration, so index 2 is Ngc and index 0 is Favorites.
        EXPECT_TRUE(Is_Checked(Action_Of(menu.The_Menu(), 2)));
        EXPECT_FALSE(Is_Checked(Action_Of(menu.The_Menu(), 0)));
        Trigger(Action_Of(menu.The_Menu(), 1));
        EXPECT_THROW(menu.Clear(Catalog::Messier), Constraint_Error);
        EXPECT_THROW(menu.Define_Element(3), Constraint_Error);
      });
  // Ngc comes from Set and Messier from the click; the calls that threw added nothing. The window
  // has ended by now, so the list is read without the lock.
  EXPECT_EQ(chosen, (std::vector<Catalog>{Catalog::Ngc, Catalog::Messier}));
}

// ---- Keyboard hook ---------------------------------------------------------------------

struct Key_Record {
  Gui::Key_Event event;
  Gui::Key_Code code;
  // Needs both the event and the code to be equal; the comparison of whole lists in the tests
  // below rests on it.
  bool operator==(const Key_Record&) const = default;
};

// Sends one key event to the widget on the window thread. sendEvent delivers it directly, so it
// has been handled when the lambda ends. The text is empty, so these events insert no characters;
// is_repeat sets Qt's auto-repeat mark.
void Send_Key(QWidget* target, QEvent::Type type, int key, bool is_repeat, Qt::KeyboardModifiers modifiers = {}) {
  On_Window([=] {
    QKeyEvent event(type, key, modifiers, QString(), is_repeat);
    QApplication::sendEvent(target, &event);
  });
}

TEST(Key_Hook, OnePressAndOneReleasePerKeyWhateverTheRepeat) {
  std::vector<Key_Record> keys;
  std::mutex lock;
  Gui::Plain_Edit_Box edit;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        edit = Gui::Plain_Edit_Box::Create(page, "Name", "", nullptr, false, true, 0, 0);
        Gui::Install_Key_Handler([&](Gui::Key_Event event, Gui::Key_Code code) {
          std::lock_guard<std::mutex> guard(lock);
          keys.push_back({event, code});
        });
        // Only one handler can be installed, and the second attempt fails even when it passes no
        // handler.
        EXPECT_THROW(Gui::Install_Key_Handler(nullptr), Gui::Sequence_Error);
      },
      [&] {
        QWidget* box = Gui::Private::Widget_Of(edit);
        // Disabled: the edit box gets the key, the handler does not.
        Send_Key(box, QEvent::KeyPress, Qt::Key_A, false);
        Send_Key(box, QEvent::KeyRelease, Qt::Key_A, false);
        Gui::Enable_Key_Handler();
        // A held key as X11 repeats it: release and press pairs marked as repeats.
        Send_Key(box, QEvent::KeyPress, Qt::Key_8, false, Qt::KeypadModifier);
        // The six marked events lie between the real press and the real release and must not be
        // reported: the handler sees one press and one release.
        for (int repeat = 0; repeat < 3; ++repeat) {
          Send_Key(box, QEvent::KeyRelease, Qt::Key_8, true, Qt::KeypadModifier);
          Send_Key(box, QEvent::KeyPress, Qt::Key_8, true, Qt::KeypadModifier);
        }
        Send_Key(box, QEvent::KeyRelease, Qt::Key_8, false, Qt::KeypadModifier);
        // The same as Qt often passes it on: the pairs not marked. X delivers each pair
        // at once, so the window thread takes both in one go (however late this thread
        // hands over the next pair).
        Send_Key(box, QEvent::KeyPress, Qt::Key_Left, false);
        for (int repeat = 0; repeat < 3; ++repeat) {
          // Both events go in one call so that nothing comes between them. An unmarked release
          // looks like a real one until the press follows, so the hook holds it back briefly and
          // drops the pair if the press arrives in time.
          On_Window([=] {
            for (const QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
              QKeyEvent event(type, Qt::Key_Left, Qt::NoModifier, QString(), false);
              QApplication::sendEvent(box, &event);
            }
          });
          std::this_thread::sleep_for(50ms);  // longer than a release is held back
        }
        // No press follows this one, so once the hold-back is over it counts as the real release.
        Send_Key(box, QEvent::KeyRelease, Qt::Key_Left, false);
        Send_Key(box, QEvent::KeyRelease, Qt::Key_Up, false);  // a release without its press
        Send_Key(box, QEvent::KeyPress, Qt::Key_Enter, false, Qt::KeypadModifier);
        Send_Key(box, QEvent::KeyRelease, Qt::Key_Enter, false, Qt::KeypadModifier);
        // A key pressed while handling is on is released after it was switched off: the
        // release still comes, so that a hand-box move does not go on for ever.
        Send_Key(box, QEvent::KeyPress, Qt::Key_Right, false);
        Gui::Disable_Key_Handler();
        Send_Key(box, QEvent::KeyRelease, Qt::Key_Right, false);
        // Handling is off and this key was not held before, so neither the press nor a later
        // release is reported.
        Send_Key(box, QEvent::KeyPress, Qt::Key_B, false);
      });
  // Keys A and B are missing because handling was off, and Up because it had no press. Left and
  // Right were sent without the keypad mark and still give the Kp codes, so the arrow keys and the
  // number block share them.
  const std::vector<Key_Record> expected = {
      {Gui::Key_Event::Key_Pressed, Gui::Key_Codes::Kp_8},     {Gui::Key_Event::Key_Released, Gui::Key_Codes::Kp_8},
      {Gui::Key_Event::Key_Pressed, Gui::Key_Codes::Kp_Left},  {Gui::Key_Event::Key_Released, Gui::Key_Codes::Kp_Left},
      {Gui::Key_Event::Key_Pressed, Gui::Key_Codes::Kp_Enter}, {Gui::Key_Event::Key_Released, Gui::Key_Codes::Kp_Enter},
      {Gui::Key_Event::Key_Pressed, Gui::Key_Codes::Kp_Right}, {Gui::Key_Event::Key_Released, Gui::Key_Codes::Kp_Right},
  };
  EXPECT_EQ(keys, expected);
}

// When another application takes the keyboard, the release of a held key never comes
// here: the hook reports it at once.
TEST(Key_Hook, LosingTheKeyboardReleasesTheHeldKeys) {
  std::vector<Key_Record> keys;
  std::mutex lock;
  Gui::Plain_Edit_Box edit;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        edit = Gui::Plain_Edit_Box::Create(page, "Name", "", nullptr, false, true, 0, 0);
        Gui::Install_Key_Handler([&](Gui::Key_Event event, Gui::Key_Code code) {
          std::lock_guard<std::mutex> guard(lock);
          keys.push_back({event, code});
        });
        Gui::Enable_Key_Handler();
      },
      [&] {
        QWidget* box = Gui::Private::Widget_Of(edit);
        // Two keys are held at once, so losing the keyboard must release both and not just the
        // last one pressed.
        Send_Key(box, QEvent::KeyPress, Qt::Key_4, false, Qt::KeypadModifier);
        Send_Key(box, QEvent::KeyPress, Qt::Key_Up, false);
        // The event is sent to the application object, where Qt reports that the program has
        // become inactive; the edit box itself gets no event.
        On_Window([] {
          QApplicationStateChangeEvent event(Qt::ApplicationInactive);
          QApplication::sendEvent(qApp, &event);
        });
        Send_Key(box, QEvent::KeyRelease, Qt::Key_Up, false);  // a late release: nothing more
      });
  const std::vector<Key_Record> expected = {
      {Gui::Key_Event::Key_Pressed, Gui::Key_Codes::Kp_4},
      {Gui::Key_Event::Key_Pressed, Gui::Key_Codes::Kp_Up},
      {Gui::Key_Event::Key_Released, Gui::Key_Codes::Kp_4},
      {Gui::Key_Event::Key_Released, Gui::Key_Codes::Kp_Up},
  };
  std::vector<Key_Record> sorted_releases = keys;
  // The size is checked first, so that a list that is too short fails in the comparison below and
  // not on an index. Only entries 2 and 3 can change places; the two presses must still come first
  // and in order.
  if (sorted_releases.size() == 4 && sorted_releases[2].code != Gui::Key_Codes::Kp_4) {
    std::swap(sorted_releases[2], sorted_releases[3]);  // the order of the releases is free
  }
  EXPECT_EQ(sorted_releases, expected);
}

TEST(Key_Hook, ConsumesTypingWhileEnabled) {
  Gui::Plain_Edit_Box edit;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        edit = Gui::Plain_Edit_Box::Create(page, "Name", "", nullptr, false, true, 0, 0);
        // A null handler is accepted: the hook still takes the keys while it is enabled, there is
        // just no one to tell.
        Gui::Install_Key_Handler(nullptr);
        Gui::Enable_Key_Handler();
      },
      [&] {
        // Unlike Send_Key, this passes the text of the key, which a line edit inserts; without it
        // the box would stay empty whether or not the hook took the key.
        const auto type = [&](int key, const char* text) {
          On_Window([&] {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
            QApplication::sendEvent(Gui::Private::Widget_Of(edit), &event);
          });
        };
        type(Qt::Key_A, "a");
        EXPECT_EQ(edit.Contents_Of(), "");
        Gui::Disable_Key_Handler();
        type(Qt::Key_B, "b");
        // Only "b": the earlier "a" was swallowed, not kept back for later.
        EXPECT_EQ(edit.Contents_Of(), "b");
      });
}

TEST(Key_Hook, VirtualKeyCodes) {
  using namespace Gui::Key_Codes;
  // The second argument says whether the key is on the number block. The digit 5 gives Kp_5 there
  // and the character code of '5' in the main row.
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_5, true), Kp_5);
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_5, false), Gui::Key_Code{'5'});
  // Return in the main block gives the code of the number block's Enter, so a handler needs one
  // case for both.
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_Return, false), Kp_Enter);
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_Down, true), Kp_Down);
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_Plus, true), Kp_Add);
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_Minus, true), Kp_Subtract);
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_Asterisk, true), Kp_Multiply);
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_Slash, true), Kp_Divide);
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_Period, true), Kp_Decimal);
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_PageUp, false), K_Page_Up);
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_Backspace, false), K_Back);
  // Letters give their upper-case character code, whether or not Shift is held, as only the key is
  // passed in.
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_S, false), Gui::Key_Code{'S'});
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_F1, false), Gui::Key_Code{112});
  // A key without a code gives 0.
  EXPECT_EQ(Gui::Private::Virtual_Key_Of(Qt::Key_unknown, false), Gui::Key_Code{0});
}

TEST(Mouse_Hook, SeesTheButtonsOfTheWindow) {
  Gui::Button button;
  std::vector<unsigned> messages;
  std::mutex lock;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        button = Gui::Button::Create(page, "Goto", nullptr);
        Gui::Install_Mouse_Handler([&](Gui::Point, unsigned message) {
          std::lock_guard<std::mutex> guard(lock);
          messages.push_back(message);
        });
        EXPECT_THROW(Gui::Install_Mouse_Handler(nullptr), Gui::Sequence_Error);
      },
      [&] {
        On_Window([&] {
          QWidget* widget = Gui::Private::Widget_Of(button);
          for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The position is given inside the button and again on the screen. The second button
            // argument is the state after the event: the right button is down after the press, and
            // none is down after the release.
            QMouseEvent event(type, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                              type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &event);
          }
        });
      });
  std::lock_guard<std::mutex> guard(lock);
  // The hook may see more than these two messages, so only the first and the last are compared:
  // the press must open the list and the release must close it.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.front(), 0x204u);
  EXPECT_EQ(messages.back(), 0x205u);
}

TEST(Key_Hook, CannotBeInstalledBeforeTheWindow) {
  // No Run_Window here, so there is no window to hook into. The test needs the state left by
  // earlier windows to be cleared. The error is the same one that a second installation gives.
  EXPECT_THROW(Gui::Install_Key_Handler([](Gui::Key_Event, Gui::Key_Code) {}), Gui::Sequence_Error);
  EXPECT_THROW(Gui::Install_Mouse_Handler([](Gui::Point, unsigned) {}), Gui::Sequence_Error);
}

}  // namespace
