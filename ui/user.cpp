// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window: building it, its actions, the Control page and the target list.

#include "ui/user.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

#include "foundation/application.h"
#include "foundation/enumeration_images.h"
#include "foundation/exceptions.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "pointing/parameter.h"
#include "sky/lexicon.h"
#include "ui/gui_registered.h"
#include "ui/user_input.h"
#include "ui/user_private.h"
#include "ui/user_report.h"
#include "ui/user_seams.h"

namespace User {

namespace {

Log::Traces Trace{"User"};

constexpr auto Repeat_Interval = std::chrono::milliseconds(500);

// The name in the window's title (followed by the version): the telescope's, or the
// program's.
std::string Window_Name() {
  const std::string name = Parameter::Telescope_Name();
  return name.empty() ? Application::Name() : name;
}

constexpr std::int64_t Generation_Shift = 16;
constexpr Gui::Information Position_Mask = (Gui::Information{1} << Generation_Shift) - 1;

bool Is_Filtered(Action item) {
  switch (item) {
    case Action::Park:
    case Action::Stop:
    case Action::Align:
    case Action::Synch:
    case Action::Go_To:
      return true;
    default:
      return false;
  }
}

std::string Image_Of(Data::Kind item) {
  static constexpr const char* images[] = {"FAVORITES", "CALDWELL", "HIP", "HR",     "MESSIER",
                                           "NEO",       "NGC",      "OCL", "QUASARS"};
  return Enumeration_Images::Entry_Of(images, item);
}

// The id a row's information names in the present list; none for a row of an earlier list.
std::optional<Name::Id> Id_In(const Private::Window_State& state, Gui::Information the_information) {
  if (!state.Targets || (the_information >> Generation_Shift) != state.Generation) return std::nullopt;
  const auto position = static_cast<std::int32_t>(the_information & Position_Mask);
  if (position < 1 || position > state.Targets->Last) return std::nullopt;
  return state.Targets->Ids[static_cast<std::size_t>(position - 1)];
}

std::optional<Name::Id> Id_Of(Gui::Information the_information) {
  return Private::With_State([the_information](Private::Window_State& state) { return Id_In(state, the_information); });
}

}  // namespace

// ---- the Control page's callbacks -----------------------------------------------------------

// The button does what it reads: its text follows every change of state and target
// (Show, Set_Target_Name), by the same rule, under the same lock.
void Perform_Goto_Or_Park() {
  try {
    const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
    const auto [status, selection] = Private::With_State(
        [](Private::Window_State& state) { return std::pair(state.The_Status, Private::Selection_Shown(state)); });
    if (const std::optional<Action> action = Report::Goto_Park_Action_For(status, selection)) {
      Signal_Action(*action);
    } else {
      Private::Error("Perform_Goto_Or_Park");
    }
  } catch (...) {
    Private::Error("Perform_Goto_Or_Park");
  }
}

void Selection_Handler(Selection the_filter) {
  try {
    Private::Log("Filter: " + Image_Of(the_filter));
    Private::With_State([the_filter](Private::Window_State& state) { state.Actual_Selection = the_filter; });
    Signal_Action(Action::Update);
  } catch (...) {
    Private::Error("Selection_Handler");
  }
}

void Catalog_Handler(Data::Kind the_catalog) {
  try {
    Private::Log("Catalog: " + Image_Of(the_catalog));
    Name::Define(the_catalog);
    Signal_Action(Action::Define_Catalog);
  } catch (...) {
    Private::Error("Catalog_Handler");
  }
}

void Private::Select_Target(Gui::Information the_information) {
  try {
    const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
    using Kind = Private::Highlight::Kind;
    if (the_information == Gui::No_Information) {
      Private::Set_Park_Position({Kind::Park_Row});
    } else {
      const std::optional<Name::Id> item = Id_Of(the_information);
      if (!item) {
        Private::Error("Select_Target failed");  // a row of a list that has been replaced
        Private::Show_Highlight();               // the clicked row is not the target
        return;
      }
      Private::Choose_Object(*item, {Kind::Target_Row, *item});
    }
    Signal_Action(Action::Define_Target);
  } catch (...) {
    Private::Error("Select_Target failed");
  }
}

std::string Private::Display_Text_Handler(int column, Gui::Information the_information) {
  try {
    if (column != 0) throw Constraint_Error("no such column");
    if (the_information == Gui::No_Information) return "S0 " + Private::Park_Position_Name();
    const std::optional<Name::Id> item = Id_Of(the_information);
    if (!item) return "";
    return Name::Prefix_Of(*item) + Name::Image_Of(*item);
  } catch (...) {
    Private::Error("Display_Text_Handler failed");
    return "";
  }
}

namespace {

std::string Text_Of(Selection item) {
  static constexpr std::array<Lexicon::Word, Selection_Last + 1> words{
      Lexicon::Word::All_Objects,   Lexicon::Word::Solar_System,   Lexicon::Word::Clusters,
      Lexicon::Word::Open_Clusters, Lexicon::Word::Nebulas,        Lexicon::Word::Galaxies,
      Lexicon::Word::Stars,         Lexicon::Word::Multiple_Stars, Lexicon::Word::Neos};
  return Lexicon::Image_Of(words.at(static_cast<std::size_t>(item)));
}

// ---- building the window ------------------------------------------------------------------

void Create_Control_Page() {
  Private::Window_State& state = Private::State();
  const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, Private::Enter_Control_Page, 100);
  const Gui::Button goto_park = Gui::Button::Create(page, "Goto", Perform_Goto_Or_Park, 100);
  goto_park.Disable();
  const Gui::Button stop_synch = Gui::Button::Create(page, "Stop", Perform_Stop_Or_Synch, 100);
  // Stop only hands a command to the input queue: it runs at once on the window thread, so
  // that no callback running on the action thread can drop it.
  stop_synch.Set_Immediate_Action(Perform_Stop_Or_Synch);
  stop_synch.Disable();
  const Gui::Progress_Bar progress = Gui::Progress_Bar::Create(page);
  progress.Define_Range(100, 1);
  const std::string target_title = Lexicon::Image_Of(Lexicon::Word::Target);
  const Gui::Plain_Edit_Box target =
      Gui::Plain_Edit_Box::Create(page, target_title, "", {}, false, false, 0, Gui::Text_Size_Of(target_title) + 5);
  const Gui::Plain_Edit_Box description = Gui::Plain_Edit_Box::Create(page, "", "", {}, false, false, 0, 0);
  const Gui::List_View list = Gui::List_View::Create(
      page, Private::Display_Text_Handler, {}, {}, Private::Select_Target, Gui::Click_Kind::Single_Click, true, false);
  const int width = Private::With_State([](Private::Window_State& s) { return s.Column_Width; });
  const Gui::Column column = list.Add_Column("", width, Gui::Justification::Left);
  Private::With_State([&](Private::Window_State& s) {
    s.Control_Page = page;
    s.Goto_Park = {goto_park, "Goto", false};
    s.Stop_Synch = {stop_synch, "Stop", false};
    s.Progress = progress;
    s.Progress_Shown.reset();
    s.Target.Control = target;
    s.Description.Control = description;
    s.List = list;
    s.List_Column = column;
  });
  (void)state;
}

void Create_Interface(const Handler& the_startup_handler) {
  try {
    Private::Window_State& state = Private::State();
    state.Selection_Menu.Create(Lexicon::Image_Of(Lexicon::Word::Selection), Text_Of, Selection_Handler);
    Private::With_State([](Private::Window_State& s) { s.Actual_Selection = Selection::All_Objects; });
    state.Catalog_Menu.Create(Lexicon::Image_Of(Lexicon::Word::Catalog), Private::Catalog_Text_Of, Catalog_Handler);
    Catalog_Handler(Data::Kind::Favorites);
    Create_Control_Page();
    Gui::Install_Key_Handler(Key_Handler);
    Gui::Set_Page_Change_Handler(Private::Page_Changed);
    Private::Apply_Stored_Setup();
    const bool is_expert_mode = Parameter::Expert_Mode();
    Private::With_State([is_expert_mode](Private::Window_State& s) {
      s.Is_Expert_Mode = is_expert_mode;
      s.Is_Built = true;
    });
    if (is_expert_mode) {
      Private::Create_Display_Page();
      Private::Create_Setup_Page();
    }
    Gui::Enable_Key_Handler();
    Gui::Show();
    if (the_startup_handler) the_startup_handler();
  } catch (...) {
    Private::Error("Create_Interface failed");
    Log::Write(std::current_exception());
  }
}

void Termination(const Handler& the_termination_handler) {
  try {
    Input::Close();
    const int width = Private::State().List_Column.Width_Of();
    Private::With_State([width](Private::Window_State& state) {
      if (width > 0) state.Column_Width = width;  // 0: the list was never made
    });
    Signal_Action(Action::Close);
    Private::Log("Teminating");
    if (the_termination_handler) the_termination_handler();
  } catch (...) {
    Private::Error("Termination failed");
    Log::Write(std::current_exception());
  }
}

}  // namespace

