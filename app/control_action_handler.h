// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Control::Action_Handler: the manager's mailbox. The window's actions, the goto and
// synch directions of the planetarium, LX200 and ASCOM links and the telescope thread's
// signal that its information changed all arrive here, from any thread, and wait as one
// flag per kind until the manager takes them:
//
//   window action Stop, then Park     -> the manager gets Park only (one plain command)
//   Define_Catalog and Update pending  -> Define_Catalog first
//
// Get hands out the pending kinds in a fixed priority order: Close, Define_Catalog,
// Update, Define_Target, New_Goto_Direction, New_Synch_Direction,
// New_Telescope_Information, and last the plain command. A goto and a synch direction
// each keep their own slot, so a goto and a synch that arrive together keep their own
// coordinates; of the two, the one that came first is handed out first.
//
// Every goto direction gets a ticket, with which its link waits until the manager has
// told whether the goto is carried out, and a claim on the follow it asks for. A goto
// replaced by a newer one before the manager took it is not carried out; neither is any
// goto once the manager closes, nor one whose link has stopped waiting before the manager
// took it or before its follow was first planned (its claim withdrawn).
//
// Once Close has been put, later requests leave the flags as they are (their directions
// are still kept) and Get hands out Close again while any flag is set. Every operation
// is short and calls nothing outside while it holds the lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "astronomy/space.h"
#include "foundation/os_clock.h"
#include "mount/telescope.h"

namespace Control {

// What the mailbox hands to the manager.
enum class Command : std::uint8_t {
  Define_Catalog = 0,
  Define_Target = 1,
  Stop = 2,
  Park = 3,
  Align = 4,
  Synch = 5,
  Go_To = 6,
  Set_Orientation = 7,
  New_Goto_Direction = 8,
  New_Synch_Direction = 9,
  Update = 10,
  New_Telescope_Information = 11,
  Close = 12,
};
inline constexpr std::uint8_t Command_Last = 12;

// Upper-case image for the log: "NEW_GOTO_DIRECTION".
std::string Image_Of(Command item);

namespace Action_Handler {

// Numbers the goto directions put, from 1.
using Goto_Ticket = std::uint64_t;

// One request handed out: its kind and, for a goto or synch, the direction received
// (and for a goto its ticket and the claim on its follow).
struct Request {
  Command The_Command = Command::Close;
  Space::Direction Direction{};
  Goto_Ticket Ticket = 0;
  Telescope::Claim Claim = nullptr;
  // The same request: the claim goes with the ticket.
  friend bool operator==(const Request& left, const Request& right) {
    return left.The_Command == right.The_Command && left.Direction == right.Direction && left.Ticket == right.Ticket;
  }
};

// A window action: Define_Catalog, Define_Target and Update set their own flags;
// Stop, Park, Align, Synch, Go_To, Set_Orientation and Close become the one plain
// command (a newer one replaces one not yet taken). Constraint_Error for the kinds that
// are not window actions.
void Put(Command the_action);

// A goto or a synch direction from a link.
Goto_Ticket Put_Goto(const Space::Direction& the_direction);
void Put_Synch(const Space::Direction& the_direction);

// The manager has handled the goto of the ticket: whether it is carried out.
void Complete_Goto(Goto_Ticket the_ticket, bool is_carried_out);
// Waits until the goto of the ticket has been handled, replaced or refused by a closing
// manager; whether it is carried out. Not handled within Limit (real time: a client's
// patience, whatever the program clock does), it is decided there and then: not yet taken
// by the manager, it is withdrawn and refused; taken, its claim is withdrawn (refused) unless
// its follow has been planned already (carried out). The manager's later answer is dropped,
// and logged when it refuses a goto answered as carried out.
bool Wait_For_Goto(Goto_Ticket the_ticket,
                   std::chrono::steady_clock::duration limit = std::chrono::steady_clock::duration::max());
// The manager ends: gotos waiting, and gotos to come, are not carried out.
void Refuse_Gotos();

// The telescope thread's signal that its information record changed.
void Signal_New_Telescope_Data();

// Waits until a request is pending and hands out the first by priority, clearing its
// flag; nothing when the clock (Os::Clock) reaches Until first.
std::optional<Request> Get(Os::Clock::Time_Point until);

// The manager has shut everything down; releases Wait_For_Termination.
void Enable_Termination();
void Wait_For_Termination();

// For tests: every flag cleared, no direction, termination not enabled.
void Reset_For_Tests();

}  // namespace Action_Handler

}  // namespace Control
