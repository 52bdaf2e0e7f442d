// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What the main window makes of a telescope report, without a window: the texts and
// enabling of the Goto/Park and Stop/Synch buttons by state and target, the Display page's
// texts, the Setup page's alignment results, and the "Visible in" text of a coming pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "astronomy/time.h"
#include "mount/telescope.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"
#include "ui/user.h"

namespace User::Report {

// What a change of state or target does to the two main buttons. An empty optional leaves
// the text or enabling as it was.
struct Main_Buttons {
  std::optional<std::string> Goto_Park_Text;
  std::optional<std::string> Stop_Synch_Text;
  std::optional<bool> Goto_Park_Enabled;
  std::optional<bool> Stop_Synch_Enabled;
  bool Synchronizing_Is_Enabled = false;  // the Stop/Synch button means Synch
  // The alignment buttons: the rule of the tracking state, or their reset (with the
  // telescope stopped or not).
  enum class Alignment_Rule : std::uint8_t { Reset, Reset_Stopped, Tracking } Alignment = Alignment_Rule::Reset;
};

// The buttons for a state and the target the box shows (Park_Position or Target_Object;
// No_Target while it shows none: then neither Goto nor a synch on the target is offered,
// Stop is).
Main_Buttons Main_Buttons_For(Telescope::State status, Target_Selection selection, bool synch_on_targets);

// What the Goto/Park button does when pressed, as its text says: Park or Go_To; none while
// no target is chosen. Up to Ready the mount's position is not established and no goto is
// carried out: the target falls back to the park position, whatever was chosen, so the
// button parks.
std::optional<Action> Goto_Park_Action_For(Telescope::State status, Target_Selection selection);

// In Ready the mount's position is not established, and the manager makes the park
// position the target at every report, whatever was chosen: an object the user chooses
// falls back to it at once, so that the target box and both buttons show, and do, what
// the manager will do (a synch is the park position's).
bool Object_Falls_Back_To_Park(Telescope::State status);

// Why the mount stopped by itself, shown on the status line behind the state in capitals
// ("STOPPED - link lost"); empty when it did not. Short enough for the narrow window with
// the longest state ("DISCONNECTED"); the log tells more.
std::string Stop_Cause_Of(const Telescope::Data& information);

// What answers at the port of a lost controller instead of it, shown behind DISCONNECTED in
// place of the loss: "no controller answers at the port" (nothing answered the polls), "a
// device answers at the port, but not as the controller"; empty when nothing is known.
std::string Port_Note_Of(const Telescope::Data& information);

// The facts of the mount drive the Display page shows beside the report.
struct Drive_Facts {
  std::optional<Motor::Celsius> Board_Temperature;  // none when unknown
  Device::Time_Synch_State Synch_State = Device::Time_Synch_State::Idle;
};

// The Display page's texts in page order: Target RA, Target DEC, Actual RA, Actual DEC,
// Azimuth, Altitude, Az Adjustment, Alt Adjustment, Az Offset, Alt Offset, Motor 1, Motor 2,
// Flipped Over, Board Temp., Synch State, LMST, Local Time, Time Offset.
std::array<std::string, 18> Display_Texts_Of(const Telescope::Data& information, const Drive_Facts& facts);

// The Setup page's results in page order: Aligned Stars (with the operation Align_Local
// only), Pole Az Offset, Pole Alt Offset, Ra Rotation, Dec Rotation, System Error.
std::array<std::string, 6> Results_Of(const Telescope::Data& information, Operation the_operation,
                                      int number_of_aligned_stars);

// "Visible in 2 minutes 5 seconds"; "" for less than half a second. A span beyond 2**31 - 1
// seconds or negative is a Constraint_Error.
std::string Visible_In_Image_Of(Time::Ut visible_in);

// The altitude band of the global alignment by the maximum magnitude (thousandths).
double Next_Width_Of(std::int32_t max_magnitude);

}  // namespace User::Report
