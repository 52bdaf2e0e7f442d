// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/device.h"

namespace Device {

namespace {

constexpr const char* State_Images[] = {"DISCONNECTED", "STARTUP", "INITIALIZED", "STOPPED",
                                        "SYNCHRONISED", "MOVING",  "FAULT"};
constexpr const char* Command_Images[] = {
    "NO_COMMAND",         "MOVE_LEFT",        "MOVE_RIGHT",      "MOVE_UP", "MOVE_DOWN",
    "INCREASE",           "DECREASE",         "ENTER",           "STOP",    "SET_GUIDING_RATE",
    "SET_CENTERING_RATE", "SET_FINDING_RATE", "SET_SLEWING_RATE"};
constexpr const char* Time_Synch_Images[] = {"IDLE", "WAITING", "STARTED", "MEASURING", "READY", "SYNCHRONISED"};
constexpr const char* Drive_Images[] = {"D1", "D2", "D3"};

template <std::size_t N>
std::string Image_From(const char* const (&table)[N], std::uint8_t position) {
  if (position >= N) {
    throw Constraint_Error("enumeration value out of range");
  }
  return table[position];
}

}  // namespace

std::string Image_Of(State item) { return Image_From(State_Images, static_cast<std::uint8_t>(item)); }
std::string Image_Of(Command item) { return Image_From(Command_Images, static_cast<std::uint8_t>(item)); }
std::string Image_Of(Time_Synch_State item) { return Image_From(Time_Synch_Images, static_cast<std::uint8_t>(item)); }
std::string Image_Of(Extended_Drive item) { return Image_From(Drive_Images, static_cast<std::uint8_t>(item)); }

std::optional<State> State_Of(std::uint8_t code) {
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