// ---- shared with the window's other parts ----------------------------------------------------

namespace Private {

std::mutex& Data_Lock() {
  static std::mutex the_lock;
  return the_lock;
}

std::recursive_mutex& Window_Lock() {
  static std::recursive_mutex the_lock;
  return the_lock;
}

Window_State& State() {
  static Window_State the_state;
  return the_state;
}

void Error(const std::string& text) { Trace.Error(text); }

void Log(const std::string& text) { Trace.Write(text); }

void Set_Button(Button_Slot Window_State::*slot, const std::string& text, bool is_enabled) {
  const Gui::Button control = With_State([&](Window_State& state) {
    (state.*slot).Text = text;
    (state.*slot).Is_Enabled = is_enabled;
    return (state.*slot).Control;
  });
  control.Set_Text(text);
  if (is_enabled) {
    control.Enable();
  } else {
    control.Disable();
  }
}

void Set_Button_Text(Button_Slot Window_State::*slot, const std::string& text) {
  const Gui::Button control = With_State([&](Window_State& state) {
    (state.*slot).Text = text;
    return (state.*slot).Control;
  });
  control.Set_Text(text);
}

void Set_Button_Enabling(Button_Slot Window_State::*slot, bool is_enabled) {
  const Gui::Button control = With_State([&](Window_State& state) {
    (state.*slot).Is_Enabled = is_enabled;
    return (state.*slot).Control;
  });
  if (is_enabled) {
    control.Enable();
  } else {
    control.Disable();
  }
}

bool Is_Enabled(Button_Slot Window_State::*slot) {
  return With_State([slot](Window_State& state) { return (state.*slot).Is_Enabled; });
}

void Set_Box(Box_Slot& slot, const std::string& text) {
  const Gui::Plain_Edit_Box control = With_State([&](Window_State&) {
    slot.Text = text;
    return slot.Control;
  });
  control.Set_Text(text);
}

std::string Entry_Of(Box_Slot& slot) {
  const auto [control, text] = With_State([&](Window_State&) { return std::pair(slot.Control, slot.Text); });
  return control.Is_Defined() ? control.Contents_Of() : text;
}

std::string Entry_Of(Combo_Slot& slot) {
  const auto [control, text] = With_State([&](Window_State&) { return std::pair(slot.Control, slot.Text); });
  return control.Is_Defined() ? control.Contents_Of() : text;
}

std::string Park_Position_Name() { return "<" + Lexicon::Image_Of(Lexicon::Word::Park_Position) + ">"; }

namespace {

// The target box shows Item, chosen as Selection. The main buttons follow at once: the
// Goto/Park button never reads what it would not do.
void Choose_Target(const std::string& item, Target_Selection selection, const Highlight& highlight) {
  const std::lock_guard<std::recursive_mutex> guard(Window_Lock());
  if (!item.empty()) Log("Target: " + item);
  With_State([selection, &highlight](Window_State& state) {
    state.The_Target_Selection = selection;
    state.The_Highlight = highlight;
  });
  Set_Box(State().Target, item);
  Set_Box(State().Description, "");
  Show_Highlight();
  Follow_Target_Selection();
}

// A target chosen whose name the box does not show: a link's direction, a target lost.
bool Shows_No_Name(const Window_State& state) {
  return state.The_Target_Selection == Target_Selection::Target_Object && state.Target.Text.empty();
}

}  // namespace

void Set_Target_Name(const std::string& item, const Highlight& highlight) {
  Choose_Target(item, Target_Selection::Target_Object, highlight);
}

Target_Selection Selection_Shown(const Window_State& state) {
  return Shows_No_Name(state) ? Target_Selection::No_Target : state.The_Target_Selection;
}

void Show_Target_Again(const Shown_Target& item) {
  const std::lock_guard<std::recursive_mutex> guard(Window_Lock());
  if (!With_State(Shows_No_Name)) return;  // the user has chosen a target since
  Choose_Target(item.Name, item.Selection, item.Highlighted);
  Set_Box(State().Description, item.Description);
}

// One text behind the state: two would not fit the narrow window. Why the mount stopped
// by itself explains the state, and stays in view as long as the telescope reports it; a
// notice (a goto not carried out) shows only while there is no such cause. What answers at
// the port instead of the controller (nothing, or a device that is not the controller)
// explains a disconnection better than the loss, and gives way to a notice of the user's
// own request, which tells what became of it (a synch not carried out). The log keeps
// them all.
std::string Status_Line_Of(const Window_State& state) {
  const std::string& explanation = state.Stop_Cause.empty() ? state.Notice : state.Stop_Cause;
  const std::string& at_the_port = state.Notice.empty() ? state.Port_Note : state.Notice;
  const std::string& behind = state.Port_Note.empty() ? explanation : at_the_port;
  if (behind.empty()) return state.State_Image;
  return state.State_Image.empty() ? behind : state.State_Image + " - " + behind;
}

void Set_Park_Position(const Highlight& highlight) {
  Choose_Target(Park_Position_Name(), Target_Selection::Park_Position, highlight);
}

// Judged by the state the buttons show, under the same lock: what the target box and the
// buttons show from here on is what the manager does with the choice, also when a synch
// or a goto follows before its next report.
void Choose_Object(const Name::Id& item, const Highlight& highlight) {
  const std::lock_guard<std::recursive_mutex> guard(Window_Lock());
  const Telescope::State status = With_State([](Window_State& state) { return state.The_Status; });
  if (Report::Object_Falls_Back_To_Park(status)) {
    Log("Target: " + Name::Image_Of(item) + " - position not established");
    Set_Park_Position();
  } else {
    Set_Target_Name(Name::Image_Of(item), highlight);
  }
}

void Show_Highlight() {
  const std::lock_guard<std::recursive_mutex> guard(Window_Lock());
  const auto [list, row] = With_State([](Window_State& state) {
    int row = 0;
    if (state.Has_Park_Row) {
      switch (state.The_Highlight.The_Kind) {
        case Highlight::Kind::No_Row:
          break;
        case Highlight::Kind::Park_Row:
          row = 1;
          break;
        case Highlight::Kind::Target_Row:
          for (std::size_t index = 0; index < state.Rows.size(); ++index) {
            if (Id_In(state, state.Rows[index]) == state.The_Highlight.Target) {
              row = static_cast<int>(index) + 2;
              break;
            }
          }
          break;
      }
    }
    return std::pair(state.List, row);
  });
  list.Select_Row(row);
}

std::vector<Name::Id> Target_Ids() {
  return With_State([](Window_State& state) {
    std::vector<Name::Id> result;
    if (state.Targets) {
      result.assign(state.Targets->Ids.begin(), state.Targets->Ids.begin() + state.Targets->Last);
    }
    return result;
  });
}

std::string Catalog_Text_Of(Data::Kind item) {
  switch (item) {
    case Data::Kind::Favorites:
      return Lexicon::Image_Of(Lexicon::Word::Favorites);
    case Data::Kind::Caldwell:
      return "Caldwell";
    case Data::Kind::Hip:
      return "HIP";
    case Data::Kind::Hr:
      return "HR";
    case Data::Kind::Messier:
      return "Messier";
    case Data::Kind::Neo:
      return "NEO";
    case Data::Kind::Ngc:
      return "NGC";
    case Data::Kind::Ocl:
      return "OCl";
    case Data::Kind::Quasars:
      return Lexicon::Image_Of(Lexicon::Word::Quasars);
  }
  throw Constraint_Error("Data.Kind out of range");
}

// The page changes. The keyboard hand box follows the page on show: never on the Setup
// page, whose boxes take the keys.
// The work of a page change. The toolkit's page change handler does it on the window
// thread, never dropped; the page's own action, which may be dropped, then finds it done.
void Enter_Page(Page the_page) {
  const bool is_change = With_State([the_page](Window_State& state) {
    const bool changed = state.The_Page != the_page;
    state.The_Page = the_page;
    return changed;
  });
  if (!is_change) return;
  Window_State& state = State();
  if (the_page == Page::Is_Control) {
    state.Selection_Menu.Enable();
    state.Catalog_Menu.Enable();
  } else {
    state.Selection_Menu.Disable();
    state.Catalog_Menu.Disable();
  }
  // The keyboard hand box follows the page: never on the Setup page, whose boxes take the
  // keys (a key held meanwhile still reports its release, which ends its move).
  if (the_page == Page::Is_Setup) {
    Gui::Disable_Key_Handler();
  } else {
    Gui::Enable_Key_Handler();
    Gui::Clear_Focus();
  }
}

void Page_Changed(const Gui::Page& the_page) {
  const std::optional<Page> page = With_State([&the_page](Window_State& state) -> std::optional<Page> {
    if (the_page == state.Control_Page) return Page::Is_Control;
    if (the_page == state.Display_Page) return Page::Is_Display;
    if (the_page == state.Setup_Page) return Page::Is_Setup;
    return std::nullopt;
  });
  if (page) Enter_Page(*page);
}

void Enter_Control_Page() {
  try {
    Enter_Page(Page::Is_Control);
  } catch (...) {
    Error("Enter_Control_Page failed");
  }
}

void Enter_Display_Page() {
  try {
    Enter_Page(Page::Is_Display);
  } catch (...) {
    Error("Enter_Display_Page failed");
  }
}

void Enter_Setup_Page() {
  try {
    Enter_Page(Page::Is_Setup);
  } catch (...) {
    Error("Enter_Setup_Page");
  }
}

void Create_Display_Page() {
  static constexpr std::array<const char*, Display_Box_Count> titles{
      "Target RA",     "Target DEC",     "Actual RA",   "Actual DEC", "Azimuth",    "Altitude",
      "Az Adjustment", "Alt Adjustment", "Az Offset",   "Alt Offset", "Motor 1",    "Motor 2",
      "Flipped Over",  "Board Temp.",    "Synch State", "LMST",       "Local Time", "Time Offset"};
  const Gui::Page page = Gui::Add_Page("Display", Gui::Default_Page_Style, Enter_Display_Page, 100);
  const int title_size = Gui::Text_Size_Of("Alt Adjustment") + 5;
  const int box_size = std::max(Gui::Text_Size_Of("+360d00'00.000\""), Gui::Text_Size_Of("99 Revolutions")) + 5;
  std::array<Gui::Plain_Edit_Box, Display_Box_Count> boxes;
  for (std::size_t box = 0; box < titles.size(); ++box) {
    boxes[box] = Gui::Plain_Edit_Box::Create(page, titles[box], "", {}, false, false, box_size, title_size);
  }
  With_State([&](Window_State& state) {
    state.Display_Page = page;
    for (std::size_t box = 0; box < boxes.size(); ++box) state.Display[box] = {boxes[box], ""};
  });
}

void Choose_Catalog(Data::Kind item) {
  if (With_State([](Window_State& state) { return state.Is_Built; })) {
    State().Catalog_Menu.Set(item);
  } else {
    Catalog_Handler(item);
  }
}

void Run_As_Action(const Gui::Action_Routine& routine) {
  if (With_State([](Window_State& state) { return state.Is_Built; })) {
    Gui::Execute(routine);
  } else {
    routine();
  }
}

}  // namespace Private

