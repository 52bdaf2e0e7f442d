// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_action_handler.h"

#include <array>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "foundation/exceptions.h"
#include "foundation/log.h"

namespace Control {

// Implements a mailbox in which callers leave requests and a single consumer takes them one at a
// time. Everything lies in one state record under one mutex: the Put functions set flags there,
// Get waits for a flag and Take clears it in a fixed order of urgency. A goto also has a ticket:
// Put_Goto issues it, Complete_Goto files the answer under it, and Wait_For_Goto collects that
// answer or settles the matter itself at its time limit. Close is final, as later puts are dropped
// or refused.
std::string Image_Of(Command item) {
  // Indexed by the command's numeric value, so the texts must follow the enumerators' order. A
  // missing text would still compile and leave a null pointer at the end.
  static constexpr std::array<const char*, Command_Last + 1> images{"DEFINE_CATALOG",
                                                                    "DEFINE_TARGET",
                                                                    "STOP",
                                                                    "PARK",
                                                                    "ALIGN",
                                                                    "SYNCH",
                                                                    "GO_TO",
                                                                    "SET_ORIENTATION",
                                                                    "NEW_GOTO_DIRECTION",
                                                                    "NEW_SYNCH_DIRECTION",
                                                                    "UPDATE",
                                                                    "NEW_TELESCOPE_INFORMATION",
                                                                    "CLOSE"};
  const auto index = static_cast<std::size_t>(item);
  // A negative value becomes a huge index in the cast, so this one comparison covers both ends.
  if (index >= images.size()) throw Constraint_Error(Exceptions::Place_Of(__FILE__, __LINE__));
  return images[index];
}

namespace Action_Handler {

namespace {

Log::Traces Trace{"Control"};

// Read and written under the_lock. Each kind of request has one slot, not a queue: three Updates
// put before a Get come out as one.
struct State {
  Space::Direction goto_direction{};
  Space::Direction synch_direction{};
  Command next_command = Command::Define_Catalog;
  bool has_new_telescope_data = false;
  bool has_new_goto_direction = false;
  bool has_new_synch_direction = false;
  bool define_catalog_pending = false;
  bool define_target_pending = false;
  bool update_pending = false;
  bool command_is_pending = false;
  bool termination_is_enabled = false;

  // The order in which the goto and the synch direction came, and the gotos' answers.
  std::uint64_t arrivals = 0;
  // Both stamps come from the one counter, so they can be compared. A replacing goto is stamped
  // anew: goto 1, synch 2, goto 3 lets the synch go first.
  std::uint64_t goto_arrival = 0;
  std::uint64_t synch_arrival = 0;
  Goto_Ticket last_ticket = 0;
  Goto_Ticket goto_ticket = 0;                     // of the goto direction waiting
  std::map<Goto_Ticket, bool> answers;             // not yet collected by their links
  std::map<Goto_Ticket, Telescope::Claim> claims;  // of the gotos whose links wait
  // Answered by their links' limit before they were handled: what the link answered.
  std::map<Goto_Ticket, bool> abandoned;
  // The manager refused a goto its link had answered as carried out (logged outside the lock).
  bool late_refusal = false;
  bool gotos_are_refused = false;

