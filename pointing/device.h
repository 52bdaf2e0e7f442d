// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The vocabulary shared by the mount drive, the controller links, the input queue, the
// user interface, the parameter reader and the alignment: controller states, hand-box
// commands, the clock synchronisation state, what answers at a lost controller's port,
// the two axes and the per-axis step counts.
// Declarations only; every enumeration is held in one byte with fixed numbers, which
// also travel inside the controller's datagrams.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/exceptions.h"

namespace Device {

// The state a stepper controller reports for itself.
enum class State : std::uint8_t {
  Disconnected = 0,
  Startup = 1,
  Initialized = 2,
  Stopped = 3,
  Synchronised = 4,
  Moving = 5,
  Fault = 6,
  Stopping = Moving,  // a second name for Moving
};
constexpr std::uint8_t State_Last = 6;

// The direction and rate commands of every input source.
enum class Command : std::uint8_t {
  No_Command = 0,
  Move_Left = 1,
  Move_Right = 2,
  Move_Up = 3,
  Move_Down = 4,
  Increase = 5,
  Decrease = 6,
  Enter = 7,
  Stop = 8,
  Set_Guiding_Rate = 9,
  Set_Centering_Rate = 10,
  Set_Finding_Rate = 11,
  Set_Slewing_Rate = 12,
};
constexpr std::uint8_t Command_Last = 12;

// How far the controller has come in synchronising its clock with universal time.
enum class Time_Synch_State : std::uint8_t {
  Idle = 0,
  Waiting = 1,
  Started = 2,
  Measuring = 3,
  Ready = 4,
  Synchronised = 5,
};
constexpr std::uint8_t Time_Synch_State_Last = 5;

// What a controller link found at the port of a lost controller, opened again, since the
// controller was last heard there: nothing known (no device let go yet, the port does not
// open, or the link has no port), a device that answered none of the polls of its trial,
// or a device that answered, but not as the controller.
enum class Port_Finding : std::uint8_t { Nothing_Known = 0, No_Answer = 1, Stranger = 2 };

// D1 is the first (hour-angle) axis, D2 the second (declination) axis; D3 is no axis.
enum class Extended_Drive : std::uint8_t { D1 = 0, D2 = 1, D3 = 2 };

// The two mount axes: the values D1 .. D2 of Extended_Drive.
using Drive = Extended_Drive;
constexpr Drive D1 = Extended_Drive::D1;
constexpr Drive D2 = Extended_Drive::D2;
constexpr std::array<Drive, 2> Drives{D1, D2};

constexpr bool Is_Drive(Extended_Drive item) { return item == D1 || item == D2; }

// A table with one element per mount axis, indexed by Drive; D3 is a range error.
template <typename Element>
struct Per_Drive {
  std::array<Element, 2> items{};

  Element& operator[](Drive item) { return items[Index_Of(item)]; }
  const Element& operator[](Drive item) const { return items[Index_Of(item)]; }
  friend bool operator==(const Per_Drive&, const Per_Drive&) = default;

 private:
  static std::size_t Index_Of(Drive item) {
    if (!Is_Drive(item)) {
      throw Constraint_Error("Device.Drive out of range");
    }
    return static_cast<std::size_t>(item);
  }
};

// Motor steps for one full revolution of an axis: 1 .. 2**28 - 1 (the width of the
// 28-bit fields of the UDP link).
using Step_Number = std::int32_t;
constexpr Step_Number Step_Number_First = 1;
constexpr Step_Number Step_Number_Last = (1 << 28) - 1;
constexpr bool Is_Step_Number(std::int64_t value) { return value >= Step_Number_First && value <= Step_Number_Last; }

using Steps_Per_Revolution = Per_Drive<Step_Number>;

// The guiding rate in percent, 0 .. 100.
using Autoguiding_Rate = std::int32_t;
constexpr Autoguiding_Rate Autoguiding_Rate_First = 0;
constexpr Autoguiding_Rate Autoguiding_Rate_Last = 100;

// Images: the upper-case names shown in log lines ("MOVE_LEFT", "D1").
std::string Image_Of(State item);
std::string Image_Of(Command item);
std::string Image_Of(Time_Synch_State item);
std::string Image_Of(Extended_Drive item);

// Decoding a byte received from a controller: no value for a byte outside the type.
std::optional<State> State_Of(std::uint8_t code);
std::optional<Command> Command_Of(std::uint8_t code);
std::optional<Time_Synch_State> Time_Synch_State_Of(std::uint8_t code);

}  // namespace Device