// ---- the unit's interface ---------------------------------------------------------------------

std::string Image_Of(Action item) {
  static constexpr const char* images[] = {"DEFINE_CATALOG", "DEFINE_TARGET",   "PARK",   "STOP", "ALIGN", "SYNCH",
                                           "GO_TO",          "SET_ORIENTATION", "UPDATE", "CLOSE"};
  return Enumeration_Images::Entry_Of(images, item);
}

std::string Image_Of(Selection item) {
  static constexpr const char* images[] = {"ALL_OBJECTS",   "SOLAR_SYSTEM",   "CLUSTERS",
                                           "OPEN_CLUSTERS", "NEBULAS",        "GALAXIES",
                                           "STARS",         "MULTIPLE_STARS", "NEAR_EARTH_OBJECTS"};
  return Enumeration_Images::Entry_Of(images, item);
}

void Execute(const Handler& the_startup_handler, const Action_Handler& the_action_handler,
             const Handler& the_termination_handler) {
  Input::Open();
  Private::With_State([&](Private::Window_State& state) { state.Action_Routine = the_action_handler; });
  Gui::Registered::Execute(
      Window_Name(), Application::Version(), [&the_startup_handler] { Create_Interface(the_startup_handler); },
      [&the_termination_handler] { Termination(the_termination_handler); }, Gui::Window_Metrics{0, 0, 310, 800}, false);
  Private::Log("Teminated");
}

