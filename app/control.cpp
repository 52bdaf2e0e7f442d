// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "app/control_action_handler.h"
#include "app/control_manager.h"
#include "app/control_seams.h"
#include "app/control_target_handler.h"
#include "app/lx200.h"
#include "app/os_ascom.h"
#include "app/os_signals.h"
#include "app/stellarium_server.h"
#include "astronomy/earth.h"
#include "comms/network_tcp.h"
#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/exceptions.h"
#include "foundation/log.h"
#include "foundation/os.h"
#include "foundation/os_application.h"
#include "foundation/os_process.h"
#include "foundation/persistent.h"
#include "mount/motor.h"
#include "mount/motor_io_protocol_udp.h"
#include "pointing/alignment.h"
#include "pointing/horizon.h"
#include "pointing/numerics.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "sky/favorites.h"
#include "sky/name.h"
#include "sky/neo.h"
#include "ui/gui.h"
#include "ui/user_input.h"

namespace Control {

namespace {

Log::Traces Trace{"Control"};

std::atomic<bool> the_termination_is_requested{false};

// Where the program stands, for a request to end that the start-up or the shut-down does
// not take up: from the process's start to the window's start-up routine it starts; then
// its window runs; its parts are closed (the window may still be there); Start has
// returned; the run has ended (Note_Ended). It only ever goes forward.
enum class Phase : std::uint8_t { Starting, Running, Closed, Ending, Ended };
std::mutex the_phase_lock;
std::condition_variable the_phase_changed;
Phase the_phase = Phase::Starting;
bool the_start_has_failed = false;                  // its message is shown: a failure status
Outcome the_closed_outcome = Outcome::Not_Started;  // what Start returns, once Closed

void Enter(Phase phase) {
  {
    std::lock_guard guard(the_phase_lock);
    the_phase = std::max(the_phase, phase);
  }
  the_phase_changed.notify_all();
}

// The parts are down, and Start is to return Outcome.
void Enter_Closed(Outcome outcome) {
  {
    std::lock_guard guard(the_phase_lock);
    if (the_phase < Phase::Closed) the_closed_outcome = outcome;
  }
  Enter(Phase::Closed);
}

void Mark_Start_Failed() {
  std::lock_guard guard(the_phase_lock);
  the_start_has_failed = true;
}

// How long a link's goto waits for the manager's answer at most, in real time. LX200
// clients give a goto up when its answer has not begun within a few seconds (INDI's driver
// after five), and their later replies then shift by the late answer.
constexpr std::chrono::steady_clock::duration Default_Goto_Answer_Limit = std::chrono::seconds(3);
std::atomic<std::chrono::steady_clock::duration> the_goto_answer_limit{Default_Goto_Answer_Limit};

// How often an end that waits for the parts to close looks whether the window system
// holds one of them (Gui::Holds_A_Caller).
constexpr std::chrono::milliseconds Held_Look{100};

// Ends a program whose end the window system holds, on the thread that ends it: the
// closing code runs (the state files), and the status is its answer.
[[noreturn]] void End_Held(const Closing& closing, Outcome outcome) {
  Trace.Error("shut-down held - the program ends on request");
  const bool is_success = closing(outcome);
  Log::Stop();
  std::cerr << Application::Name() << ": the shut-down did not end on request - the program ends" << std::endl;
  std::_Exit(is_success ? EXIT_SUCCESS : EXIT_FAILURE);
}

// Ends the start-up quietly when the program is asked to end before its window exists.
struct Start_Interrupted {};

Command Command_Of(User::Action the_action) {
  switch (the_action) {
    case User::Action::Define_Catalog:
      return Command::Define_Catalog;
    case User::Action::Define_Target:
      return Command::Define_Target;
    case User::Action::Park:
      return Command::Park;
    case User::Action::Stop:
      return Command::Stop;
    case User::Action::Align:
      return Command::Align;
    case User::Action::Synch:
      return Command::Synch;
    case User::Action::Go_To:
      return Command::Go_To;
    case User::Action::Set_Orientation:
      return Command::Set_Orientation;
    case User::Action::Update:
      return Command::Update;
    case User::Action::Close:
      return Command::Close;
  }
  throw Constraint_Error("unknown window action " + std::to_string(static_cast<int>(the_action)));
}

// What start-up has opened so far, closed in the reverse order when it fails.
class Opened {
 public:
  void Add(const char* what, std::function<void()> close) { parts_.push_back({what, std::move(close)}); }
  void Close_All() {
    while (!parts_.empty()) {
      const Part part = std::move(parts_.back());
      parts_.pop_back();
      try {
        part.close();
      } catch (...) {
        Trace.Error(std::string("closing ") + part.what + " failed");
        Log::Write(std::current_exception());
      }
    }
  }
  // The manager has taken over closing them.
  void Forget() { parts_.clear(); }

