// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor_io_protocol_serial.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "foundation/error.h"
#include "foundation/exceptions.h"
#include "foundation/integer_image.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"
#include "foundation/real_image.h"
#include "mount/motor_io_reach.h"
#include "pointing/motor_types.h"

namespace Motor::Io::Protocol::Serial {

namespace {

Log::Traces Trace{"Serial"};

}  // namespace

void Append_Byte(Unsigned::Byte_String& the_frame, Unsigned::Byte the_byte) {
  if (the_byte == Terminator || the_byte == Escape) {
    the_frame.push_back(Escape);
    the_frame.push_back(static_cast<Unsigned::Byte>(the_byte - Correction));
  } else {
    the_frame.push_back(the_byte);
  }
}

void Append(Unsigned::Byte_String& the_frame, std::int32_t the_value) {
  const auto bits = static_cast<std::uint32_t>(the_value);
  for (int shift = 24; shift >= 0; shift -= 8) {
    Append_Byte(the_frame, static_cast<Unsigned::Byte>(bits >> shift));
  }
}

Unsigned::Byte_String Value_Frame_Of(Command the_command, std::int32_t the_value) {
  Unsigned::Byte_String result;
  result.reserve(10);
  result.push_back(static_cast<Unsigned::Byte>(the_command));
  Append(result, the_value);
  result.push_back(Terminator);
  return result;
}

Unsigned::Byte_String Action_Frame_Of(Device::Drive the_drive, const Action& the_action) {
  Unsigned::Byte_String result;
  result.reserve(28);
  Append_Byte(result, the_drive == Device::D1 ? 0 : 1);
  Append_Byte(result, static_cast<Unsigned::Byte>(the_action.K));
  Append_Byte(result, static_cast<Unsigned::Byte>(the_action.D));
  Append(result, the_action.S);
  Append(result, the_action.C);
  Append(result, the_action.N);
  result.push_back(Terminator);
  return result;
}

std::size_t Data_Length_Of(Unsigned::Byte the_id) {
  switch (the_id) {
    case New_Position_1:
    case New_Position_2:
      return 8;
    case Error_Id:
      return 1;
    default:
      return 0;
  }
}

Event Event_Of(Unsigned::Byte the_id, const Unsigned::Byte* the_data) {
  Event result;
  result.Id = the_id;
  switch (the_id) {
    case Startup_Id:
      result.Kind = Event_Kind::Startup;
      break;
    case Update_Id:
      result.Kind = Event_Kind::Update;
      break;
    case Positioning_Id:
      result.Kind = Event_Kind::Positioning;
      break;
    case Positioned_Id:
      result.Kind = Event_Kind::Positioned;
      break;
    case Error_Id:
      result.Kind = Event_Kind::Error;
      result.Error_Code = the_data[0];
      break;
    case New_Position_1:
    case New_Position_2:
      result.Kind = Event_Kind::New_Position;
      result.Drive = the_id == New_Position_1 ? Device::D1 : Device::D2;
      result.Position = static_cast<Step_Position>(Unsigned::Longword_Of_Big_Endian({the_data, the_data + 4}));
      result.Offset = static_cast<Step_Position>(Unsigned::Longword_Of_Big_Endian({the_data + 4, the_data + 8}));
      break;
    default:
      result.Kind = Event_Kind::Unknown;
      break;
  }
  return result;
}

// ---- the link ---------------------------------------------------------------------------

namespace {

using Steady = std::chrono::steady_clock;

constexpr auto Line_Timeout = Serial_Io::Duration(1.0);
// A wait for the line that ends this much past its time was held up with the host.
constexpr auto Held_Up_Slack = std::chrono::milliseconds(100);
constexpr auto Poll_Interval = std::chrono::milliseconds(200);
// A line that fails at once (a device that has gone) is read again only after this pause.
constexpr auto Failure_Pause = std::chrono::milliseconds(50);
// A line that has failed (an adapter unplugged, the controller's end closed) is opened
// again after this pause, and again after each pause until it opens.
constexpr Os::Clock::Duration Reopen_Pause = std::chrono::seconds(2);
// A port opened again may by then name another device (a terminal handed to another
// program, a GPS plugged in meanwhile) or another controller. Until it is taken only the
// polls are written to it, one after every quiet fifth of a second. It is taken once it
// has answered this many polls in a row as a controller does: with events the protocol
// knows and data a controller can send, and nothing the protocol does not know in
// between. Noise and text (a GPS's "$GPGGA,...") never do so; a restarted controller
// answers with its restart event alone, a running one with its positions and its state.
constexpr int Answers_To_Take = 2;
// A device that has not answered so by this many polls (3 s) is let go, and the port
// opened again by its name after the pause above. So is a device taken that the host has
// not set up by as many polls more (given positions, and heard it report since) after it
// was taken, or after the last report of its moving while ours could still be moving: a
// recording of a controller's reports, say, that never comes to rest.
constexpr std::uint64_t Polls_On_Trial = 15;
// A controller's positions lie within a few turns of its zero, its offsets within a turn.
constexpr std::int64_t Turns_Of_A_Position = 4;
// Positions the host set count as the controller's until it has reported them: reports from
// before them may be on their way until then, and a report counts for the first positions,
// in the order they were given, that it can be the answer to. A report that those before can
// have sent as well counts as one of them only this often, and only where it lies no farther
// from them than from those before, or once they were set longer ago than a report from
// before them can still come (a controller that answers seconds late, a host held up): a
// controller that stood when they were set goes on reporting where it stood until it takes
// them, and within the reach of a move just ended. Positions set that it never reported (a
// device that took them and was let go) are forgotten beyond the last few.
constexpr int Reports_Given_Wait = 2;
constexpr Os::Clock::Duration Given_Late = std::chrono::seconds(5);
constexpr std::size_t Given_Kept = 8;
// A line taken that brings this many events in a row the protocol does not know no longer
// speaks it (noise, a device that is not the controller, another rate): it counts as
// lost. 2.8 ms of bytes at 115,200 baud, 17 ms at 19,200; one stray byte is the
// controller's error.
constexpr int Unknown_Run_Limit = 32;
// An unknown event is logged at most this often; the line tells how many came meanwhile.
constexpr Os::Clock::Duration Unknown_Log_Interval = std::chrono::seconds(1);
constexpr Time::Ut Half_Second{500'000'000};

QV_DECLARE_EXCEPTION(Not_Started, "Motor.Io.Protocol.Serial.Not_Started");

struct Known_Positions {
  Step_Information data;
  Os::Clock::Time_Point at;
};

// Positions the host set, and how often the controller has reported them since.
struct Given_Positions {
  Known_Positions known;
  int reports = 0;
};

struct Link {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<Serial_Io::Port> port;
  std::unique_ptr<Serial_Io::Channel> channel;
  std::mutex write_lock;  // one frame at a time on the line
  std::thread control;
  std::thread receiver;
  bool started = false;  // threads have been created
  bool running = false;  // the control thread takes requests
  std::atomic<bool> is_terminating{false};
  Device::State device_state = Device::State::Disconnected;
  bool is_initialized = false;
  bool has_new_state = false;
  bool step_positions_known = false;
  Step_Information step_data{};
  Steady::time_point next_send_time{};
  std::uint64_t polls = 0;        // counted as each goes out
  std::uint64_t line_starts = 0;  // reports of a running time line (Synchronised) so far
  std::uint64_t losses = 0;       // disconnections so far
  // The line has failed: nothing is written until the receiver has opened it again.
  bool line_is_lost = false;
  // The port has been opened again, and no controller has answered there yet: only the
  // polls are written.
  bool line_is_on_trial = false;
  // The loss has been logged, the port's opening again, and a device there that does not
  // answer as the controller; each until the controller is heard again, so that a port
  // that keeps failing does not flood the log.
  bool loss_is_told = false;
  bool reopen_is_told = false;
  bool stranger_is_told = false;
  bool other_controller_is_told = false;
  bool unset_is_told = false;
  // The last disconnection came from an event the link does not know: the controller was
  // heard, and what it sent was wrong.
  bool loss_is_garbled = false;
  // Where the controller's axes stood: as it reported them last, and as the host set them,
  // oldest first, each until the controller has reported it (reports from before may still
  // be on their way); and when the line to it was lost.
  std::optional<Known_Positions> heard;
  std::vector<Given_Positions> given;
  std::optional<Os::Clock::Time_Point> lost_at;
  // What the actions handed to each axis can do to it (Motor::Io::Reach).
  Device::Per_Drive<Reach::Axis> handed{};
  // The device taken on the port opened again is not yet known to be the controller: it is
  // let go once the poll of this number has gone out, unless the host has set it up by then
  // (Is_Set_Up: given positions since it was taken) and heard it report its positions
  // since. Until then its positions are judged as on trial, and none counts as heard.
  std::optional<std::uint64_t> set_up_by;
  bool is_set_up = false;
  // What the device let go last at the port opened again did, since the controller was last
  // heard: told until the controller is back, or the port opens on nothing.
  Device::Port_Finding at_the_port = Device::Port_Finding::Nothing_Known;
};

Link& The_Link() {
  static Link the_link;
  return the_link;
}

// A request of the control thread: runs while the caller holds the link's lock.
template <typename Body>
auto Ask(Body&& body) {
  Link& link = The_Link();
  std::unique_lock guard(link.lock);
  if (!link.started) {
    throw Not_Started("the serial controller link has not been started");
  }
  if (!link.running) {
    QV_RAISE(Motor::Driver_Closing);
  }
  return body(link, guard);
}

void Set_State(Link& link, Device::State the_state) {
  std::lock_guard guard(link.lock);
  link.device_state = the_state;
  if (the_state == Device::State::Synchronised) {
    ++link.line_starts;
  } else if (the_state == Device::State::Disconnected) {
    ++link.losses;
    link.is_initialized = false;
    link.step_positions_known = false;
  } else if (the_state == Device::State::Startup) {
    if (link.is_initialized) {
      link.device_state = Device::State::Initialized;
    }
    link.step_positions_known = false;
  }
  link.has_new_state = true;
  link.changed.notify_all();
}

// Ends the link: the port is freed, so the receiver's read fails, and both threads end.
void Terminate(Link& link) {
  link.is_terminating = true;
  if (link.port) {
    Serial_Io::Free(*link.port);
  }
  link.changed.notify_all();
}

std::string Port_Image(const Link& link) { return link.port ? Serial_Io::Image_Of(*link.port) : std::string("?"); }

// Sets a flag of the link unless it is set; whether it did so: the thing the flag stands
// for is to be told now, and only now.
bool Set_Unless_Set(Link& link, bool Link::*flag) {
  std::lock_guard guard(link.lock);
  const bool was_clear = !(link.*flag);
  link.*flag = true;
  return was_clear;
}

// Whether the controller stands lost by an event the link did not know.
bool Is_Lost_By_Unknown_Event(Link& link) {
  std::lock_guard guard(link.lock);
  return link.device_state == Device::State::Disconnected && link.loss_is_garbled;
}

// The line has failed: the receiver opens the port again. Logged once per loss.
void Note_Line_Lost(Link& link, const std::string& reason) {
  {
    std::lock_guard guard(link.lock);
    link.line_is_lost = true;
    link.line_is_on_trial = false;
    if (!link.lost_at) {
      link.lost_at = Os::Clock::Now();
    }
    for (const Device::Drive d : Device::Drives) {
      link.handed[d].Line_Lost();
    }
  }
  if (Set_Unless_Set(link, &Link::loss_is_told)) {
    Trace.Error("port " + Port_Image(link) + " lost - " + (reason.empty() ? "no access" : reason) +
                " - opened again every " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Reopen_Pause).count()) + " s");
  }
}