namespace {

// The window's part in an action: a new action ends the notice, a goto lets an alignment
// point be added.
void Note_Action(Private::Window_State& state, Action the_action) {
  state.Notice.clear();
  if (the_action == Action::Go_To) state.Alignment_Adding_Is_Enabled = true;
}

// Passes the action on; the double-click filter applies to the user's own actions only.
void Signal(Action the_action, bool is_the_users) {
  const Os::Clock::Time_Point now = Os::Clock::Now();
  bool is_repeat = false;
  const Action_Handler handler = Private::With_State([&](Private::Window_State& state) {
    if (!state.Action_Routine) return Action_Handler{};
    if (is_the_users) {
      if (Is_Filtered(the_action) && the_action == state.The_Last_Action &&
          state.Last_Action_Time != Os::Clock::Time_Point::min() && now < state.Last_Action_Time + Repeat_Interval) {
        is_repeat = true;
        return Action_Handler{};
      }
      state.Last_Action_Time = now;
      state.The_Last_Action = the_action;
    }
    Note_Action(state, the_action);
    return state.Action_Routine;
  });
  if (is_repeat) {
    Private::Log("Double Click on " + Image_Of(the_action));
    return;
  }
  if (!handler) return;
  Private::Log("Signal: " + Image_Of(the_action));
  handler(the_action);
}

}  // namespace