 private:
  struct Part {
    const char* what;
    std::function<void()> close;
  };
  std::vector<Part> parts_;
};

std::string Port_Image(Network::Port_Number port) { return " " + std::to_string(port); }

// The servers listen on the address of the parameter file, which may name another computer.
[[noreturn]] void Raise_Not_Local() {
  Error::Raise_With(Network::Image_Of(Parameter::Server_Address()) + " is not an address of this computer");
}

void Start_Stellarium_Server() {
  const Network::Port_Number port = Parameter::Stellarium_Port();
  try {
    Stellarium::Start(port);
  } catch (const Network::Tcp::Not_Local_Address&) {
    Raise_Not_Local();
  } catch (const Network::Tcp::Port_In_Use&) {
    Error::Raise_With(Application::Name() + " - TCP port" + Port_Image(port) + " for Stellarium in use");
  } catch (...) {
    Error::Raise_With(Application::Name() + " - could not start stellarium server");
  }
}

void Start_Lx200_Server() {
  const Network::Port_Number port = Parameter::Lx200_Port();
  try {
    Lx200::Start(port);
  } catch (const Network::Tcp::Not_Local_Address&) {
    Raise_Not_Local();
  } catch (const Network::Tcp::Port_In_Use&) {
    Error::Raise_With(Application::Name() + " - TCP port" + Port_Image(port) + " for Lx200 in use");
  } catch (...) {
    Error::Raise_With(Application::Name() + " - could not start Lx200 server");
  }
}

void Define_Mount() {
  const Motor::Position park_position =
      Numerics::Position_Of(Earth::Direction_Of(Parameter::Park_Altitude(), Parameter::Park_Azimuth(), false));
  Motor::Define(Parameter::First_Acceleration(), Parameter::Second_Acceleration(), Parameter::Maximum_Speed(),
                park_position, Parameter::Pole_Height(), Parameter::Meridian_Flip_Offset());
}

void Check_Termination() {
  if (the_termination_is_requested) throw Start_Interrupted{};
}

// One line for each file: "<what> <file>", followed by Behind when it is not empty, else,
// for a link, by where it leads and why (Persistent_Storage::Link_Note).
std::vector<std::string> Lines_Of(const std::string& what, const std::vector<std::string>& names,
                                  const std::string& behind = "") {
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    const std::string note = behind.empty() ? Persistent_Storage::Link_Note(name) : behind;
    lines.push_back(what + " " + name + (note.empty() ? "" : " - " + note));
  }
  return lines;
}

std::string Text_Of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// The state files that stood there but could not be read, or were damaged: the program
// goes on from their defaults, and the user learns why the mount's position is not
// established, and how to establish it.
void Tell_Unreadable_State_Files() {
  std::vector<std::string> lines = Lines_Of("cannot read", Persistent_Storage::Unreadable());
  for (const std::string& line : Lines_Of("cannot read", Persistent_Storage::Damaged(), "damaged")) {
    lines.push_back(line);
  }
  if (!Motor::Position_Is_Known()) lines.emplace_back(Position_Not_Known);
  if (!lines.empty()) Seams::The_Outside().Show_Error(Text_Of(lines));
}

// The window has been built (window thread).
void Startup() {
  Os::Ascom::Define_Handlers(Goto_Handler, Synch_Handler);
  Lx200::Define_Handler(Goto_Handler);
  Stellarium::Define_Handler(Goto_Handler);
  Lx200::Define_Input([](Device::Command command) { User::Input::Put(command, User::Input::Source::Lx200); });
  Os::Ascom::Define_Input([](Device::Command command) { User::Input::Put(command, User::Input::Source::Ascom); });
  Motor::Io::Protocol::Udp::Set_Handbox_Handler(
      [](Device::Command command) { User::Input::Put(command, User::Input::Source::Handbox); });
  Manager::Start();
  // The manager closes everything: a request to end goes the way of a closed window.
  Enter(Phase::Running);
  // A request to end that came while the window was being built.
  if (the_termination_is_requested) Gui::Close();
}

// The user has closed the window (the toolkit's termination thread).
void Termination() {
  Action_Handler::Wait_For_Termination();
  // A manager that failed has closed the window itself: Start tells why.
  Enter_Closed(Manager::Failure().empty() ? Outcome::Closed : Outcome::Failed);
}

// What a failure that is no error of the user's tells: the program's name, and what
// failed as far as the exception says it.
std::string Failure_Text(std::exception_ptr occurrence) {
  std::string text = Application::Name() + " - start-up failed";
  try {
    std::rethrow_exception(occurrence);
  } catch (const std::exception& failure) {
    const std::string what = failure.what();
    text += " (" + Exceptions::Name_Of(failure) + (what.empty() ? "" : ": " + what) + ")";
  } catch (...) {
  }
  return text;
}

// A failure of start-up, or of the window: a manager that runs closes everything itself
// (the window has gone); otherwise what start-up opened is closed in reverse order.
void Close_After_Failure(Opened& opened) {
  if (Manager::Has_Started()) {
    Action_Handler::Put(Command::Close);
    Manager::Join();
    opened.Forget();
  }
  // A link's reader that waits for the answer to a goto must not hold its link open.
  Action_Handler::Refuse_Gotos();
  opened.Close_All();
}

}  // namespace