// A write to the line failed: the line is lost.
void Note_Write_Failure(Link& link, const std::exception& failure) {
  const std::string reason = Serial_Io::Failure_Of(*link.channel);
  Note_Line_Lost(link, reason.empty() ? Exceptions::Name_Of(failure) : reason);
}

// Writes bytes to the line. A write that fails, or one while the line is lost or on
// trial, raises Driver_Closing: the link to the controller is gone until the receiver has
// opened the port again and heard the controller there. Before, with the link's lock held,
// runs once the frame is to go: the controller's answer to it may come at once.
void Write(Link& link, const Unsigned::Byte_String& the_bytes, const std::function<void(Link&)>& before = {}) {
  std::lock_guard writing(link.write_lock);
  {
    std::lock_guard guard(link.lock);
    if (!link.started) {
      throw Not_Started("the serial controller link has not been started");
    }
    if (!link.running || link.is_terminating || link.line_is_lost || link.line_is_on_trial) {
      QV_RAISE(Motor::Driver_Closing);
    }
    if (before) {
      before(link);
    }
  }
  try {
    Serial_Io::Send(the_bytes, *link.channel);
  } catch (const Serial_Io::Aborted&) {
    QV_RAISE(Motor::Driver_Closing);
  } catch (const std::exception& failure) {
    Note_Write_Failure(link, failure);
    QV_RAISE(Motor::Driver_Closing);
  }
  std::lock_guard guard(link.lock);
  link.next_send_time = Steady::now() + Poll_Interval;
}