void Signal_Action(Action the_action) { Signal(the_action, true); }

void Note_Hand_Motion() {
  Private::With_State([](Private::Window_State& state) { state.Last_Action_Time = Os::Clock::Time_Point::min(); });
}

void Perform_Goto() { Signal(Action::Go_To, false); }

void Perform_Synch() { Signal(Action::Synch, false); }

void Take_Link_Action(Action the_action) {
  Private::With_State([the_action](Private::Window_State& state) { Note_Action(state, the_action); });
  Private::Log("Link: " + Image_Of(the_action));
}

void Show_Notice(const std::string& the_text) {
  const std::string status_line = Private::With_State([&the_text](Private::Window_State& state) {
    state.Notice = the_text;
    state.Notice_State = state.State_Image;
    state.Status_Line = Private::Status_Line_Of(state);
    return state.Status_Line;
  });
  Gui::Set_Status_Line(status_line);
}

void Perform_Stop() { Signal_Action(Action::Stop); }

void Perform_Stop_Or_Synch() {
  try {
    if (Private::With_State([](Private::Window_State& state) { return state.Synchronizing_Is_Enabled; })) {
      Signal_Action(Action::Synch);
    } else {
      Input::Put(Device::Command::Stop, Input::Source::Button);
    }
  } catch (...) {
    Private::Error("Perform_Stop_Or_Synch");
  }
}

