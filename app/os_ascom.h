// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The ASCOM link: an ASCOM telescope driver in another process connects to the message
// pipe "ASCOM_STD_1.00" (comms/os_pipe.h) and sends short text commands, one per
// message; some get one text message back. One thread, "the_control", serves the pipe
// and opens it again after every connection, until Close; the pipe keeps its name all
// the while, so a driver that comes during a connection is refused and one that comes
// between two connections waits for the next.
//
//   message         action                                         reply
//   A...            abort the slew (Stop)                          -
//   R..<hours>      the target's right ascension, from the 4th     -
//                   character on ("12.5")
//   D...<degrees>   the target's declination, from the 5th         -
//                   character on ("-30.25")
//   Sl...           slew to the target                             -
//   Sy...           synchronise on the target                      -
//   r               the mount's right ascension in hours           " 12.500000" or
//                                                                  "Unknown Target"
//   d               the mount's declination in degrees             "-30.250000" or
//                                                                  "Unknown Target"
//   i               whether the mount is slewing                   "true" or "false"
//   la, lo          the site's latitude, longitude in degrees,     " 326.500000"
//                   0 up to 360
// Anything else is logged as an unhandled command and not answered. Numbers are read
// with an optional sign, a decimal point and an optional exponent, blanks around them
// allowed; they are written rounded to a multiple of 2**-20 of their unit, with six
// decimals and a blank or "-" in front.
//
// A slew goes ahead only when the target is above the local horizon and the mount can
// carry a goto out now (its state is beyond Ready). The driver expects no reply to a
// slew and learns from the slewing flag whether the mount goes: a slew the mount cannot
// carry out takes the flag down, while a slew that is not handed on at all (below the
// horizon, no target) leaves the flag of a slew under way as it is. The slewing flag
// follows the mount's reports; without a report for Slewing_Lifetime it reads false
// again.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "astronomy/space.h"
#include "foundation/exceptions.h"
#include "pointing/device.h"

namespace Os::Ascom {

inline constexpr const char* Pipe_Name = "ASCOM_STD_1.00";
inline constexpr std::size_t Message_Size = 256;
inline constexpr std::chrono::seconds Slewing_Lifetime{2};

QV_DECLARE_EXCEPTION(Not_Set, "Os.Ascom.Not_Set");

// Called with the target of "Sl" (goto) or "Sy" (synch) on the pipe thread; answers
// whether the request will be carried out.
using Handler = std::function<bool(const Space::Direction& the_direction)>;

// Receives the link's hand-box command (Stop on abort); the application hands it to the
// input queue as coming from the ASCOM link.
using Input_Handler = std::function<void(Device::Command the_command)>;

// A direction that may not be set yet, guarded for use by two threads.
class Position {
 public:
  // A known direction is stored; an unknown one leaves the position not set.
  void Set_Direction(const Space::Direction& the_direction);
  // The stored direction; Not_Set when there is none.
  Space::Direction Object() const;
  bool Is_Set() const;
  // The right ascension in hours and the declination in degrees as the pipe writes
  // them; "Unknown Target" when not set (or a declination beyond 90 degrees).
  std::string Ra_Image() const;
  std::string Dec_Image() const;

 private:
  mutable std::mutex lock_;
  bool is_set_ = false;
  Space::Direction the_object_;
};

// The commands of one pipe thread: the R and D values it keeps across connections, and
// the target of the current connection.
class Session {
 public:
  // A new connection forgets the target.
  void New_Connection();
  // Carries out one message; its reply, if any. A number that cannot be read, or an
  // "S" message of one character, raises (the connection then ends).
  std::optional<std::string> Handle(const std::string& message);

 private:
  std::optional<double> ra_hours_;
  std::optional<double> dec_degrees_;
  Position target_;
};

// Starts the pipe thread; returns at once.
void Start();

void Define_Handlers(Handler goto_handler, Handler synch_handler);
void Define_Input(Input_Handler the_handler);

// Where the mount points (manager thread, after every telescope update).
void Set(const Space::Direction& the_location);
// Whether the mount is approaching a target: the slewing flag.
void Set(bool is_approaching);

// Ends the pipe thread (a connection is closed) and returns when it has ended.
void Close();

// For tests: the thread ended, no handlers, the mount's position not set, not slewing.
void Reset_For_Tests();

// A number as the driver writes it; nothing when Text is no such number.
std::optional<double> Number_Of(std::string_view text);

}  // namespace Os::Ascom
