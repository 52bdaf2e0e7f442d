// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A window with pages, menus and every kind of control of the window toolkit, to look
// at and to try by hand.
//
//   gui_demo                         runs until the window is closed
//   gui_demo --page 2 --shot a.png   shows page 2, saves the screen to a.png and ends

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ui/gui.h"

namespace {

// Fills a toolkit window with menus and pages of sample controls, and can photograph the screen
// and close by itself. The command line is read first into globals; the toolkit is then handed
// Build, which creates the controls and acts on those globals at its end. Callbacks outlive Build,
// so they reach shared state through globals or captured copies, and many of them just append a
// line to the log view on the Setup page. The long table stores plain row numbers, which its
// callbacks turn into entries of one small star list.
struct Star {
  const char* name;
  const char* constellation;
  double magnitude;
};

// Ordered by magnitude, brightest first. The table's callbacks take a row number modulo the size
// of this list, so it must not be empty.
const std::vector<Star> Stars = {
    {"Sirius", "CMa", -1.46}, {"Canopus", "Car", -0.74},  {"Arcturus", "Boo", -0.05}, {"Vega", "Lyr", 0.03},
    {"Capella", "Aur", 0.08}, {"Rigel", "Ori", 0.13},     {"Procyon", "CMi", 0.34},   {"Betelgeuse", "Ori", 0.42},
    {"Altair", "Aql", 0.76},  {"Aldebaran", "Tau", 0.86}, {"Spica", "Vir", 0.97},     {"Antares", "Sco", 1.06},
    {"Pollux", "Gem", 1.14},  {"Fomalhaut", "PsA", 1.16}, {"Deneb", "Cyg", 1.25},     {"Regulus", "Leo", 1.35},
    {"Castor", "Gem", 1.58},  {"Bellatrix", "Ori", 1.64}, {"Alnilam", "Ori", 1.69},   {"Alioth", "UMa", 1.77},
    {"Dubhe", "UMa", 1.79},   {"Mirfak", "Per", 1.79},    {"Polaris", "UMi", 1.98},   {"Hamal", "Ari", 2.00},
};

enum class Selection { All_Objects, Solar_System, Clusters, Nebulas, Galaxies, Stars };

// The enumerator's value is the index into texts, without a range check, so both lists must keep
// the same order and length: Clusters is 2 and gives "Clusters".
std::string Text_Of(Selection value) {
  static const char* const texts[] = {"All Objects", "Solar System", "Clusters", "Nebulas", "Galaxies", "Stars"};
  return texts[static_cast<int>(value)];
}

Gui::Enumeration_Menu_Of<Selection, Selection::Stars> The_Selection_Menu;
Gui::Text_View The_Log;
// Empty means that no picture is taken and the window stays open.
std::string Screenshot;
// Counted from 1, while Pages is indexed from 0.
int Shown_Page = 1;
std::vector<Gui::Page> Pages;

// Writes to the view that Build assigns to The_Log on the Setup page; until then The_Log is only
// default-constructed.
void Note(const std::string& text) { The_Log.Append_Line_To(text, Gui::Blue, true); }

void Build() {
  Gui::Menu catalog = Gui::Add_Menu("Catalog");
  // The five items share one callback that ignores its argument, so the log line is the same
  // whichever catalog is chosen.
  for (const char* name : {"Favorites", "Messier", "NGC", "HIP", "Caldwell"}) {
    Gui::Radio_Menu_Item::Add_Menu_Item(
        name, catalog, [](Gui::Information) { Note("catalog chosen"); }, 0);
  }
  // Text_Of is passed to the menu and also used for the log line, so choosing Clusters logs
  // "selection: Clusters".
  The_Selection_Menu.Create("Selection", Text_Of, [](Selection value) { Note("selection: " + Text_Of(value)); });
  Gui::Menu options = Gui::Add_Menu("Options");
  Gui::Checked_Menu_Item::Add_Menu_Item(
      "Show grid lines", options, [](Gui::Information) {}, 1);
  Gui::Add_Menu_Separator(options);
  Gui::Plain_Menu_Item::Add_Menu_Item(
      "About", options, [](Gui::Information) { Gui::Message_Box("Window toolkit demonstration", false); }, 2);

  // Control: two buttons, a progress bar, two boxes and a long list.
  const Gui::Page control = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
  Pages.push_back(control);
  Gui::Button::Create(control, "Goto", [] { Note("goto"); });
  Gui::Button::Create(control, "Stop", [] { Note("stop"); });
  const Gui::Progress_Bar progress = Gui::Progress_Bar::Create(control);
  progress.Define_Range(100, 1);
  progress.Report_Progress(62);
  // Kept in a variable because the list's click handler below writes the chosen star's name into
  // it.
  const Gui::Plain_Edit_Box target =
      Gui::Plain_Edit_Box::Create(control, "Target", "Vega", nullptr, false, false, 0, Gui::Text_Size_Of("Target") + 5);
  Gui::Plain_Edit_Box::Create(control, "", "alpha Lyrae  mag 0.03  A0V", nullptr, false, false, 0, 0);
  const Gui::List_View list = Gui::List_View::Create(
      control,
      [](int column, Gui::Information information) -> std::string {
        // The information is the row number given to Add_Data. With 24 stars, row 27 shows entry
        // 3, Vega.
        const Star& star = Stars[static_cast<std::size_t>(information) % Stars.size()];
        switch (column) {
          case 0:
            // The row number is part of the text, so repeats of a star can be told apart: rows 3
            // and 27 read "HR 1003  Vega" and "HR 1027  Vega".
            return std::string("HR ") + std::to_string(1000 + information) + "  " + star.name;
          case 1:
            return star.constellation;
          default: {
            char text[16];
            std::snprintf(text, sizeof text, "%.2f", star.magnitude);
            return text;
          }
        }
      },
      [](Gui::Information information) {
        // Betelgeuse at 0.42 is red, Altair at 0.76 is black.
        return Stars[static_cast<std::size_t>(information) % Stars.size()].magnitude < 0.5 ? Gui::Red : Gui::Black;
      },
      [](int column, Gui::Information first, Gui::Information second) {
        const Star& a = Stars[static_cast<std::size_t>(first) % Stars.size()];
        const Star& b = Stars[static_cast<std::size_t>(second) % Stars.size()];
        // Magnitudes are compared as numbers, since as text "-0.74" would come before "-1.46". The
        // first column is ordered by star name and not by the HR number it shows, so rows 3 and 27
        // count as equal.
        const int order =
            column == 2 ? (a.magnitude < b.magnitude ? -1 : a.magnitude > b.magnitude)
                        : std::strcmp(column == 1 ? a.constellation : a.name, column == 1 ? b.constellation : b.name);
        // strcmp promises only the sign of its result, so the sign alone is tested.
        return order < 0 ? Gui::Relation::Less_Than : order > 0 ? Gui::Relation::Greater_Than : Gui::Relation::Equal_To;
      },
      [target](Gui::Information information) {
        // The box is captured by value because the local variable is gone once Build returns. Only
        // the name is copied, without the HR number.
        target.Set_Text(Stars[static_cast<std::size_t>(information) % Stars.size()].name);
      },
      Gui::Click_Kind::Single_Click, true, false);
  list.Add_Column("Object", 170, Gui::Justification::Left);
  list.Add_Column("Con", 50, Gui::Justification::Center);
  list.Add_Column("Mag", 60, Gui::Justification::Right);
  list.Reserve_Space_For(240);
  // Each row stores just its number, which the text, colour, order and click callbacks receive
  // back. 240 rows run through the 24 stars ten times.
  for (int row = 0; row < 240; ++row) list.Add_Data(row);

  // Display: read-only boxes with measured titles.
  const Gui::Page display = Gui::Add_Page("Display", Gui::Default_Page_Style, nullptr);
  Pages.push_back(display);
  // Both widths are measured once from long sample texts and shared by all rows, so that titles
  // and boxes line up. A longer title in the table below needs a new sample here.
  const int title_width = Gui::Text_Size_Of("Alt Adjustment") + 5;
  const int box_width = Gui::Text_Size_Of("+360d00'00.000\"") + 5;
  const std::vector<std::pair<const char*, const char*>> values = {{"Target RA", "18h36m56.3s"},
                                                                   {"Target DEC", "+38d47'01.3\""},
                                                                   {"Actual RA", "18h36m56.1s"},
                                                                   {"Actual DEC", "+38d47'02.0\""},
                                                                   {"Azimuth", "+291d12'44.5\""},
                                                                   {"Altitude", "+61d03'10.8\""},
                                                                   {"Az Adjustment", "+0d00'12.0\""},
                                                                   {"Alt Adjustment", "-0d00'04.4\""},
                                                                   {"Motor 1", "2 Revolutions"},
                                                                   {"Motor 2", "1 Revolutions"},
                                                                   {"Flipped Over", "No"},
                                                                   {"LMST", "17h02m31s"},
                                                                   {"Local Time", "23:14:07"}};
  for (const auto& [title, value] : values) {
    Gui::Plain_Edit_Box::Create(display, title, value, nullptr, false, false, box_width, title_width);
  }

  // Setup: combo boxes, check boxes, a track bar and a text view.
  const Gui::Page setup = Gui::Add_Page("Setup", Gui::Default_Page_Style, nullptr);
  Pages.push_back(setup);
  Gui::Button::Create(setup, "Apply", [] { Note("apply"); });
  const Gui::Plain_Combo_Box orientation = Gui::Plain_Combo_Box::Create(
      setup, "Orientation", [] { Note("orientation"); }, Gui::Default_Combo_Style, 0, 0);
  for (const char* text : {"Normal", "Upside Down", "Mirrored", "Rotated"}) orientation.Add_Text(text);
  // The text must already have been added, so this follows the loop.
  orientation.Select_Text("Normal");
  const Gui::Checked_Combo_Box port =
      Gui::Checked_Combo_Box::Create(setup, "Serial Port", nullptr, Gui::Combo_Style{false, true}, 0, 0);
  port.Add_Text("/dev/ttyUSB0");
  port.Add_Text("/dev/ttyACM0");
  port.Select_First();
  port.Set();
  Gui::Plain_Edit_Box::Create(setup, "Air Pressure [hPa]", "1013", nullptr, false, true, 0, 0);
  Gui::Checked_Edit_Box::Create(setup, "Temperature [C]", "12", nullptr, false, true, 0, 0);
  Gui::Plain_Edit_Box::Create(setup, "Password", "secret", nullptr, true, true, 0, 0);
  const Gui::Check_Box check = Gui::Check_Box::Create(setup, "Expert mode", [] { Note("expert mode"); });
  check.Set();
  const Gui::Track_Bar rate = Gui::Track_Bar::Create(setup, "Guiding rate");
  rate.Define_Range(100);
  rate.Define_Tic_Frequency(10);
  // Position 30 in a range of 100 falls on a tick, as the ticks are 10 apart.
  rate.Set_Position(30);
  // From here on Note has a view to write to. The lines that follow are fixed sample text in three
  // colours; no port is opened.
  The_Log = Gui::Text_View::Create(setup, true);
  The_Log.Append_Line_To("Setup page ready.", Gui::Black, false);
  The_Log.Append_Line_To("Serial port /dev/ttyUSB0 opened at 19200 baud.", Gui::Green, false);
  The_Log.Append_Line_To("Controller did not answer the first poll.", Gui::Red, true);

  // Sky: a tree.
  const Gui::Page sky = Gui::Add_Page("Sky", Gui::Default_Page_Style, nullptr);
  Pages.push_back(sky);
  // The information doubles as the colour key: groups are added with 0 and are black, their
  // children carry 1 to 3 and are brown.
  const Gui::Tree_View tree = Gui::Tree_View::Create(
      sky, [](Gui::Information) {},
      [](Gui::Information information) { return information == 0 ? Gui::Black : Gui::Brown; });
  for (const char* group : {"Solar System", "Clusters", "Nebulas"}) {
    const Gui::Tree_Item parent = tree.Add_Item(group, Gui::Root_Item, Gui::Item_Position::Last, 0);
    for (int index = 1; index <= 3; ++index) {
      // The parent returned by Add_Item places the child under its group, for example "Clusters 2"
      // with information 2.
      tree.Add_Item(std::string(group) + " " + std::to_string(index), parent, Gui::Item_Position::Sorted, index);
    }
    tree.Expand_Item(parent);
  }

  Gui::Set_Status_Line("Tracking  Vega  18h36m56s +38d47'");
  // Comes after all pages have been added, since the number is checked against their count. With
  // four pages, 2 selects Display at index 1, while 0, 5 or a negative number leaves the toolkit's
  // initial page.
  if (Shown_Page > 1 && Shown_Page <= static_cast<int>(Pages.size())) {
    Gui::Select_Page(Pages[static_cast<std::size_t>(Shown_Page - 1)]);
  }
  if (!Screenshot.empty()) {
    // Build runs before the window can be pictured, so the grab waits 800 ms in the event loop.
    // The window closes whether or not the file could be saved; the outcome is only printed and
    // does not change the exit code.
    QTimer::singleShot(800, [] {
      QScreen* screen = QGuiApplication::primaryScreen();
      const bool saved = screen->grabWindow(0).save(QString::fromStdString(Screenshot), "PNG");
      std::cout << (saved ? "saved " : "could not save ") << Screenshot << std::endl;
      Gui::Close();
    });
  }
}

}  // namespace

// QApplication is constructed first because widgets need it, and it takes the Qt options it
// recognises out of argv before the loop reads the rest.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Stopping one short of the end guarantees that argv[index + 1] exists, so an option given last
  // without a value is ignored. If an option is repeated, the last one counts.
  for (int index = 1; index + 1 < argc; ++index) {
    if (std::strcmp(argv[index], "--shot") == 0) Screenshot = argv[index + 1];
    // atoi gives 0 for text that is not a number, which Build treats as no choice of page.
    if (std::strcmp(argv[index], "--page") == 0) Shown_Page = std::atoi(argv[index + 1]);
  }
  // Both options must be set by now, as Build reads them.
  Gui::Execute("Quorvale Toolkit 1.5.3", Build, nullptr, Gui::Window_Metrics{40, 30, 420, 760}, false);
  return 0;
}
