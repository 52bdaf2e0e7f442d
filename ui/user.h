// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// User: the program's main window, built on the window toolkit (Gui). The Control page
// holds the Goto/Park and Stop/Synch buttons, the progress bar, the target and its
// description and the list of visible targets; the Selection and Catalog menus choose
// what the list shows. In expert mode the Display page shows the telescope's report and
// the Setup page holds the stored settings and the alignment workflow. The keyboard's
// numeric pad works as a hand box.
//
// Every request of the user reaches the manager as one Action through the handler given
// to Execute (Signal_Action); the window never drives the telescope itself, except for
// Stop and the hand-box motions, which go through the input queue (User::Input).
//
// The window keeps what it shows (button texts and enabling, target, rows, boxes) in its
// own state and writes it through to the controls; so every operation below works, and
// answers, also while no window exists (tests), and none waits for the window thread
// longer than one control change. Threads: the manager, the target thread, the telescope
// thread, the input thread and the toolkit's action and termination threads call in; the
// key handler and the list's text routine run on the window thread and never wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "astronomy/time.h"
#include "foundation/persistent.h"
#include "mount/telescope.h"
#include "sky/name.h"

namespace User {

// The requests of the window to the manager.
enum class Action : std::uint8_t {
  Define_Catalog = 0,
  Define_Target = 1,
  Park = 2,
  Stop = 3,
  Align = 4,
  Synch = 5,
  Go_To = 6,
  Set_Orientation = 7,
  Update = 8,
  Close = 9,
};
inline constexpr std::uint8_t Action_Last = 9;

using Action_Handler = std::function<void(Action)>;
using Handler = std::function<void()>;

// The Selection menu's classes of objects.
enum class Selection : std::uint8_t {
  All_Objects = 0,
  Solar_System = 1,
  Clusters = 2,
  Open_Clusters = 3,
  Nebulas = 4,
  Galaxies = 5,
  Stars = 6,
  Multiple_Stars = 7,
  Near_Earth_Objects = 8,
};
inline constexpr std::uint8_t Selection_Last = 8;
// The class of one object: Solar_System .. Near_Earth_Objects.
using Object = Selection;

// What the target box holds.
enum class Target_Selection : std::uint8_t { No_Target = 0, Park_Position = 1, Target_Object = 2 };

// A row of the target list to highlight: none, the park row, or the row of an id.
struct Highlight {
  enum class Kind : std::uint8_t { No_Row, Park_Row, Target_Row } The_Kind = Kind::No_Row;
  Name::Id Target{};
};

// What the target box shows, the choice behind it, its description and the list row
// highlighted for it.
struct Shown_Target {
  std::string Name;
  Target_Selection Selection = Target_Selection::No_Target;
  std::string Description;
  Highlight Highlighted;
};

// The page on show.
enum class Page : std::uint8_t { Is_Control = 0, Is_Display = 1, Is_Setup = 2 };

// The alignment operations of the Setup page.
enum class Operation : std::uint8_t {
  Set_Sky_Line = 0,
  Align_Global = 1,
  Align_Local = 2,
  Align_1_Star = 3,
  Align_Pole_Axis = 4,
};
inline constexpr std::uint8_t Operation_Last = 4;

// The next star of the three-star alignment.
enum class Alignment_Star : std::uint8_t { No_Star = 0, First_Star = 1, Second_Star = 2, Third_Star = 3 };

// The progress of a slew, 0 .. 100.
using Percent = std::uint8_t;

// Upper-case images for the log: "GO_TO", "ALL_OBJECTS".
std::string Image_Of(Action item);
std::string Image_Of(Selection item);
std::string Image_Of(Operation item);

// ---- the unit's start and end -------------------------------------------------------------

// Reads Setup.bin and Display.bin (before any thread runs).
void Start();
// Writes Display.bin, then Setup.bin (after the threads have ended); Keep leaves both as
// they were found.
void Finish(Persistent_Storage::Ending ending = Persistent_Storage::Ending::Write);

// ---- called by the start-up sequence ------------------------------------------------------

// Opens the input queue, builds and shows the window, calls The_Startup_Handler once the
// window is built, and serves the window until it is closed; then the termination routine
// closes the input queue, signals Close and calls The_Termination_Handler (which returns
// when the manager has shut down). Returns after the window is gone.
void Execute(const Handler& the_startup_handler, const Action_Handler& the_action_handler,
             const Handler& the_termination_handler);

// ---- called by the manager, the target thread and the telescope thread -----------------------

// Passes an action to the handler. Park, Stop, Align, Synch and Go_To repeated within
// 500 ms of the same accepted action are dropped as a double click.
void Signal_Action(Action the_action);
// The goto and the synch the program raises itself (the goto after a synch on a target)
// are no double clicks: they are always passed on, and the filter does not count them.
void Perform_Goto();
void Perform_Synch();
void Perform_Stop();
// A goto or a synch of a link that the manager carries out itself: the window takes it
// as its own action (after a goto an alignment point may be added) without passing it on.
void Take_Link_Action(Action the_action);
// Tells the user in the status line, behind the telescope's state, until the next action
// or the next change of state; while the telescope reports why the mount stopped by
// itself, that is shown instead (the notice is in the log).
void Show_Notice(const std::string& the_text);
// The notice of a goto that is not carried out; like every text behind the state it is best
// short enough for one row of the status line in the narrow window.
inline constexpr const char* Goto_Not_Executed = "goto not executed";
// The notice of a park that is not carried out (the mount's position is not established,
// or the state takes no park).
inline constexpr const char* Park_Not_Executed = "park not executed";
// The notice of a synch that is not carried out (no controller is taken).
inline constexpr const char* Synch_Not_Executed = "synch not executed";

// The target list: Define shows the visible ids of Targets (the target thread's list; the
// window copies what it needs, the list stays the caller's), Update_Targets brings the
// rows in line with the list's visibility flags, Clear_Targets hides and empties it.
void Define(Name::Id_List_Access targets);
void Update_Targets();
void Clear_Targets();
bool Is_Selected(Object the_object);

std::string Target_Name();
void Show_Description(const std::string& image);
void Clear_Target();
void Define_Park_Position();
// What the target box shows now; and that put back, with the buttons as they go with it,
// once a link's goto that emptied the box (Clear_Target) is not carried out. A target the
// user has chosen since stays.
Shown_Target Target_Shown();
void Show_Target_Again(const Shown_Target& item);
// Beeps and shows the text in a message box (waits until the user closes it), titled as
// the window is ("<name> <version>"), also before and after the window runs.
void Show_Error(const std::string& the_text);

// The stored image orientation.
Telescope::Orientation Image_Orientation();

// ---- the telescope's report (manager thread) --------------------------------------------------

void Show(const Telescope::Data& information);
// The progress bar; above 100 is a Constraint_Error.
void Show(Percent the_progress);
// "Visible in ..." in the description box: the time until a near-earth object's pass.
void Show(Time::Ut visible_in);

// ---- the keyboard hand box ------------------------------------------------------------------

// What Enter does (the input thread). An LX200 client's synch (":CM#") comes as Enter: one
// that does nothing while no controller is taken (the window shows DISCONNECTED or
// STARTUP) is logged and shown as "synch not executed", as the window's own synch is.
void Enter_Handling(bool is_a_synch = false);

// A hand-box motion reached the telescope: a Stop that follows is no repeat of an earlier
// Stop (the input thread).
void Note_Hand_Motion();

}  // namespace User