bool Has_Run(Outcome outcome) { return outcome == Outcome::Closed || outcome == Outcome::Failed; }

Outcome Start() {
  // However it returns, the start-up is over then.
  struct Start_End {
    ~Start_End() { Enter(Phase::Ending); }
  } const start_end;
  Opened opened;
  try {
    // A request to end is taken up between the steps (the units' start-up ran before).
    Check_Termination();
    Os::Process::Set_Priority_Class(Os::Process::Priority_Class::Realtime);
    Parameter::Read(Motor::Is_Stepper());
    Check_Termination();
    Time::Set(Parameter::Longitude());
    Alignment::Read();
    Check_Termination();
    if (!Sky_Line::Is_Defined()) Horizon::Generate();
    Sky_Line::Read();
    Check_Termination();
    Neo::Add_Objects();
    Check_Termination();
    Name::Read_Favorites();
    Define_Mount();
    Check_Termination();
    Tell_Unreadable_State_Files();
    Check_Termination();

    Start_Stellarium_Server();
    opened.Add("Stellarium", [] { Stellarium::Close(); });
    Os::Ascom::Start();
    opened.Add("Os.Ascom", [] { Os::Ascom::Close(); });
    Start_Lx200_Server();
    opened.Add("Lx200", [] { Lx200::Close(); });

    Telescope::Set_Landmark_Access([](const Name::Id& landmark) { return Name::Direction_Of(landmark); });
    Telescope::Set_Goto_Handler([] { User::Perform_Goto(); });
    Seams::The_Outside().Start(Information_Update_Handler);
    opened.Add("Telescope", [] { Seams::The_Outside().Close(); });
    Check_Termination();

    User::Execute(Startup, User_Action_Handler, Termination);
    opened.Forget();
    Manager::Join();
    // A manager that failed has closed the window itself: the user is told why.
    const std::string failure = Manager::Failure();
    if (failure.empty()) return Outcome::Closed;
    Seams::The_Outside().Show_Error(Application::Name() + " - ended after a failure (" + failure + ")");
    return Outcome::Failed;
  } catch (const Start_Interrupted&) {
    Trace.Write("start-up ended on request");
    opened.Close_All();
    Enter_Closed(Outcome::Interrupted);
    return Outcome::Interrupted;
  } catch (const Error::Occurred&) {
    const std::string message = Error::Message();
    Trace.Error("start-up failed - " + message);
    Mark_Start_Failed();
    Close_After_Failure(opened);
    Enter_Closed(Outcome::Not_Started);
    Seams::The_Outside().Show_Error(message);
  } catch (...) {
    const std::exception_ptr occurrence = std::current_exception();
    Trace.Termination(occurrence);
    Mark_Start_Failed();
    Close_After_Failure(opened);
    Enter_Closed(Outcome::Not_Started);
    // The user is told why the program ends, whatever ended it.
    Seams::The_Outside().Show_Error(Failure_Text(occurrence));
  }
  return Outcome::Not_Started;
}

bool Tell_Unwritten_State_Files() {
  const std::vector<std::string> lines = Lines_Of("cannot write", Persistent_Storage::Unwritten());
  if (lines.empty()) return true;
  const std::string text = Text_Of(lines);
  Trace.Error("state not kept: " + text);
  if (Os::Signals::Has_Arrived()) {
    for (const std::string& line : lines) std::cerr << Application::Name() << ": " << line << std::endl;
  } else {
    Seams::The_Outside().Show_Error(text);
  }
  return false;
}

bool Is_First_Instance() {
  if (Os::Is_Osx()) return true;
  std::string refusal;
  try {
    if (Os::Application::Is_First_Instance()) return true;
    Trace.Write("second instance");
    refusal = Application::Name() + " already running";
  } catch (const Error::Occurred&) {
    refusal = Error::Message();
    Trace.Error("no single-instance lock - " + refusal);
  }
  Mark_Start_Failed();
  if (!the_termination_is_requested) Seams::The_Outside().Show_Error(refusal);
  // Once an end is requested (a terminal's Ctrl-C, the end of a session), nobody may be
  // there to read the box, and the request closes it: the words go to standard error.
  if (the_termination_is_requested) std::cerr << Application::Name() << ": " << refusal << std::endl;
  return false;
}

