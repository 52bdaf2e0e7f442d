// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_manager.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/control.h"
#include "app/control_action_handler.h"
#include "app/control_seams.h"
#include "app/control_target_handler.h"
#include "app/lx200.h"
#include "app/os_ascom.h"
#include "app/stellarium_server.h"
#include "foundation/exceptions.h"
#include "foundation/log.h"
#include "sky/data.h"
#include "sky/moon.h"
#include "sky/name.h"
#include "sky/neo.h"
#include "sky/solar_system.h"
#include "sky/sssb.h"
#include "ui/gui.h"
#include "ui/user.h"

namespace Control::Manager {

namespace {

Log::Traces Trace{"Control"};

using namespace std::chrono_literals;

constexpr Os::Clock::Duration Cycle = 500ms;
// A target thread that died is started again at a wake-up no sooner than this after
// its last start, so that one that dies at once does not fill the log.
constexpr Os::Clock::Duration Restart_Pause = 10s;
// How long the shut-down waits for a moving mount to come to rest, and how often it looks.
constexpr Os::Clock::Duration Halt_Limit = 10s;
constexpr Os::Clock::Duration Halt_Look = 100ms;

std::thread the_thread;
std::atomic<Telescope::State> the_last_state{Telescope::State::Disconnected};
std::mutex failure_lock;
std::string the_failure;  // what ended the manager by itself

// The target as a link's goto finds it: what the telescope was handed last, the landmark
// or near-earth object chosen, whether the park position is the target, and what the
// window shows. A goto that is not carried out puts it back: it leaves nothing behind.
struct Target_Before {
  Telescope::Get_Space_Access Access;
  Name::Id Access_Id = Name::No_Id;
  Name::Id Landmark = Name::No_Id;
  Name::Id Neo_Target = Name::No_Id;
  bool Is_Zero_Target = true;
  User::Shown_Target Shown;
};

// A goto taken by the telescope whose follow waits for its first planning: the ticket of
// its link (0 for the window's own), and for a link's the target before it, until a target
// chosen since makes that one past.
struct Waiting_Goto {
  Action_Handler::Goto_Ticket Ticket = 0;
  std::optional<Target_Before> Before;
};

// The manager's own variables; only the manager thread touches them.
struct Manager_State {
  Telescope::Data The_Data{};
  bool Is_Zero_Target = true;  // the park position is the selected target
  Name::Id The_Landmark = Name::No_Id;
  Name::Id The_Neo_Target = Name::No_Id;
  Time::Ut The_Travelling_Time{0};  // the full duration of the running move
  Os::Clock::Time_Point The_Next_Time{};
  bool Telescope_Information_Is_Handled = false;
  Os::Clock::Time_Point Targets_Started{};
  // The gotos taken by the telescope whose follow waits for its first planning.
  std::vector<Waiting_Goto> Waiting_Gotos;
  // What the telescope was handed last.
  Telescope::Get_Space_Access Handed_Access;
  Name::Id Handed_Id = Name::No_Id;
};

// ---- the target thread, started anew when it has died --------------------------------

void Start_Targets(Manager_State& m) {
  Target_Handler::Start();
  m.Targets_Started = Os::Clock::Now();
}

void Restart_Targets(Manager_State& m) {
  Trace.Error("target handler ended - started again");
  Start_Targets(m);
  Target_Handler::Define_Catalog();
}

// Runs a request of the target thread; a thread that has died is started again (with
// the catalog chosen now) and asked once more.
template <typename Request>
auto With_Targets(Manager_State& m, Request request) {
  try {
    return request();
  } catch (const Target_Handler::Ended&) {
    Restart_Targets(m);
    return request();
  }
}

// ---- what the manager does -------------------------------------------------------------

void Hand_Over(Manager_State& m, Telescope::Get_Space_Access access, const Name::Id& id) {
  m.Handed_Access = access;
  m.Handed_Id = id;
  Seams::The_Outside().Define_Space_Access(std::move(access), id);
}

Target_Before Target_Now(const Manager_State& m) {
  return {m.Handed_Access, m.Handed_Id, m.The_Landmark, m.The_Neo_Target, m.Is_Zero_Target, User::Target_Shown()};
}

// A target chosen now (by the user, by a link's synch, by the park position standing in):
// the gotos that wait put back no older one.
void Forget_Targets_Before(Manager_State& m) {
  for (Waiting_Goto& waiting : m.Waiting_Gotos) waiting.Before.reset();
}

void Put_Back(Manager_State& m, const Target_Before& before) {
  Hand_Over(m, before.Access, before.Access_Id);
  m.The_Landmark = before.Landmark;
  m.The_Neo_Target = before.Neo_Target;
  m.Is_Zero_Target = before.Is_Zero_Target;
  User::Show_Target_Again(before.Shown);
}

void Define_Target(Manager_State& m) {
  Forget_Targets_Before(m);
  m.The_Landmark = Name::No_Id;
  m.The_Neo_Target = Name::No_Id;
  User::Show_Description("");
  const std::string target_name = User::Target_Name();
  const Name::Id id = With_Targets(m, [&target_name] { return Target_Handler::Get_For(target_name); });
  if (!Name::Is_Known(id)) {
    User::Define_Park_Position();
    m.Is_Zero_Target = true;
    return;
  }
  switch (Name::Kind_Of(id)) {
    case Name::Object_Kind::Landmark:
      m.The_Landmark = id;
      break;
    case Name::Object_Kind::Moon:
      Hand_Over(m, Moon::Direction_Of, Name::No_Id);
      break;
    case Name::Object_Kind::Sun:
      Hand_Over(m, Solar_System::Direction_Of, id);
      break;
    case Name::Object_Kind::Planet:
      Hand_Over(m, Solar_System::Direction_Of, id);
      User::Show_Description(Name::Image_Of(id) == "Pluto" ? "Dwarf Planet" : "Planet");
      break;
    case Name::Object_Kind::Near_Earth_Object:
      Hand_Over(m, Neo::Direction_Of, id);
      m.The_Neo_Target = id;
      break;
    case Name::Object_Kind::Small_Solar_System_Body:
      Hand_Over(m, Sssb::Direction_Of, id);
      break;
    case Name::Object_Kind::Sky_Object:
      Hand_Over(
          m, [](const Name::Id& item, Time::Ut ut) { return Name::Direction_Of(item, ut); }, id);
      User::Show_Description(Data::Descriptor_Of(Name::Object_Of(id)));
      break;
  }
  m.Is_Zero_Target = false;
}

// The received direction becomes the target. Its position function answers that
// direction for good: a direction received later is a new target, taken at the follow
// or synch it brings, never under a follow that is being planned.
void Define_External_Target(Manager_State& m, const Space::Direction& direction) {
  User::Clear_Target();
  Hand_Over(
      m, [direction](const Name::Id&, Time::Ut) { return direction; }, Name::No_Id);
  m.The_Landmark = Name::No_Id;
  m.The_Neo_Target = Name::No_Id;
  m.Is_Zero_Target = false;
}

void Refuse_Goto() {
  Trace.Error("goto not executed");
  User::Show_Notice(User::Goto_Not_Executed);
}

// The window's park action; one the telescope does not carry out is told as a refused goto
// is (a mount whose position is not known does not move, and would say nothing).
void Park() {
  if (Seams::The_Outside().Park()) return;
  Trace.Error("park not executed");
  User::Show_Notice(User::Park_Not_Executed);
}

void Handle_Telescope_Information(Manager_State& m);
void Take_Telescope_Information(Manager_State& m);

// The window's goto action, and a link's (its ticket and claim, and the target before it):
// to the landmark, or a follow of the target. A goto the telescope does not take is refused
// at once. A follow from rest (or after a stop) is planned only at its first tick: the goto
// waits for that planning, and the manager goes on meanwhile (Answer_Waiting_Gotos). A link
// that stops waiting first withdraws the follow through its claim. A link's goto that is
// not carried out puts the target before it back.
void Carry_Out_Goto(Manager_State& m, Action_Handler::Goto_Ticket ticket, const Telescope::Claim& claim,
                    std::optional<Target_Before> before = std::nullopt) {
  const Seams::Outside& telescope = Seams::The_Outside();
  if (Name::Is_Known(m.The_Landmark)) {
    telescope.Position_To(m.The_Landmark);
    Action_Handler::Complete_Goto(ticket, true);
    return;
  }
  // A satellite is met at the start of its pass (the largest time when it has no track).
  const Time::Ut arrival =
      Name::Is_Known(m.The_Neo_Target) ? Neo::Tracking_Period_Of(m.The_Neo_Target).Arrival_Time : Time::Ut{0};
  if (!telescope.Follow(arrival, claim)) {
    Refuse_Goto();
    if (before) Put_Back(m, *before);
    Action_Handler::Complete_Goto(ticket, false);
    return;
  }
  m.Waiting_Gotos.push_back({ticket, std::move(before)});
  // The record tells whether the follow has been planned already.
  Handle_Telescope_Information(m);
}

// The gotos waiting for the first planning of their follow, answered as the last record
// tells. A follow taken while another waited carries that one on (its first tick plans the
// target of the follow taken last, and only if that one is not withdrawn): they are
// answered together. Not carried out, they leave the target as it was before the first of
// them.
void Answer_Waiting_Gotos(Manager_State& m) {
  using Telescope::Follow_Outcome;
  const Follow_Outcome outcome = m.The_Data.Last_Follow;
  if (m.Waiting_Gotos.empty() || outcome == Follow_Outcome::Waiting) return;
  const bool is_carried_out = outcome != Follow_Outcome::Failed;
  if (!is_carried_out) {
    Refuse_Goto();
    const auto first = std::find_if(m.Waiting_Gotos.begin(), m.Waiting_Gotos.end(),
                                    [](const Waiting_Goto& waiting) { return waiting.Before.has_value(); });
    if (first != m.Waiting_Gotos.end()) Put_Back(m, *first->Before);
  }
  for (const Waiting_Goto& waiting : m.Waiting_Gotos) {
    Action_Handler::Complete_Goto(waiting.Ticket, is_carried_out);
  }
  m.Waiting_Gotos.clear();
}

// A goto of a link. The manager carries the window's goto action out itself: raised
// through the window it could be dropped as a double click, or overtaken by the link's
// next request, after the link had been told it would be carried out. The link learns
// whether it is.
//
// The last record may predate a synch carried out a moment ago, which has established the
// positions and raised its own follow: a goto that seems to come too early is judged by a
// fresh one. A goto refused leaves the target as it was: its direction never becomes the
// target, which a later follow (the synch's, the window's Goto) would slew the mount to.
void Handle_Goto(Manager_State& m, const Action_Handler::Request& request) {
  if (request.Claim && request.Claim->Is_Withdrawn()) {
    Refuse_Goto();  // its link has stopped waiting for it: the target stays
    Action_Handler::Complete_Goto(request.Ticket, false);
    return;
  }
  if (m.The_Data.Status <= Telescope::State::Ready) {
    Take_Telescope_Information(m);
  }
  if (m.The_Data.Status <= Telescope::State::Ready) {
    Refuse_Goto();  // the target stays
    Action_Handler::Complete_Goto(request.Ticket, false);
    return;
  }
  Target_Before before = Target_Now(m);
  Define_External_Target(m, request.Direction);
  User::Take_Link_Action(User::Action::Go_To);
  Carry_Out_Goto(m, request.Ticket, request.Claim, std::move(before));
}

// Whether a synch can be carried out: a controller is taken (the state is beyond Startup;
// the record is fetched anew, as the last one may predate the controller's loss or
// return). One that cannot is told as a refused goto is.
bool May_Synch(Manager_State& m) {
  Take_Telescope_Information(m);
  if (m.The_Data.Status > Telescope::State::Startup) return true;
  Trace.Error("synch not executed");
  User::Show_Notice(User::Synch_Not_Executed);
  return false;
}

// The window's synch action.
void Synch(const Manager_State& m) {
  const Seams::Outside& telescope = Seams::The_Outside();
  if (m.Is_Zero_Target) {
    telescope.Synch_Park_Position();
  } else {
    telescope.Synch_On_Target();
  }
}

// A synch of a link, carried out by the manager as it carries out a goto.
void Handle_Synch(Manager_State& m, const Space::Direction& direction) {
  Forget_Targets_Before(m);
  // Judged before the direction becomes the target: in Ready every record makes the park
  // position the target.
  const bool may_synch = May_Synch(m);
  Define_External_Target(m, direction);
  if (may_synch) {
    User::Take_Link_Action(User::Action::Synch);
    Synch(m);
  }
}

// The axis positions are not established (the controller is starting, or has started
// again): the links answer as before the first position, not with the last one known.
void Report_Unknown_Position() {
  Os::Ascom::Set(Space::Unknown_Direction);
  Os::Ascom::Set(false);
  Lx200::Set(Space::Unknown_Direction);
  Stellarium::Forget_Position();
}

// No move with an end time runs (any more): the progress bar is empty, and the next such
// move is measured from its start.
void End_Progress(Manager_State& m) {
  m.The_Travelling_Time = Time::Ut{0};
  User::Show(User::Percent{0});
}

void Take_Telescope_Information(Manager_State& m) {
  using Telescope::State;
  m.The_Data = Seams::The_Outside().Information();
  the_last_state = m.The_Data.Status;
  User::Show(m.The_Data);
  if (m.The_Data.Target_Lost) {
    m.The_Landmark = Name::No_Id;
    m.The_Neo_Target = Name::No_Id;
    User::Clear_Target();
  }
  if (Name::Is_Known(m.The_Neo_Target)) {
    const Time::Period period = Neo::Tracking_Period_Of(m.The_Neo_Target);
    if (!(period == Time::Undefined)) {
      const Time::Ut visible_in = period.Arrival_Time - Time::Universal();
      if (visible_in >= Time::Ut{0}) User::Show(visible_in);
    }
  }
  switch (m.The_Data.Status) {
    case State::Disconnected:
    case State::Startup:
      End_Progress(m);  // a move cut short by a lost link or a restarted controller
      Report_Unknown_Position();
      return;
    case State::Ready:
      End_Progress(m);
      Forget_Targets_Before(m);
      m.Is_Zero_Target = true;
      User::Define_Park_Position();
      Report_Unknown_Position();
      return;
    case State::Parking:
    case State::Positioning:
    case State::Preparing:
    case State::Approaching: {
      const Time::Ut remaining = m.The_Data.Arriving_Time - Time::Universal();
      const Time::Ut clipped = std::max(remaining, Time::Ut{0});
      if (clipped >= m.The_Travelling_Time) {
        m.The_Travelling_Time = clipped;  // the start of a move
      } else if (remaining > Time::Ut{0}) {
        User::Show(static_cast<User::Percent>(Progress_Of(remaining, m.The_Travelling_Time)));
      }
      break;
    }
    default:
      End_Progress(m);
      break;
  }
  const Space::Direction actual = m.The_Data.Actual_Direction;
  Os::Ascom::Set(actual);
  Os::Ascom::Set(m.The_Data.Status == State::Approaching);
  Lx200::Set(actual);
  Stellarium::Set(actual);
}

void Handle_Telescope_Information(Manager_State& m) {
  Take_Telescope_Information(m);
  Answer_Waiting_Gotos(m);
}

// The next wake-up after a passed one: half a second on, or the next whole second when
// the clock has been set more than a cycle away meanwhile.
Os::Clock::Time_Point Next_Wake_Up(Os::Clock::Time_Point previous) {
  const Os::Clock::Time_Point now = Os::Clock::Now();
  const Os::Clock::Time_Point next = previous + Cycle;
  if (next < now - Cycle || next > now + 2 * Cycle) return Synchronized_Clock(now);
  return next;
}

// Acts on one request; false for Close.
bool Handle(Manager_State& m, const Action_Handler::Request& request) {
  const Seams::Outside& telescope = Seams::The_Outside();
  switch (request.The_Command) {
    case Command::Define_Catalog:
      With_Targets(m, [] { Target_Handler::Define_Catalog(); });
      break;
    case Command::Update:
      With_Targets(m, [] { Target_Handler::Update(); });
      break;
    case Command::Define_Target:
      Define_Target(m);
      break;
    case Command::Stop:
      telescope.Halt();
      break;
    case Command::Park:
      Park();
      break;
    case Command::Align:
      telescope.Align();
      break;
    case Command::Synch:
      if (May_Synch(m)) Synch(m);
      break;
    case Command::Go_To:
      Carry_Out_Goto(m, 0, nullptr);
      break;
    case Command::Set_Orientation:
      telescope.Set(User::Image_Orientation());
      break;
    case Command::New_Goto_Direction:
      Handle_Goto(m, request);
      break;
    case Command::New_Synch_Direction:
      Handle_Synch(m, request.Direction);
      break;
    case Command::New_Telescope_Information:
      Handle_Telescope_Information(m);
      m.Telescope_Information_Is_Handled = true;
      break;
    case Command::Close:
      return false;
  }
  return true;
}

// Runs one step of the shut-down; a failure is logged and the next step runs.
template <typename Step>
void Close_Step(const char* what, Step step) {
  try {
    step();
  } catch (...) {
    Trace.Error(std::string(what) + " failed");
    Log::Write(std::current_exception());
  }
}

bool Is_Moving(Telescope::State state) {
  return state == Telescope::State::Parking || state >= Telescope::State::Stopping;
}

// A mount that still moves when the program ends is stopped first and waited for, so that
// the position stored for the next start is where it stands: on its own the controller
// would only stop once its actions run out, after the last report it sent.
void Halt_And_Wait() {
  const Seams::Outside& telescope = Seams::The_Outside();
  Telescope::State state = telescope.Information().Status;
  if (!Is_Moving(state)) return;
  Trace.Write("halt before close");
  // Counted from the halt: read before it, so that no time the halt takes is added.
  const Os::Clock::Time_Point until = Os::Clock::Now() + Halt_Limit;
  if (state != Telescope::State::Stopping) telescope.Halt();
  for (;;) {
    state = telescope.Information().Status;
    if (!Is_Moving(state)) return;
    const Os::Clock::Time_Point now = Os::Clock::Now();
    if (now >= until) {
      Trace.Error("mount not at rest before close");
      return;
    }
    // From the same reading: the last look falls on the limit, not a look beyond it.
    Os::Clock::Sleep_Until(std::min(now + Halt_Look, until));
  }
}

void Close_Links() {
  // A link's reader that waits for the answer to its goto must not hold its link open.
  Action_Handler::Refuse_Gotos();
  Close_Step("Stellarium.Close", [] { Stellarium::Close(); });
  Close_Step("Lx200.Close", [] { Lx200::Close(); });
  Close_Step("Os.Ascom.Close", [] { Os::Ascom::Close(); });
}

// The program ends with the manager: the user is to learn why (Control::Start shows it).
void Note_Failure(std::exception_ptr occurrence) {
  std::string text = "unknown exception";
  try {
    std::rethrow_exception(occurrence);
  } catch (const std::exception& failure) {
    const std::string what = failure.what();
    text = Exceptions::Name_Of(failure) + (what.empty() ? "" : ": " + what);
  } catch (...) {
  }
  std::lock_guard guard(failure_lock);
  the_failure = text;
}

void Run() {
  pthread_setname_np(pthread_self(), "the_manager");
  Manager_State m;
  try {
    Start_Targets(m);
    m.The_Next_Time = Synchronized_Clock(Os::Clock::Now());
    Trace.Write("manager start");
    Seams::The_Outside().Set(User::Image_Orientation());
    for (;;) {
      const std::optional<Action_Handler::Request> request = Action_Handler::Get(m.The_Next_Time);
      if (request) {
        if (Trace.Is_Enabled()) Trace.Write("command " + Image_Of(request->The_Command));
        if (!Handle(m, *request)) break;
        continue;
      }
      m.The_Next_Time = Next_Wake_Up(m.The_Next_Time);
      if (m.Telescope_Information_Is_Handled) {
        m.Telescope_Information_Is_Handled = false;
        Answer_Waiting_Gotos(m);
      } else {
        Handle_Telescope_Information(m);
      }
      if (Target_Handler::Has_Ended() && Os::Clock::Now() - m.Targets_Started >= Restart_Pause) {
        Restart_Targets(m);
      }
    }
    Halt_A_Moving_Mount();
    Close_Step("Target_Handler.Close", [] { Target_Handler::Close(); });
    Close_Step("Telescope.Close", [] { Seams::The_Outside().Close(); });
    Close_Links();
    Trace.Write("manager end");
  } catch (...) {
    Trace.Termination(std::current_exception());
    Note_Failure(std::current_exception());
    Halt_A_Moving_Mount();
    Close_Step("Target_Handler.Close", [] { Target_Handler::Close(); });
    Close_Step("Gui.Close", [] { Gui::Close(); });
    Close_Step("Telescope.Close", [] { Seams::The_Outside().Close(); });
    Close_Links();
  }
  Action_Handler::Enable_Termination();
}

}  // namespace

void Halt_A_Moving_Mount() {
  Close_Step("Telescope.Halt", [] { Halt_And_Wait(); });
}

void Start() {
  if (the_thread.joinable()) throw Constraint_Error("the manager runs already");
  {
    std::lock_guard guard(failure_lock);
    the_failure.clear();
  }
  the_thread = std::thread(Run);
}

void Join() {
  if (the_thread.joinable()) the_thread.join();
}

bool Has_Started() { return the_thread.joinable(); }

std::string Failure() {
  std::lock_guard guard(failure_lock);
  return the_failure;
}

Telescope::State Last_State() { return the_last_state; }

Os::Clock::Time_Point Synchronized_Clock(Os::Clock::Time_Point at) {
  return std::chrono::floor<std::chrono::seconds>(at) + std::chrono::seconds(1);
}

int Progress_Of(Time::Ut remaining, Time::Ut travelling) {
  const float remaining_seconds = std::chrono::duration<float>(remaining).count();
  const float travelling_seconds = std::chrono::duration<float>(travelling).count();
  return static_cast<int>(std::lround(100.0f * remaining_seconds / travelling_seconds));
}

void Reset_For_Tests() {
  Join();
  the_last_state = Telescope::State::Disconnected;
  std::lock_guard guard(failure_lock);
  the_failure.clear();
}

}  // namespace Control::Manager