  // Close, once put, stays the plain command: nothing replaces it.
  bool Is_Closing() const { return next_command == Command::Close; }
  // Close counts here only through command_is_pending, so once taken it does not by itself wake
  // Get again.
  bool Has_Request() const {
    return has_new_synch_direction || has_new_goto_direction || command_is_pending || define_catalog_pending ||
           update_pending || define_target_pending || has_new_telescope_data;
  }
};

std::mutex the_lock;
std::condition_variable the_change;
State the_state;

// The answer to a goto, kept until its link collects it, unless the link has stopped
// waiting for it.
void Answer(State& s, Goto_Ticket the_ticket, bool is_carried_out) {
  const auto abandoned = s.abandoned.find(the_ticket);
  if (abandoned == s.abandoned.end()) {
    s.answers[the_ticket] = is_carried_out;
    return;
  }
  s.late_refusal = s.late_refusal || (abandoned->second && !is_carried_out);
  s.abandoned.erase(abandoned);
}

// Needs the lock held and Has_Request true, because the last return assumes a plain command
// without testing for it. Flags not chosen stay set for the next call. A plain command such as
// Stop comes out after the other kinds.
Request Take(State& s) {
  // Close overtakes whatever else is pending. Those flags stay set, so a further Get may return
  // Close again.
  if (s.Is_Closing()) {
    s.command_is_pending = false;
    return {Command::Close, {}};
  }
  if (s.define_catalog_pending) {
    s.define_catalog_pending = false;
    return {Command::Define_Catalog, {}};
  }
  if (s.update_pending) {
    s.update_pending = false;
    return {Command::Update, {}};
  }
  if (s.define_target_pending) {
    s.define_target_pending = false;
    return {Command::Define_Target, {}};
  }
  const bool synch_came_first =
      s.has_new_synch_direction && (!s.has_new_goto_direction || s.synch_arrival < s.goto_arrival);
  if (s.has_new_goto_direction && !synch_came_first) {
    s.has_new_goto_direction = false;
    // The claim stays in the map for the waiting link to erase. A link that has already left has
    // erased it, and the request then carries null.
    const auto claim = s.claims.find(s.goto_ticket);
    return {Command::New_Goto_Direction, s.goto_direction, s.goto_ticket,
            claim == s.claims.end() ? nullptr : claim->second};
  }
  if (s.has_new_synch_direction) {
    s.has_new_synch_direction = false;
    return {Command::New_Synch_Direction, s.synch_direction};
  }
  if (s.has_new_telescope_data) {
    s.has_new_telescope_data = false;
    return {Command::New_Telescope_Information, {}};
  }
  s.command_is_pending = false;
  return {s.next_command, {}};
}

}  // namespace

void Put(Command the_action) {
  {
    std::lock_guard guard(the_lock);
    // Without this, a later Stop would overwrite next_command and the Close would be lost.
    if (the_state.Is_Closing()) return;
    switch (the_action) {
      case Command::Define_Catalog:
        the_state.define_catalog_pending = true;
        break;
      case Command::Define_Target:
        the_state.define_target_pending = true;
        break;
      case Command::Update:
        the_state.update_pending = true;
        break;
      case Command::Stop:
      case Command::Park:
      case Command::Align:
      case Command::Synch:
      case Command::Go_To:
      case Command::Set_Orientation:
      case Command::Close:
        // Plain commands share one slot: Go_To followed by Stop before the next Get yields only
        // Stop.
        the_state.next_command = the_action;
        the_state.command_is_pending = true;
        break;
      case Command::New_Goto_Direction:
      case Command::New_Synch_Direction:
      case Command::New_Telescope_Information:
        throw Constraint_Error("not a window action: " + Image_Of(the_action));
    }
  }
  // The consumer, waiting links and Wait_For_Termination share this condition variable, so waking
  // just one thread could pick the wrong one.
  the_change.notify_all();
}

Goto_Ticket Put_Goto(const Space::Direction& the_direction) {
  Goto_Ticket ticket = 0;
  {
    std::lock_guard guard(the_lock);
    State& s = the_state;
    // Counted up before use, so 0 is never issued. A refused goto gets a ticket too, and its link
    // finds the answer false at once.
    ticket = ++s.last_ticket;
    s.goto_direction = the_direction;
    if (s.Is_Closing() || s.gotos_are_refused) {
      s.answers[ticket] = false;
    } else {
      // Must run before goto_ticket is overwritten: if ticket 4 still waits when 5 arrives, 4 is
      // answered false and its link wakes.
      if (s.has_new_goto_direction) Answer(s, s.goto_ticket, false);  // replaced before it was taken
      s.has_new_goto_direction = true;
      s.goto_ticket = ticket;
      s.goto_arrival = ++s.arrivals;
      s.claims[ticket] = std::make_shared<Telescope::Follow_Claim>();
    }
  }
  the_change.notify_all();
  return ticket;
}

void Put_Synch(const Space::Direction& the_direction) {
  {
    std::lock_guard guard(the_lock);
    the_state.synch_direction = the_direction;
    if (!the_state.Is_Closing()) {
      the_state.has_new_synch_direction = true;
      the_state.synch_arrival = ++the_state.arrivals;
    }
  }
  the_change.notify_all();
}

void Complete_Goto(Goto_Ticket the_ticket, bool is_carried_out) {
  bool is_late_refusal = false;
  {
    std::lock_guard guard(the_lock);
    // Ignores tickets that were never issued, which would otherwise leave answers nobody collects.
    if (the_ticket == 0 || the_ticket > the_state.last_ticket) return;
    Answer(the_state, the_ticket, is_carried_out);
    // Reads and clears the flag in one step under the lock, so each late refusal is logged once.
    is_late_refusal = std::exchange(the_state.late_refusal, false);
  }
  if (is_late_refusal) {
    Trace.Error("goto refused after it was answered as carried out");
  }
  the_change.notify_all();
}

bool Wait_For_Goto(Goto_Ticket the_ticket, std::chrono::steady_clock::duration limit) {
  std::unique_lock guard(the_lock);
  State& s = the_state;
  const auto is_over = [&] { return s.answers.contains(the_ticket) || s.Is_Closing() || s.gotos_are_refused; };
  // Adding the maximum duration to the current time would overflow, so an unlimited wait takes its
  // own path.
  if (limit == std::chrono::steady_clock::duration::max()) {
    the_change.wait(guard, is_over);
  } else {
    the_change.wait_for(guard, limit, is_over);
  }
  // Erased whether or not an answer came. The local copy keeps the claim alive for Withdraw below.
  const auto claim = s.claims.find(the_ticket);
  Telescope::Claim the_claim;
  if (claim != s.claims.end()) {
    the_claim = claim->second;
    s.claims.erase(claim);
  }
  // Tested again under the same lock, so an answer that arrives just at the limit is still
  // collected.
  if (!is_over()) {
    // Decided now: a goto the manager has not taken yet is taken back; one it has taken is
    // carried out only when its follow has been planned already.
    const bool is_waiting = s.has_new_goto_direction && s.goto_ticket == the_ticket;
    if (is_waiting) {
      s.has_new_goto_direction = false;
    }
    // A false from Withdraw means the follow was planned first, so the goto counts as carried out.
    const bool is_carried_out = !is_waiting && the_claim && !the_claim->Withdraw();
    // Lets Answer drop the manager's later answer instead of storing it. If true was recorded and
    // the manager then reports false, that becomes a late refusal.
    s.abandoned[the_ticket] = is_carried_out;
    guard.unlock();
    if (!is_carried_out) {
      Trace.Error(is_waiting ? "goto withdrawn - not taken in time" : "goto withdrawn - not planned in time");
    }
    return is_carried_out;
  }
  const auto answer = s.answers.find(the_ticket);
  // The wait ended through Close or Refuse_Gotos with no answer filed. An answer that is there
  // takes precedence over both.
  if (answer == s.answers.end()) return false;
  const bool result = answer->second;
  s.answers.erase(answer);
  return result;
}

// Lasting: waiting links without an answer return false, and later gotos are refused in Put_Goto.
// Other requests are unaffected.
void Refuse_Gotos() {
  {
    std::lock_guard guard(the_lock);
    the_state.gotos_are_refused = true;
  }
  the_change.notify_all();
}

void Signal_New_Telescope_Data() {
  {
    std::lock_guard guard(the_lock);
    if (!the_state.Is_Closing()) the_state.has_new_telescope_data = true;
  }
  the_change.notify_all();
}

// Requests are checked before the clock, so a pending one is returned even when the time has
// passed. The loop also absorbs wake-ups meant for other waiters.
std::optional<Request> Get(Os::Clock::Time_Point until) {
  std::unique_lock guard(the_lock);
  while (!the_state.Has_Request()) {
    if (Os::Clock::Now() >= until) return std::nullopt;
    Os::Clock::Wait_Until(the_change, guard, until);
  }
  return Take(the_state);
}

void Enable_Termination() {
  {
    std::lock_guard guard(the_lock);
    the_state.termination_is_enabled = true;
  }
  the_change.notify_all();
}

// The flag stays set, so a call made after Enable_Termination returns at once.
void Wait_For_Termination() {
  std::unique_lock guard(the_lock);
  the_change.wait(guard, [] { return the_state.termination_is_enabled; });
}

// Ticket and arrival numbers restart as well, and nobody is notified, so no thread should still be
// waiting here.
void Reset_For_Tests() {
  std::lock_guard guard(the_lock);
  the_state = State{};
}

}  // namespace Action_Handler

}  // namespace Control
