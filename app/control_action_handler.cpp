// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_action_handler.h"

#include <array>
#include <condition_variable>
#include <mutex>

#include "foundation/exceptions.h"

namespace Control {

std::string Image_Of(Command item) {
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
  if (index >= images.size()) throw Constraint_Error(Exceptions::Place_Of(__FILE__, __LINE__));
  return images[index];
}

namespace Action_Handler {

namespace {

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

  // Close, once put, stays the plain command: nothing replaces it.
  bool Is_Closing() const { return next_command == Command::Close; }
  bool Has_Request() const {
    return has_new_synch_direction || has_new_goto_direction || command_is_pending || define_catalog_pending ||
           update_pending || define_target_pending || has_new_telescope_data;
  }
};

std::mutex the_lock;
std::condition_variable the_change;
State the_state;

Request Take(State& s) {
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
  if (s.has_new_goto_direction) {
    s.has_new_goto_direction = false;
    return {Command::New_Goto_Direction, s.goto_direction};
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
        the_state.next_command = the_action;
        the_state.command_is_pending = true;
        break;
      case Command::New_Goto_Direction:
      case Command::New_Synch_Direction:
      case Command::New_Telescope_Information:
        throw Constraint_Error("not a window action: " + Image_Of(the_action));
    }
  }
  the_change.notify_all();
}

void Put_Goto(const Space::Direction& the_direction) {
  {
    std::lock_guard guard(the_lock);
    the_state.goto_direction = the_direction;
    if (!the_state.Is_Closing()) the_state.has_new_goto_direction = true;
  }
  the_change.notify_all();
}

void Put_Synch(const Space::Direction& the_direction) {
  {
    std::lock_guard guard(the_lock);
    the_state.synch_direction = the_direction;
    if (!the_state.Is_Closing()) the_state.has_new_synch_direction = true;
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

void Wait_For_Termination() {
  std::unique_lock guard(the_lock);
  the_change.wait(guard, [] { return the_state.termination_is_enabled; });
}

void Reset_For_Tests() {
  std::lock_guard guard(the_lock);
  the_state = State{};
}

}  // namespace Action_Handler

}  // namespace Control