void Write(Link& link, Command the_command) {
  Write(link, Unsigned::Byte_String{static_cast<Unsigned::Byte>(the_command)});
}

// Runs an operation that writes; a failure is logged and passed on. A lost line has
// been logged once already.
template <typename Body>
void Reported(Body&& body) {
  try {
    body(The_Link());
  } catch (const Motor::Driver_Closing&) {
    throw;
  } catch (...) {
    Trace.Termination(std::current_exception());
    throw;
  }
}

// Whether the line has been opened again, and no controller has answered there yet.
bool Is_On_Trial(Link& link) {
  std::lock_guard guard(link.lock);
  return link.line_is_on_trial;
}

// The controller has been heard (on a port opened again, once it is set up there): a
// later loss is told again.
void Note_Heard(Link& link) {
  std::lock_guard guard(link.lock);
  if (link.set_up_by) {
    return;
  }
  link.loss_is_told = false;
  link.reopen_is_told = false;
  link.stranger_is_told = false;
  link.other_controller_is_told = false;
  link.unset_is_told = false;
}

// Whether the device taken on the port opened again has not been set up in its time.
bool Is_Left_Unset(Link& link) {
  std::lock_guard guard(link.lock);
  return link.set_up_by && link.polls > *link.set_up_by;
}

std::uint64_t Polls_Of(Link& link) {
  std::lock_guard guard(link.lock);
  return link.polls;
}

// Whether a controller can send the event: a known one, with positions within a few
// turns of zero and offsets within a turn (once the steps per revolution are known).
bool Can_Come_From_A_Controller(const Event& event) {
  if (event.Kind != Event_Kind::New_Position) {
    return event.Kind != Event_Kind::Unknown;
  }
  const std::int64_t turn = Nspr_Of(event.Drive);
  return turn <= 0 || (std::abs(std::int64_t{event.Position}) <= Turns_Of_A_Position * turn &&
                       std::abs(std::int64_t{event.Offset}) <= turn);
}

std::int64_t Position_Of(const Step_Positions& p, Device::Drive d) { return d == Device::D1 ? p.M1 : p.M2; }

// The steps the farther axis stands from the positions known.
std::int64_t Steps_Between(const Step_Positions& found, const Step_Positions& known) {
  std::int64_t farthest = 0;
  for (const Device::Drive d : Device::Drives) {
    farthest = std::max(farthest, std::abs(Position_Of(found, d) - Position_Of(known, d)));
  }
  return farthest;
}

// Whether our controller can have got the drives from where it was known to stand to the
// positions found by now: along what it was handed since (Motor::Io::Reach).
bool Is_Within_Reach(Link& link, const Step_Positions& found, std::span<const Device::Drive> drives,
                     const Known_Positions& known, Os::Clock::Time_Point now) {
  return std::all_of(drives.begin(), drives.end(), [&](Device::Drive d) {
    const Reach::Span span = link.handed[d].Since(known.at, now);
    const std::int64_t moved = Position_Of(found, d) - Position_Of(known.data.Positions, d);
    return moved >= -span.Backward && moved <= span.Forward;
  });
}

// Whether the positions found of the drives can be our controller's: those of a running
// controller found on a port opened again, or those reported on the line taken, since it
// was last heard, or since the host set positions it has not reported yet. Without
// anything known of ours (lost before it reported), they can. With the lock held.
bool Can_Be_Ours(Link& link, const Step_Positions& found, std::span<const Device::Drive> drives,
                 Os::Clock::Time_Point now) {
  if (!link.heard && link.given.empty()) {
    return true;
  }
  if (link.heard && Is_Within_Reach(link, found, drives, *link.heard, now)) {
    return true;
  }
  return std::any_of(link.given.begin(), link.given.end(), [&](const Given_Positions& given) {
    return Is_Within_Reach(link, found, drives, given.known, now);
  });
}

bool Can_Be_Ours(Link& link, const Step_Positions& found) {
  std::lock_guard guard(link.lock);
  return Can_Be_Ours(link, found, Device::Drives, Os::Clock::Now());
}

// Whether a position event can be our controller's: at a position ours can have got to, with
// an offset within a turn. Ours may have run far (a hand move whose stop went with the line):
// beyond the turns of any other controller's positions.
bool Can_Be_Ours(Link& link, const Event& event) {
  Step_Positions found{};
  (event.Drive == Device::D1 ? found.M1 : found.M2) = event.Position;
  const std::int64_t turn = Nspr_Of(event.Drive);
  std::lock_guard guard(link.lock);
  return (turn <= 0 || std::abs(std::int64_t{event.Offset}) <= turn) &&
         Can_Be_Ours(link, found, std::span(&event.Drive, 1), Os::Clock::Now());
}