// ---- the target list --------------------------------------------------------------------------

void Define(Name::Id_List_Access targets) {
  if (targets == nullptr) throw Constraint_Error("User.Define: no list");
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  Private::Window_State& state = Private::State();
  const Gui::List_View list = Private::With_State([targets](Private::Window_State& s) {
    s.Source = targets;
    s.Generation += 1;
    if (!s.Targets) s.Targets = std::make_unique<Name::Id_List>();
    *s.Targets = *targets;
    s.Rows.clear();
    s.Has_Park_Row = true;
    return s.List;
  });
  list.Freeze();
  list.Remove_All_From();
  state.List_Column.Set_Title(Private::Catalog_Text_Of(targets->Kind));
  list.Add_To(1, Gui::No_Information);
  Update_Targets();
  list.Thaw();
  Private::With_State([](Private::Window_State& s) { s.List_Is_Hidden = false; });
  list.Show();
}

void Update_Targets() {
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  const auto [source, generation, list] =
      Private::With_State([](Private::Window_State& s) { return std::tuple(s.Source, s.Generation, s.List); });
  if (source == nullptr) return;
  // Init-captures, not captured bindings: clang 14 (the fuzz build) cannot capture those.
  const Name::Remove_Callback remove_target = [&list = list](std::int32_t index) {
    Private::With_State([index](Private::Window_State& s) {
      if (index >= 1 && static_cast<std::size_t>(index) <= s.Rows.size()) s.Rows.erase(s.Rows.begin() + (index - 1));
    });
    list.Remove_From(index + 1);
  };
  const Name::Insert_Callback insert_target = [&list = list, source = source, generation = generation](
                                                  Name::Id_Access item, std::int32_t index) {
    const Gui::Information information = generation << Generation_Shift | ((item - source->Ids.data()) + 1);
    Private::With_State([index, information](Private::Window_State& s) {
      const std::size_t at = std::min(static_cast<std::size_t>(std::max(index, 1) - 1), s.Rows.size());
      s.Rows.insert(s.Rows.begin() + static_cast<std::ptrdiff_t>(at), information);
    });
    list.Add_To(index + 1, information);
  };
  Name::Update(source, remove_target, insert_target);
  // The copy follows the visibility the list now shows.
  Private::With_State([source = source](Private::Window_State& s) {
    if (s.Targets) *s.Targets = *source;
  });
  // The highlight stays with its target, also when the list has been rebuilt.
  Private::Show_Highlight();
}

