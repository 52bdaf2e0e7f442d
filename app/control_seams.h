// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// For tests only: what the application control calls outside itself where a test
// cannot let the real thing run. The program uses the real units throughout; a test
// replaces single members and records the calls:
//
//   Control::Seams::Outside outside = Control::Seams::Program_Outside();
//   outside.Halt = [&] { halts += 1; };
//   Control::Seams::Use(outside);
//
// The telescope requests stand for the telescope thread and the mount drive behind it;
// the target list's display operations for the main window's list; Show_Error for the
// message box that ends a failed start-up. Only the control's own units and tests
// include this header.
#pragma once

#include <functional>
#include <string>

#include "astronomy/time.h"
#include "mount/telescope.h"
#include "pointing/name_types.h"
#include "sky/name.h"
#include "ui/user.h"

namespace Control::Seams {

struct Outside {
  // ---- the telescope (mount/telescope.h)
  std::function<void(Telescope::Information_Update_Handler)> Start;
  std::function<void()> Close;
  std::function<Telescope::Data()> Information;
  std::function<void(Telescope::Get_Space_Access, const Name::Id&)> Define_Space_Access;
  std::function<void(Telescope::Orientation)> Set;
  std::function<void()> Halt;
  std::function<bool()> Park;
  std::function<void()> Align;
  std::function<void()> Synch_On_Target;
  std::function<void()> Synch_Park_Position;
  std::function<bool(Time::Ut, Telescope::Claim)> Follow;
  std::function<void(const Name::Id&)> Position_To;

  // ---- the main window's target list (ui/user.h)
  std::function<void()> Clear_Targets;
  std::function<void()> Update_Targets;
  std::function<void(Name::Id_List_Access)> Define;

  // ---- the message box of a failed start-up (User::Show_Error)
  std::function<void(const std::string&)> Show_Error;
};

// The real units.
Outside Program_Outside();

// Replaces what the control calls; Program_Outside() restores the program's own. Only
// while no thread of the control runs.
void Use(const Outside& outside);

// What the control calls now.
const Outside& The_Outside();

}  // namespace Control::Seams