// Whether an event can come from the controller: a controller's (noise and text are not), or
// ours, wherever it ran.
bool Is_A_Controllers(Link& link, const Event& event) {
  return Can_Come_From_A_Controller(event) || (event.Kind == Event_Kind::New_Position && Can_Be_Ours(link, event));
}

// The positions of both axes; whether they settle the device taken on the port opened
// again as the controller (the host has set it up, and it reports).
bool Set_Step_Data(Link& link, const Step_Information& the_data) {
  std::lock_guard guard(link.lock);
  link.step_data = the_data;
  link.step_positions_known = true;
  const bool settles = link.set_up_by && link.is_set_up;
  if (link.set_up_by && !settles) {
    return false;
  }
  link.set_up_by.reset();
  link.lost_at.reset();
  for (const Device::Drive d : Device::Drives) {
    link.handed[d].Known_As_Ours();
  }
  link.at_the_port = Device::Port_Finding::Nothing_Known;
  const Os::Clock::Time_Point now = Os::Clock::Now();
  // The report answers the first of the positions known, in the order they came (those last
  // heard, then those the host set), that it can answer. Once it answers positions set, no
  // report from before them, nor from before the ones set earlier, is still to come; so too
  // once they have been answered often enough by reports that those before can have sent
  // (Reports_Given_Wait, Given_Late).
  const bool answers_heard = link.heard && Is_Within_Reach(link, the_data.Positions, Device::Drives, *link.heard, now);
  std::ptrdiff_t done = 0;
  for (std::ptrdiff_t index = 0; index < std::ssize(link.given); ++index) {
    Given_Positions& given = link.given[static_cast<std::size_t>(index)];
    if (!Is_Within_Reach(link, the_data.Positions, Device::Drives, given.known, now)) {
      continue;
    }
    if (!answers_heard) {
      done = index + 1;
      break;
    }
    const bool may_answer_them =
        now - given.known.at >= Given_Late || Steps_Between(the_data.Positions, given.known.data.Positions) <=
                                                  Steps_Between(the_data.Positions, link.heard->data.Positions);
    if (may_answer_them && ++given.reports >= Reports_Given_Wait) {
      done = index + 1;
    }
  }
  link.given.erase(link.given.begin(), link.given.begin() + done);
  link.heard = Known_Positions{the_data, now};
  // What was handed and ended before every position still known moves none of them.
  Os::Clock::Time_Point oldest = now;
  for (const Given_Positions& given : link.given) {
    oldest = std::min(oldest, given.known.at);
  }
  for (const Device::Drive d : Device::Drives) {
    link.handed[d].Forget_Before(oldest);
  }
  return settles;
}

// Whether our controller can still be moving after the loss, with what it was handed and the
// stops that reached it. With the lock held.
bool May_Still_Move(const Link& link) {
  const Os::Clock::Time_Point now = Os::Clock::Now();
  return link.lost_at && std::any_of(Device::Drives.begin(), Device::Drives.end(),
                                     [&](Device::Drive d) { return link.handed[d].May_Move(now); });
}

// Something came in on the line: a stop written a while before has reached the device there,
// our controller or one on probation.
void Note_Line_Alive(Link& link) {
  std::lock_guard guard(link.lock);
  const Os::Clock::Time_Point now = Os::Clock::Now();
  const bool is_ours = !link.line_is_lost && !link.line_is_on_trial && !link.set_up_by;
  for (const Device::Drive d : Device::Drives) {
    link.handed[d].Heard(now, is_ours);
  }
}

// Nothing has come in on the line for the receiver's time-out: it may be dead both ways, and a
// stop written a while before may not have reached the device there.
void Note_Line_Silent(Link& link) {
  std::lock_guard guard(link.lock);
  for (const Device::Drive d : Device::Drives) {
    link.handed[d].Line_Silent();
  }
}

// The device taken on the port opened again reports that it moves: while ours could still
// be moving, its time to be set up runs from here (it is set up once it rests).
void Note_Moving(Link& link) {
  std::lock_guard guard(link.lock);
  if (link.set_up_by && May_Still_Move(link)) {
    link.set_up_by = link.polls + Polls_On_Trial;
  }
}

// Whether a device taken on the port opened again is not yet known to be the controller.
bool Is_Unsettled(Link& link) {
  std::lock_guard guard(link.lock);
  return link.set_up_by.has_value();
}

// The host sets the controller's positions, with the link's lock held.
void Give(Link& link, const Known_Positions& positions) {
  if (link.given.size() >= Given_Kept) {
    link.given.erase(link.given.begin());
  }
  link.given.push_back({positions});
}

// How a port opened again answers the polls written to it.
struct Trial {
  std::uint64_t first_poll = 0;  // the polls written before it began
  std::uint64_t answered_poll = 0;
  int answers = 0;        // polls answered in a row
  bool is_heard = false;  // anything has come back since the first poll
  // What the answers of the row reported last.
  std::optional<Event> state;
  std::optional<Event> position_1;
  std::optional<Event> position_2;