void Request_Termination() {
  the_termination_is_requested = true;
  Gui::Close();
}

void Request_Termination_Without_Window() { the_termination_is_requested = true; }

void End_A_Held_Start(std::chrono::steady_clock::duration limit) {
  std::unique_lock guard(the_phase_lock);
  if (the_phase_changed.wait_for(guard, limit, [] { return the_phase != Phase::Starting; })) return;
  // The start-up waits where no request reaches it (the window system, a name server, a
  // file system). It has opened nothing the system does not close with the process, and
  // its state files stay as it found them, as after any start that ended early. The lock
  // stays held: the window does not come up meanwhile.
  const int status = the_start_has_failed ? EXIT_FAILURE : EXIT_SUCCESS;
  Trace.Error("start-up held - the program ends on request");
  Log::Stop();
  std::cerr << Application::Name() << ": the start-up did not end on request - the program ends" << std::endl;
  std::_Exit(status);
}

void End_A_Held_Shut_Down(std::chrono::steady_clock::duration limit, const Closing& closing) {
  // Until the parts are closed: unless the window system holds a part of the program in a
  // call to the window thread (the manager, say, as the window repaints its progress bar).
  // That part waits for ever, and the parts are never closed.
  for (;;) {
    {
      std::unique_lock guard(the_phase_lock);
      if (the_phase_changed.wait_for(guard, Held_Look, [] { return the_phase >= Phase::Closed; })) break;
    }
    if (Gui::Holds_A_Caller()) {
      // The mount is stopped as when the manager closes it; the run counts as it would
      // have once closed.
      Manager::Halt_A_Moving_Mount();
      End_Held(closing, Manager::Failure().empty() ? Outcome::Closed : Outcome::Failed);
    }
  }
  std::unique_lock guard(the_phase_lock);
  if (the_phase_changed.wait_for(guard, limit, [] { return the_phase == Phase::Ended; })) return;
  // The parts are down; what is left waits where no request reaches it (the window system
  // while the window goes, or the toolkit's own end). The state is kept as the run would
  // have kept it, and the program ends with the status the run would have had.
  const Outcome outcome = the_closed_outcome;
  guard.unlock();
  End_Held(closing, outcome);
}

void Note_Ended() { Enter(Phase::Ended); }

void User_Action_Handler(User::Action the_action) { Action_Handler::Put(Command_Of(the_action)); }

bool Goto_Handler(const Space::Direction& the_direction) {
  return Action_Handler::Wait_For_Goto(Action_Handler::Put_Goto(the_direction), the_goto_answer_limit.load());
}

bool Synch_Handler(const Space::Direction& the_direction) {
  Action_Handler::Put_Synch(the_direction);
  return Manager::Last_State() > Telescope::State::Startup;
}

void Information_Update_Handler() { Action_Handler::Signal_New_Telescope_Data(); }

void Set_Goto_Answer_Limit_For_Tests(std::chrono::steady_clock::duration limit) { the_goto_answer_limit = limit; }

void Reset_For_Tests() {
  the_goto_answer_limit = Default_Goto_Answer_Limit;
  Action_Handler::Put(Command::Close);
  Manager::Reset_For_Tests();
  Target_Handler::Reset_For_Tests();
  Action_Handler::Reset_For_Tests();
  the_termination_is_requested = false;
  {
    std::lock_guard guard(the_phase_lock);
    the_phase = Phase::Starting;
    the_start_has_failed = false;
    the_closed_outcome = Outcome::Not_Started;
  }
  Seams::Use(Seams::Program_Outside());
}

// ---- the seams -----------------------------------------------------------------------------

namespace Seams {

namespace {
Outside the_outside = Program_Outside();
}

Outside Program_Outside() {
  Outside outside;
  outside.Start = Telescope::Start;
  outside.Close = Telescope::Close;
  outside.Information = Telescope::Information;
  outside.Define_Space_Access = Telescope::Define_Space_Access;
  outside.Set = static_cast<void (*)(Telescope::Orientation)>(Telescope::Set);
  outside.Halt = Telescope::Halt;
  outside.Park = Telescope::Park;
  outside.Align = Telescope::Align;
  outside.Synch_On_Target = Telescope::Synch_On_Target;
  outside.Synch_Park_Position = Telescope::Synch_Park_Position;
  outside.Follow = Telescope::Follow;
  outside.Position_To = Telescope::Position_To;
  outside.Clear_Targets = User::Clear_Targets;
  outside.Update_Targets = User::Update_Targets;
  outside.Define = User::Define;
  outside.Show_Error = User::Show_Error;
  return outside;
}

void Use(const Outside& outside) { the_outside = outside; }

const Outside& The_Outside() { return the_outside; }

}  // namespace Seams

}  // namespace Control
