// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/device.h"

#include "foundation/enumeration_images.h"

namespace Device {

namespace {

// Translates the device enumerations into names for log lines and received bytes into enumeration
// values. The tables hold the names in the order of the enumerators' numbers, so a new enumerator
// needs its name at the same place and a new matching _Last constant in the header.
constexpr const char* State_Images[] = {"DISCONNECTED", "STARTUP", "INITIALIZED", "STOPPED",
                                        "SYNCHRONISED", "MOVING",  "FAULT"};
constexpr const char* Command_Images[] = {
    "NO_COMMAND",         "MOVE_LEFT",        "MOVE_RIGHT",      "MOVE_UP", "MOVE_DOWN",
    "INCREASE",           "DECREASE",         "ENTER",           "STOP",    "SET_GUIDING_RATE",
    "SET_CENTERING_RATE", "SET_FINDING_RATE", "SET_SLEWING_RATE"};
constexpr const char* Time_Synch_Images[] = {"IDLE", "WAITING", "STARTED", "MEASURING", "READY", "SYNCHRONISED"};
constexpr const char* Drive_Images[] = {"D1", "D2", "D3"};

}  // namespace

// State::Stopping shares its number with Moving and therefore shows as "MOVING".
std::string Image_Of(State item) { return Enumeration_Images::Entry_Of(State_Images, item); }
std::string Image_Of(Command item) { return Enumeration_Images::Entry_Of(Command_Images, item); }
std::string Image_Of(Time_Synch_State item) { return Enumeration_Images::Entry_Of(Time_Synch_Images, item); }
std::string Image_Of(Extended_Drive item) { return Enumeration_Images::Entry_Of(Drive_Images, item); }

std::optional<State> State_Of(std::uint8_t code) {
  // The code is unsigned and the states are numbered from 0 without gaps, so one comparison is
  // enough: 6 gives Fault, 7 gives no value.
  if (code > State_Last) return std::nullopt;
  return static_cast<State>(code);
}

std::optional<Command> Command_Of(std::uint8_t code) {
  if (code > Command_Last) return std::nullopt;
  return static_cast<Command>(code);
}

std::optional<Time_Synch_State> Time_Synch_State_Of(std::uint8_t code) {
  if (code > Time_Synch_State_Last) return std::nullopt;
  return static_cast<Time_Synch_State>(code);
}

}  // namespace Device