  // A new row of answers begins.
  void Restart() {
    answers = 0;
    state.reset();
    position_1.reset();
    position_2.reset();
  }
  // A byte has come while the poll of that number was the last one written.
  void Hear(std::uint64_t poll) { is_heard = is_heard || poll > first_poll; }
  // An event read while the poll of that number was the last one written; whether a
  // controller can have sent it.
  void Take(const Event& event, std::uint64_t poll, bool is_a_controllers) {
    if (!is_a_controllers) {
      Restart();
      return;
    }
    if (poll <= first_poll) {
      return;  // nothing has asked for it
    }
    if (poll != answered_poll) {
      const bool goes_on = answers > 0 && poll == answered_poll + 1;
      if (!goes_on) {
        Restart();
      }
      ++answers;
      answered_poll = poll;
    }
    if (event.Kind != Event_Kind::New_Position) {
      state = event;
    } else if (event.Drive == Device::D1) {
      position_1 = event;
    } else {
      position_2 = event;
    }
  }
  bool Is_Answered() const { return answers >= Answers_To_Take; }
  bool Is_Restarted() const { return state && state->Kind == Event_Kind::Startup; }
  bool Has_Positions() const { return position_1 && position_2; }
  Step_Positions Positions() const { return {position_1->Position, position_2->Position}; }
  bool Is_Over(std::uint64_t poll) const { return poll - first_poll > Polls_On_Trial; }
  // What a trial that is over found at the port.
  Device::Port_Finding Finding() const {
    return is_heard ? Device::Port_Finding::Stranger : Device::Port_Finding::No_Answer;
  }
};