void Clear_Targets() {
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  const Gui::List_View list = Private::With_State([](Private::Window_State& s) {
    s.Rows.clear();
    s.Has_Park_Row = false;
    s.List_Is_Hidden = true;
    return s.List;
  });
  list.Hide();
  list.Remove_All_From();
}

bool Is_Selected(Object the_object) {
  const Selection actual = Private::With_State([](Private::Window_State& state) { return state.Actual_Selection; });
  if (actual == Selection::All_Objects) return true;
  if (actual == Selection::Stars) return the_object == Selection::Stars || the_object == Selection::Multiple_Stars;
  return the_object == actual;
}

std::string Target_Name() {
  return Private::With_State([](Private::Window_State& state) { return state.Target.Text; });
}

void Show_Description(const std::string& image) {
  const std::lock_guard<std::recursive_mutex> guard(Private::Window_Lock());
  Private::Set_Box(Private::State().Description, image);
}

void Clear_Target() { Private::Set_Target_Name(""); }

Shown_Target Target_Shown() {
  return Private::With_State([](Private::Window_State& state) {
    return Shown_Target{state.Target.Text, state.The_Target_Selection, state.Description.Text, state.The_Highlight};
  });
}

void Show_Target_Again(const Shown_Target& item) { Private::Show_Target_Again(item); }

void Define_Park_Position() { Private::Set_Park_Position(); }

void Show_Error(const std::string& the_text) {
  const auto replacement = Private::With_State([&the_text](Private::Window_State& state) {
    state.Last_Error = the_text;
    return state.Message_Box_For_Tests;
  });
  if (replacement) {
    replacement(the_text);
    return;
  }
  Gui::Beep(Gui::Sound::Standard_Sound);
  // One title for every message: the window's, also before the window has it.
  const std::string title = Gui::Name_Of_Application();
  Gui::Message_Box(the_text, true, title.empty() ? Window_Name() + " " + Application::Version() : title);
}

}  // namespace User
