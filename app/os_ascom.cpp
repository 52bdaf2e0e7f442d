// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/os_ascom.h"

#include <pthread.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "astronomy/time.h"
#include "comms/os_pipe.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"
#include "foundation/strings.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"

namespace Os::Ascom {

namespace {

// Serves a message pipe on one thread: each non-empty message goes to a Session, whose reply, if
// there is one, is written back before the next read. The process-wide Link joins that thread to
// the rest of the program: Set stores the mount's position and the slewing flag in it, and the
// Session reads both when it answers. Handlers are copied out under the link's lock and called
// after it is released. Start raises is_active and launches the thread; Close clears it, closes
// the pipe to end a blocked read, and joins.
Log::Traces Trace{"Ascom"};

// Bounds one wait for a driver. When it runs out, the empty Timeout handler in Serve leads back to
// the test of is_active.
constexpr Pipe::Duration Open_Wait{1.0};
constexpr std::chrono::seconds Failure_Pause{1};

struct Link {
  Position telescope;

  std::atomic<bool> is_slewing{false};
  // Kept as a plain tick count so that it can be atomic; Is_Slewing rebuilds the time point from
  // it.
  std::atomic<Os::Clock::Time_Point::rep> reported_at{0};  // the last report or slew start

  std::mutex lock;  // the fields below
  Handler goto_location;
  Handler synch_location;
  Input_Handler input;
  bool is_active = false;
  // A second reference to the pipe that Serve uses, published so that Stop can close it from
  // another thread.
  Pipe::Handle the_pipe;
  std::condition_variable closing;
  std::thread thread;

  ~Link() { Stop(); }

  // Does nothing harmful when the thread never ran or has been joined already. The lock must be
  // free during the join, because Serve takes it in Active and would otherwise never reach its
  // end.
  void Stop() {
    Pipe::Handle open_pipe;
    {
      std::lock_guard guard(lock);
      is_active = false;
      // Taken in the same locked block that clears is_active: either Serve has published its pipe
      // and it is closed here, or Serve sees the cleared flag before it publishes one.
      open_pipe = the_pipe;
    }
    closing.notify_all();
    // Ends the thread's read, or its wait for the driver.
    Pipe::Close(open_pipe);
    if (thread.joinable()) thread.join();
    // The pipe's descriptors go with its last reference.
    std::lock_guard guard(lock);
    the_pipe.reset();
  }

  bool Active() {
    std::lock_guard guard(lock);
    return is_active;
  }