void Run_Receiver() {
  Link& link = The_Link();
  Set_Controller_Thread("receiver", "Serial");
  bool has_position_1 = false;
  bool has_position_2 = false;
  Step_Information data{};
  int span_count = -1;     // updates counted since the first one, -1 before it
  bool is_silent = false;  // the controller has not been heard since a read timed out
  Time::Ut span_start{};
  Trial trial;             // of the port opened again
  int unknown_run = 0;     // unknown events in a row on the line taken
  int unknown_untold = 0;  // unknown events since the last one logged
  std::optional<Os::Clock::Time_Point> unknown_told_at;
  auto disconnect = [&](bool is_garbled = false) {
    if (!link.is_terminating) {
      has_position_1 = false;
      has_position_2 = false;
      {
        std::lock_guard guard(link.lock);
        link.loss_is_garbled = is_garbled;
      }
      Set_State(link, Device::State::Disconnected);
    }
  };
  // The line is lost: the device is let go, and after a pause the port is opened again
  // by its name, as often as it takes. What answers there is on trial.
  auto await_line = [&] {
    span_count = -1;
    unknown_run = 0;
    disconnect();
    Serial_Io::Close_Device(*link.channel);
    const Os::Clock::Time_Point until = Os::Clock::Now() + Reopen_Pause;
    {
      std::unique_lock guard(link.lock);
      while (!link.is_terminating && Os::Clock::Now() < until) {
        Os::Clock::Wait_Until(link.changed, guard, until);
      }
    }
    if (link.is_terminating) {
      return;
    }
    if (!Serial_Io::Open_Again(*link.channel)) {
      std::lock_guard guard(link.lock);
      link.at_the_port = Device::Port_Finding::Nothing_Known;  // nothing at the port
      return;
    }
    trial = Trial{};
    // A device on trial is looked at after every poll, silent or not.
    Serial_Io::Set_For_Read(Poll_Interval, *link.channel);
    std::lock_guard guard(link.lock);
    trial.first_poll = link.polls;
    link.line_is_lost = false;
    link.line_is_on_trial = true;
    link.set_up_by.reset();
  };
  // The device on trial is let go, told once per loss; the port is opened again later. What
  // it did is told until the controller is back: it answered, unless the trial says not.
  auto let_go = [&](bool Link::*told, const std::string& why,
                    Device::Port_Finding finding = Device::Port_Finding::Stranger) {
    {
      std::lock_guard guard(link.lock);
      link.line_is_on_trial = false;
      link.line_is_lost = true;
      link.at_the_port = finding;
      for (const Device::Drive d : Device::Drives) {
        link.handed[d].Line_Lost();  // a stop it took was not ours
      }
    }
    if (Set_Unless_Set(link, told)) {
      Trace.Warning("port " + Port_Image(link) + " " + why);
    }
  };
  // A position event; whether it completes a report of both axes' positions.
  auto take_position = [&](const Event& event) {
    if (event.Drive == Device::D1) {
      data.Positions.M1 = event.Position;
      data.Offsets.M1 = event.Offset;
      has_position_1 = true;
    } else {
      data.Positions.M2 = event.Position;
      data.Offsets.M2 = event.Offset;
      has_position_2 = true;
    }
    if (!has_position_1 || !has_position_2) {
      return false;
    }
    has_position_1 = false;
    has_position_2 = false;
    return true;
  };
  // An event the controller cannot have sent on the line taken: logged at most once a
  // second, with the count (positions refused count among the unknown events).
  auto tell_unknown = [&](const Event& event) {
    ++unknown_untold;
    const Os::Clock::Time_Point now = Os::Clock::Now();
    if (unknown_told_at && now - *unknown_told_at < Unknown_Log_Interval) {
      return;
    }
    Trace.Error((event.Kind == Event_Kind::Unknown ? "unknown event =>" : "position out of reach =>") +
                Integer_Image::Image_Of(event.Id) +
                (unknown_untold > 1
                     ? " -" + Integer_Image::Image_Of(unknown_untold) + " unknown events since the last line"
                     : std::string()));
    unknown_told_at = now;
    unknown_untold = 0;
  };
  // The controller taken on the port opened again has been set up there and reports: it is
  // ours, back.
  auto tell_back = [&] {
    if (Set_Unless_Set(link, &Link::reopen_is_told)) {
      Trace.Warning("port " + Port_Image(link) + " open again");
    }
    Note_Heard(link);
  };
  // An event of the controller on the line taken. One the protocol does not know, and a
  // position no controller of ours can have got to since it was last known (noise in the
  // data of a position event), are the controller's error; a run of them, a line that no
  // longer speaks the protocol. A device taken on the port opened again that is not yet
  // known as ours and reports such a position is another controller: it is let go.
  auto pass_on = [&](const Event& event) {
    const bool is_out_of_reach = event.Kind == Event_Kind::New_Position && !Can_Be_Ours(link, event);
    if (is_out_of_reach && Is_Unsettled(link)) {
      let_go(&Link::other_controller_is_told, "answers as another controller");
      return;
    }
    if (event.Kind == Event_Kind::Unknown || is_out_of_reach) {
      tell_unknown(event);
      if (++unknown_run >= Unknown_Run_Limit) {
        span_count = -1;
        unknown_run = 0;
        Note_Line_Lost(link, std::to_string(Unknown_Run_Limit) + " unknown events in a row");
      } else {
        disconnect(true);
      }
      return;
    }
    unknown_run = 0;
    Note_Heard(link);
    is_silent = false;
    switch (event.Kind) {
      case Event_Kind::Startup:
        Set_State(link, Device::State::Startup);
        has_position_1 = false;
        has_position_2 = false;
        break;
      case Event_Kind::Positioned:
        Set_State(link, Device::State::Stopped);
        span_count = -1;
        break;
      case Event_Kind::Positioning:
        Set_State(link, Device::State::Moving);
        Note_Moving(link);
        break;
      case Event_Kind::Update:
        Set_State(link, Device::State::Synchronised);
        Note_Moving(link);
        if (Trace.Is_Enabled()) {
          const Time::Ut now = Time::Universal();
          if (span_count < 0) {
            span_start = now;
            span_count = 0;
          } else {
            ++span_count;
            const double mean = std::chrono::duration<double>(now - span_start).count() / span_count;
            Trace.Write("TIME_SPAN" + Integer_Image::Image_Of(span_count) + " ->" + Real_Image::Image_Of(mean));
          }
        }
        break;
      case Event_Kind::New_Position:
        if (take_position(event) && Set_Step_Data(link, data)) {
          tell_back();
        }
        break;
      case Event_Kind::Error:
        Trace.Error("error code =>" + Integer_Image::Image_Of(event.Error_Code));
        Set_State(link, Device::State::Fault);
        break;
      case Event_Kind::Unknown:
        break;
    }
  };
  // The device on trial has answered as a controller: a restarted one is set up as at the
  // start; a running one is ours when ours can have got to its positions. Either is ours
  // once the host has set it up, and it reports.
  auto take = [&] {
    if (!trial.Is_Restarted() && !Can_Be_Ours(link, trial.Positions())) {
      let_go(&Link::other_controller_is_told, "answers as another controller");
      return;
    }
    {
      std::lock_guard guard(link.lock);
      link.line_is_on_trial = false;
      link.set_up_by = link.polls + Polls_On_Trial;
      link.is_set_up = false;
    }
    Serial_Io::Set_For_Read(Line_Timeout, *link.channel);
    unknown_run = 0;
    if (!trial.Is_Restarted()) {
      pass_on(*trial.position_1);
      pass_on(*trial.position_2);
    }
    if (trial.state) {
      pass_on(*trial.state);
    }
  };
  // An event on a line on trial: nothing is taken from it until the device is.
  auto try_event = [&](const Event& event) {
    const std::uint64_t poll = Polls_Of(link);
    trial.Take(event, poll, Is_A_Controllers(link, event));
    if (trial.Is_Answered() && (trial.Is_Restarted() || trial.Has_Positions())) {
      take();
    } else if (trial.Is_Over(poll)) {
      let_go(&Link::stranger_is_told, "opened again, no controller answers", trial.Finding());
    }
  };
  Steady::time_point heard_out_until{};  // a host held up hears the line out until then
  while (!link.is_terminating) {
    bool is_lost = false;
    {
      std::lock_guard guard(link.lock);
      is_lost = link.line_is_lost;
    }
    if (is_lost) {
      await_line();
      continue;
    }
    if (Is_Left_Unset(link)) {
      const auto trial_time = std::chrono::duration_cast<std::chrono::seconds>(Polls_On_Trial * Poll_Interval);
      let_go(&Link::unset_is_told, "answers, not set up within " + std::to_string(trial_time.count()) + " s");
      continue;
    }
    const Steady::time_point listening_from = Steady::now();
    try {
      const Unsigned::Byte id = Serial_Io::Byte_Of(*link.channel);
      if (Is_On_Trial(link)) {
        trial.Hear(Polls_Of(link));
      }
      std::array<Unsigned::Byte, 8> bytes{};
      const std::size_t length = Data_Length_Of(id);
      if (length > 0) {
        Unsigned::Byte_String following(length);
        Serial_Io::Receive(following, *link.channel);
        std::copy(following.begin(), following.end(), bytes.begin());
      }
      const Event event = Event_Of(id, bytes.data());
      Note_Line_Alive(link);
      if (Is_On_Trial(link)) {
        try_event(event);
      } else {
        pass_on(event);
      }
    } catch (const Serial_Io::Aborted&) {
      span_count = -1;
      disconnect();
    } catch (const Serial_Io::Timeout&) {
      const Steady::time_point now = Steady::now();
      if (now - listening_from > Line_Timeout + Held_Up_Slack) {
        // The wait ended long past its time: the host was held up (a loaded machine, a
        // process paused). The line is heard out again before it counts as silent, a
        // poll's interval longer: the answer to the first poll since comes a line's time on.
        heard_out_until = now + std::chrono::duration_cast<Steady::duration>(Line_Timeout) + Poll_Interval;
        continue;
      }
      if (now < heard_out_until) {
        continue;
      }
      if (Is_On_Trial(link)) {
        if (trial.Is_Over(Polls_Of(link))) {
          let_go(&Link::stranger_is_told, "opened again, no controller answers", trial.Finding());
        }
        continue;
      }
      span_count = -1;
      Note_Line_Silent(link);
      // A silence after a report the link did not know adds nothing to that loss: the
      // line was there, the error is the controller's.
      disconnect(Is_Lost_By_Unknown_Event(link));
      // Once per silence: a controller silent for hours must not fill the log.
      if (!is_silent) {
        Trace.Warning("receiver timeout");
      }
      is_silent = true;
    } catch (const Serial_Io::No_Access&) {
      Note_Line_Lost(link, Serial_Io::Failure_Of(*link.channel));
    } catch (const Serial_Io::Operation_Failed&) {
      Note_Line_Lost(link, Serial_Io::Failure_Of(*link.channel));
    } catch (...) {
      span_count = -1;
      Trace.Termination(std::current_exception());
      disconnect();
      if (!link.is_terminating) {
        std::this_thread::sleep_for(Failure_Pause);
      }
    }
  }
}

void Run_Control() {
  Link& link = The_Link();
  Set_Controller_Thread("the_control", "Serial");
  try {
    link.receiver = std::thread(Run_Receiver);
    std::unique_lock guard(link.lock);
    link.next_send_time = Steady::now();
    while (!link.is_terminating) {
      if (Steady::now() < link.next_send_time) {
        const Steady::time_point until = link.next_send_time;
        link.changed.wait_until(guard, until, [&] { return link.is_terminating.load(); });
        continue;
      }
      // Nothing sent for a while: ask the controller, unless the line is lost. A host held
      // up (a loaded machine, a process paused) asks once, not once for every poll it
      // missed: a burst of polls would use up a trial's polls in a moment.
      link.next_send_time = std::max(link.next_send_time, Steady::now()) + Poll_Interval;
      if (link.line_is_lost) {
        continue;
      }
      ++link.polls;  // before it goes: the answer may come at once
      guard.unlock();
      {
        std::lock_guard writing(link.write_lock);
        if (!link.is_terminating) {
          try {
            Serial_Io::Send(static_cast<Unsigned::Byte>(Command::Get_Data), *link.channel);
          } catch (const Serial_Io::Aborted&) {
          } catch (const std::exception& failure) {
            Note_Write_Failure(link, failure);
          }
        }
      }
      guard.lock();
    }
  } catch (...) {
    Terminate(link);
  }
  if (link.receiver.joinable()) {
    link.receiver.join();
  }
  std::lock_guard guard(link.lock);
  link.running = false;
  link.changed.notify_all();
}

}  // namespace

void Connect_Device() { Connect_Device(Parameter::Telescope_Connection().Port); }

void Connect_Device(const std::optional<Serial_Io::Port>& the_port) {
  Trace.Write("Device_Is_Available");
  Link& link = The_Link();
  {
    std::lock_guard guard(link.lock);
    if (!link.running) {
      link.started = false;  // a new controller: no threads until Start
    }
  }
  if (!the_port) {
    Error::Raise_With("No access to the serial port");
  }
  const std::string name = Serial_Io::Image_Of(*the_port);
  link.channel.reset();
  link.port = the_port;
  try {
    link.channel = std::make_unique<Serial_Io::Channel>(*the_port);
    Serial_Io::Set(Serial_Io::Default_Baudrate, *link.channel);
    Serial_Io::Set(Line_Timeout, *link.channel);
    Serial_Io::Send(static_cast<Unsigned::Byte>(Command::Get_Data), *link.channel);
    const Unsigned::Byte answer = Serial_Io::Byte_Of(*link.channel);
    // Drops what follows the answer, such as the data of a position event.
    Serial_Io::Flush(*link.channel, Serial_Io::Default_Flush_Timeout);
    switch (answer) {
      case Startup_Id:
        Trace.Write("Device => Startup");
        break;
      case Update_Id:
      case Positioning_Id:
      case Positioned_Id:
      case New_Position_1:
      case New_Position_2:
        Trace.Write("Device => Started");
        break;
      case Error_Id:
        Trace.Write("Device => Error");
        break;
      default:
        Error::Raise_With("Unknown Device on " + name);
    }
  } catch (const Serial_Io::Timeout&) {
    link.channel.reset();
    Error::Raise_With("Can't connect to the telescope on port " + name);
  } catch (...) {
    link.channel.reset();
    Error::Raise_With("No access to " + name);
  }
}

void Start() {
  Link& link = The_Link();
  if (link.control.joinable()) {
    Finish();
  }
  if (!link.channel) {
    throw Not_Started("the serial controller link has not been connected");
  }
  {
    std::lock_guard guard(link.lock);
    link.is_terminating = false;
    link.device_state = Device::State::Disconnected;
    link.is_initialized = false;
    link.has_new_state = false;
    link.step_positions_known = false;
    link.step_data = {};
    link.line_is_lost = false;
    link.line_is_on_trial = false;
    link.loss_is_told = false;
    link.reopen_is_told = false;
    link.stranger_is_told = false;
    link.other_controller_is_told = false;
    link.unset_is_told = false;
    link.loss_is_garbled = false;
    link.heard.reset();
    link.given.clear();
    for (const Device::Drive d : Device::Drives) {
      link.handed[d].Reset();
    }
    link.at_the_port = Device::Port_Finding::Nothing_Known;
    link.lost_at.reset();
    link.set_up_by.reset();
    link.is_set_up = false;
    link.started = true;
    link.running = true;
  }
  link.control = std::thread(Run_Control);
}

Device::State Actual_Stepper_State() {
  return Ask([](Link& link, std::unique_lock<std::mutex>& guard) {
    link.changed.wait(guard, [&] { return !link.running || link.has_new_state; });
    if (!link.running) {
      QV_RAISE(Motor::Driver_Closing);
    }
    link.has_new_state = false;
    return link.device_state;
  });
}

bool Step_Position_Known() {
  return Ask([](Link& link, auto&) { return link.step_positions_known; });
}

Step_Information Actual_Step_Data() {
  return Ask([](Link& link, auto&) { return link.step_data; });
}

bool Last_Loss_Is_Garbled() {
  Link& link = The_Link();
  std::lock_guard guard(link.lock);
  return link.loss_is_garbled;
}

bool Holds_The_Controller() {
  Link& link = The_Link();
  std::lock_guard guard(link.lock);
  return link.running && !link.line_is_lost && !link.line_is_on_trial && !link.set_up_by;
}

Device::Port_Finding At_The_Port() {
  Link& link = The_Link();
  std::lock_guard guard(link.lock);
  return link.at_the_port;
}