  void Serve();
};

Link& The_Link() {
  static Link link;
  return link;
}

void Note_Report() {
  The_Link().reported_at.store(Os::Clock::Now().time_since_epoch().count(), std::memory_order_relaxed);
}

// A raised flag counts only while the last report is younger than Slewing_Lifetime. With a report
// at 10.0 s it reads true at 11.9 s and false from 12.0 s on.
bool Is_Slewing() {
  const Link& link = The_Link();
  if (!link.is_slewing.load()) return false;
  const Os::Clock::Time_Point reported{Os::Clock::Duration{link.reported_at.load(std::memory_order_relaxed)}};
  return Os::Clock::Now() - reported < Slewing_Lifetime;
}

// The field must be one that the link's lock guards, and the caller must not hold that lock.
// Working on the copy lets a handler run unlocked, so it could itself call Define_Handlers without
// a deadlock.
template <typename Field>
Field Copy_Of(const Field& field) {
  std::lock_guard guard(The_Link().lock);
  return field;
}

// One pass of the outer loop is one connection or one attempt at it. The inner loop has no exit of
// its own: a connection ends by an exception, from the pipe or from Handle.
void Link::Serve() {
  pthread_setname_np(pthread_self(), "the_control");
  // The pipe keeps its name from its creation to the thread's end: a driver that comes
  // while the pipe is opened again finds it, and waits for the next open.
  Pipe::Handle pipe;
  try {
    Trace.Write("Started");
    // Declared outside the loop so that the R and D values outlast a connection; the first S
    // message of the next one can build its target from them.
    Session session;
    char buffer[Message_Size];
    while (Active()) {
      session.New_Connection();
      bool is_open = false;
      try {
        if (!pipe) {
          pipe = Pipe::Create(Pipe_Name, Pipe::Access_Mode::Duplex, Message_Size);
          std::lock_guard guard(lock);
          // Stop may have run since the loop's test, when there was no pipe for it to close.
          // Without this second look the thread would go on to wait for a driver.
          if (!is_active) break;
          the_pipe = pipe;
        }
        pipe = Pipe::Open(pipe, Pipe_Name, Pipe::Role::Server, Pipe::Access_Mode::Duplex, Message_Size, Open_Wait);
        is_open = true;
        Trace.Write("Pipe opened");
        for (;;) {
          const std::size_t length = Pipe::Read(pipe, buffer, Pipe::Forever);
          // Handle decides by the first character, so an empty message is not passed on.
          if (length == 0) continue;
          // The length marks the end of the message; the buffer may still hold the rest of a
          // longer, earlier one.
          const std::optional<std::string> reply = session.Handle(std::string(buffer, length));
          if (reply) Pipe::Write(pipe, reply->data(), reply->size());
        }
      } catch (const Pipe::Broken&) {
        Pipe::Disconnect(pipe);
        if (is_open) Trace.Write("Pipe closed - broken");
      } catch (const Pipe::No_Server&) {
        Pipe::Disconnect(pipe);
        if (is_open) Trace.Write("Pipe closed - no server");
      } catch (const Pipe::Timeout&) {
      } catch (...) {
        Trace.Termination(std::current_exception());
        Pipe::Disconnect(pipe);
        // A failure that comes back at once must not make the thread spin; one within a
        // connection needs the driver's next connection to come back.
        if (!is_open) {
          std::unique_lock guard(lock);
          // The predicate ends the pause at once when Stop clears is_active and notifies.
          closing.wait_for(guard, Failure_Pause, [this] { return !is_active; });
        }
      }
    }
    Trace.Write("Terminated");
  } catch (...) {
    // An exception that left the thread's function would end the whole program.
    Trace.Termination(std::current_exception());
  }
  Pipe::Close(pipe);
}

}  // namespace

// ---- Position ------------------------------------------------------------------------

void Position::Set_Direction(const Space::Direction& the_direction) {
  std::lock_guard guard(lock_);
  is_set_ = Space::Direction_Is_Known(the_direction);
  // An unknown direction leaves the old value in place; the readers go by is_set_.
  if (is_set_) the_object_ = the_direction;
}

Space::Direction Position::Object() const {
  std::lock_guard guard(lock_);
  if (!is_set_) QV_RAISE(Not_Set);
  return the_object_;
}

bool Position::Is_Set() const {
  std::lock_guard guard(lock_);
  return is_set_;
}

// The test and the value are read under one lock, so they belong together. Is_Set and Object
// cannot be used here, since they would lock the same non-recursive mutex again.
std::string Position::Ra_Image() const {
  std::lock_guard guard(lock_);
  if (!is_set_) return "Unknown Target";
  return Angle::Hours_Image_Of(Space::Ra_Of(the_object_));
}

std::string Position::Dec_Image() const {
  std::lock_guard guard(lock_);
  const Angle::Signed dec = Angle::Signed_Of(Space::Dec_Of(the_object_));
  // The signed view reaches half a circle each way, so a value beyond a pole can occur. Exactly 90
  // degrees still passes.
  if (!is_set_ || dec < -Angle::Signed(Angle::Quadrant.Units) || dec > Angle::Signed(Angle::Quadrant.Units)) {
    return "Unknown Target";
  }
  return Angle::Signed_Degrees_Image_Of(Space::Dec_Of(the_object_));
}

// ---- Session -------------------------------------------------------------------------

std::optional<double> Number_Of(std::string_view text) {
  const std::string trimmed = Strings::Trimmed(std::string(text));
  std::string_view rest = trimmed;
  // std::from_chars takes a minus sign but no plus, so the plus is removed by hand. A second sign
  // is refused, or "+-5" would be read as -5.
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) return std::nullopt;
  }
  if (rest.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // The whole text must be used up: "12.5" is read, "12.5x" is not. The last test refuses "inf"
  // and "nan", which std::from_chars accepts.
  if (error != std::errc() || end != rest.data() + rest.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

void Session::New_Connection() { target_.Set_Direction(Space::Unknown_Direction); }

namespace {

double Required_Number(const std::string& message, std::size_t first) {
  // First counts from zero: with 3, "R..12.5" yields "12.5". A message that ends before that
  // position yields an empty text, which Number_Of refuses, so the call raises.
  const std::optional<double> value = Number_Of(message.size() > first ? message.substr(first) : std::string());
  if (!value) throw Constraint_Error("Os.Ascom: no number in <" + message + ">");
  return *value;
}

}  // namespace

// The message must not be empty. What it raises is caught in Serve, which logs it and disconnects
// the driver.
std::optional<std::string> Session::Handle(const std::string& message) {
  const Link& link = The_Link();
  switch (message[0]) {
    case 'A': {
      Trace.Write("AbortSlew");
      const Input_Handler input = Copy_Of(link.input);
      if (input) input(Device::Command::Stop);
      return std::nullopt;
    }
    case 'R':
      ra_hours_ = Required_Number(message, 3);
      return std::nullopt;
    case 'D':
      dec_degrees_ = Required_Number(message, 4);
      return std::nullopt;
    case 'S': {
      if (message.size() < 2) throw Constraint_Error("Os.Ascom: S without a second character");
      // Until both coordinates have been received the target stays unset, and a slew or synch is
      // refused below.
      if (ra_hours_ && dec_degrees_) {
        target_.Set_Direction(Space::Direction_Of(Angle::Of_Degrees(*dec_degrees_), Angle::Of_Hours(*ra_hours_)));
      }
      switch (message[1]) {
        case 'l':
        case 'y': {
          const bool is_goto = message[1] == 'l';
          bool is_called = false;
          bool is_accepted = false;
          if (!target_.Is_Set()) {
            Trace.Error("Unknown Target");
          } else {
            const Handler handler = Copy_Of(is_goto ? link.goto_location : link.synch_location);
            const Space::Direction target = target_.Object();
            // The horizon is tested at the sidereal time of the request, and for a synch as well
            // as for a slew.
            if (handler && Sky_Line::Is_Above(target, Time::Lmst())) {
              is_called = true;
              is_accepted = handler(target);
            }
          }
          // The driver expects no answer to a slew or a synch; it learns whether the mount goes from
          // the slewing flag. A slew handed on raises it, or takes it down when the mount cannot
          // carry a goto out now (nothing moves then); a synch handed on ends the slew. A request
          // that is not handed on leaves the flag of a slew under way as it is.
          if (is_called && is_goto) {
            // Renews the time before the flag goes up; with a last report more than 2 s old, the
            // new slew would otherwise read as not slewing.
            if (is_accepted) Note_Report();
            The_Link().is_slewing = is_accepted;
          } else if (is_called) {
            The_Link().is_slewing = false;
          }
          return std::nullopt;
        }
        case 'e':
          Trace.Error("Set - Command: " + message);
          return std::nullopt;
        default:
          Trace.Write("Unhandled Command: " + message);
          return std::nullopt;
      }
    }
    case 'r':
      return link.telescope.Ra_Image();
    case 'd':
      return link.telescope.Dec_Image();
    case 'i':
      return Is_Slewing() ? "true" : "false";
    case 'l':
      if (message.size() >= 2 && message[1] == 'a') {
        Trace.Write("Latitude");
        return Angle::Unsigned_Degrees_Image_Of(Parameter::Latitude());
      }
      if (message.size() >= 2 && message[1] == 'o') {
        Trace.Write("Longitude");
        return Angle::Unsigned_Degrees_Image_Of(Parameter::Longitude());
      }
      // An "l" with another second character, or none, joins the unknown commands below.
      break;
    default:
      break;
  }
  Trace.Write("Unhandled Command: " + message);
  return std::nullopt;
}

// ---- the link ------------------------------------------------------------------------

void Start() {
  Link& link = The_Link();
  std::lock_guard guard(link.lock);
  // Stop leaves the thread not joinable, so the link can be started again after Close.
  if (link.thread.joinable()) return;
  link.is_active = true;
  link.thread = std::thread([&link] { link.Serve(); });
}

// Empty handlers are allowed: Handle then treats a slew or synch as not handed on. A change takes
// effect from the next request that copies a handler.
void Define_Handlers(Handler goto_handler, Handler synch_handler) {
  std::lock_guard guard(The_Link().lock);
  The_Link().goto_location = std::move(goto_handler);
  The_Link().synch_location = std::move(synch_handler);
}

void Define_Input(Input_Handler the_handler) {
  std::lock_guard guard(The_Link().lock);
  The_Link().input = std::move(the_handler);
}

void Set(const Space::Direction& the_location) {
  The_Link().telescope.Set_Direction(the_location);
  // A position also counts as a report, so regular positions keep a raised slewing flag alive.
  // This holds for an unknown direction too.
  Note_Report();
}

void Set(bool is_approaching) {
  The_Link().is_slewing = is_approaching;
  Note_Report();
}

void Close() { The_Link().Stop(); }

void Reset_For_Tests() {
  Link& link = The_Link();
  // The thread is ended first, so that no message is handled while the state is taken back.
  link.Stop();
  Define_Handlers(nullptr, nullptr);
  Define_Input(nullptr);
  link.telescope.Set_Direction(Space::Unknown_Direction);
  link.is_slewing = false;
  link.reported_at = 0;
}

}  // namespace Os::Ascom