void Set_Initial_Count(Natural c0_1, Natural c0_2) {
  Reported([&](Link& link) {
    Write(link, Value_Frame_Of(Command::Set_Initial_Count_1, c0_1));
    Write(link, Value_Frame_Of(Command::Set_Initial_Count_2, c0_2), [](Link& l) { l.is_initialized = true; });
  });
}

void Set_Step_Positions(const Step_Positions& the_positions) {
  Reported([&](Link& link) {
    Write(link, Value_Frame_Of(Command::Set_Position_1, the_positions.M1), [&](Link& l) {
      Give(l, {{the_positions, {}}, Os::Clock::Now()});
      l.is_set_up = true;
    });
    Write(link, Value_Frame_Of(Command::Set_Position_2, the_positions.M2));
  });
}

void Update_Step_Positions(const Step_Positions& offsets) {
  Reported([&](Link& link) {
    // The controller takes its guiding offsets out of its positions and the new offsets in.
    const auto move_given = [&](Link& l) {
      const bool from_given = !l.given.empty() && (!l.heard || l.given.back().known.at > l.heard->at);
      const std::optional<Known_Positions> base = from_given ? l.given.back().known : l.heard;
      if (base) {
        // As the controller's registers do, the sums wrap.
        const auto moved = [](Step_Position p, Step_Position o, Step_Position n) {
          return static_cast<Step_Position>(static_cast<std::uint32_t>(p) - static_cast<std::uint32_t>(o) +
                                            static_cast<std::uint32_t>(n));
        };
        const Step_Positions& p = base->data.Positions;
        const Step_Positions& o = base->data.Offsets;
        Give(l, {{{moved(p.M1, o.M1, offsets.M1), moved(p.M2, o.M2, offsets.M2)}, {}}, Os::Clock::Now()});
      }
    };
    Write(link, Value_Frame_Of(Command::Update_Position_1, offsets.M1), move_given);
    Write(link, Value_Frame_Of(Command::Update_Position_2, offsets.M2));
  });
}

Time::Ut Synchronize_Start_Time() {
  Time::Ut result{};
  Reported([&](Link& link) {
    result = Time::Synchronized_Universal(Half_Second);
    // Program time moves in steps of 10**-9 day: a sleep for one difference can end half a
    // step before the start reads as come. Sleep until a reading reaches it; a thread held
    // up past it writes at once.
    for (Time::Ut now = Time::Universal(); now < result; now = Time::Universal()) {
      Os::Clock::Sleep_For(result - now);
    }
    // The controller's answer may come at once: what was reported before is counted first.
    const auto counts = Ask([](Link& l, auto&) { return std::pair{l.line_starts, l.losses}; });
    const auto line_starts = counts.first;
    const auto losses = counts.second;
    Write(link, Command::Synchronize);
    // The controller reports the start of its line after all it took before (the positions
    // of a synch made a moment ago, which the mount drive plans from): wait for it.
    const Os::Clock::Time_Point until = Os::Clock::Now() + Start_Time_Limit;
    Ask([&](Link& l, std::unique_lock<std::mutex>& guard) {
      const auto is_over = [&] {
        return !l.running || l.is_terminating || l.line_starts != line_starts || l.losses != losses;
      };
      while (!is_over() && Os::Clock::Now() < until) {
        Os::Clock::Wait_Until(l.changed, guard, until);
      }
      if (!l.running || l.is_terminating) {
        QV_RAISE(Motor::Driver_Closing);
      }
      if (l.line_starts == line_starts) {
        Trace.Error("time line not started");
        QV_RAISE(Time_Line_Not_Started);
      }
    });
  });
  return result;
}

void Transfer_Actions(const Action_List& m1, const Action_List& m2) {
  Reported([&](Link& link) {
    // What the lists can do to the axes counts from now, whatever becomes of the frames. Read
    // outside the lock: a hand move's ramp may take millions of steps to read.
    for (const auto& [list, drive] : {std::pair{&m1, Device::D1}, std::pair{&m2, Device::D2}}) {
      if (list->Is_Empty()) {
        continue;
      }
      const auto [present, offset] = Ask([d = drive](Link& l, auto&) {
        return std::pair{l.handed[d].Present(), l.handed[d].Offset()};
      });
      const Reach::Course course = Reach::Course_Of(*list, present, offset, C0(drive));
      Ask([&, d = drive](Link& l, auto&) { l.handed[d].Hand(course, Os::Clock::Now()); });
    }
    for (int index = 0; index < std::max(m1.Count(), m2.Count()); ++index) {
      for (const auto& [list, drive] : {std::pair{&m1, Device::D1}, std::pair{&m2, Device::D2}}) {
        if (index >= list->Count()) {
          continue;
        }
        const Action& the_action = (*list)[index];
        if (the_action.K == Acceleration_Kind::Keep_Speed && the_action.S == 0 && the_action.N == 0) {
          Trace.Error("transfer actions => S = N = 0");
        } else {
          Write(link, Action_Frame_Of(drive, the_action));
        }
      }
    }
  });
}

void Adjust(Device::Drive the_drive, Step_Count offset_per_action) {
  Write(The_Link(), Value_Frame_Of(the_drive == Device::D1 ? Command::Adjust_1 : Command::Adjust_2, offset_per_action),
        [&](Link& l) { l.handed[the_drive].Adjust(offset_per_action); });
}

void Stop_All() {
  Reported([](Link& link) {
    Write(link, Unsigned::Byte_String{Terminator});
    Ask([](Link& l, auto&) {
      for (const Device::Drive d : Device::Drives) {
        l.handed[d].Stop_Written(Os::Clock::Now());
      }
    });
  });
}

void Finish() {
  Link& link = The_Link();
  Terminate(link);
  if (link.control.joinable()) {
    link.control.join();
  }
  link.channel.reset();
}

}  // namespace Motor::Io::Protocol::Serial
