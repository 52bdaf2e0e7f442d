// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The stepper controller over a serial line (19200 baud, 1 s time-outs). The host sends
// short frames (a command with a 32-bit value, a stepper action) whose values go most
// significant byte first, with 0x1F and 0xF8 escaped and 0x1F ending the frame, and
// single command bytes; the controller sends one-byte events, some followed by data.
//
// Two threads serve the link: the control thread "the_control" polls the controller
// whenever the host has sent nothing for 0.2 s and keeps the last reported state and
// step data; the receiver thread "receiver" reads and decodes the controller's events.
// Writes to the port are serialised, so frames never interleave.
//
// A line that fails (an adapter unplugged) or stops speaking the protocol (a run of
// events it does not know) is let go as it was found, and its port opened again by its
// name every 2 s. Whatever the name points at then is only polled until it has answered
// the polls as a controller does; a restarted controller is then set up as at the start,
// a running one is taken when the actions handed to ours can have taken it to its positions
// (Motor::Io::Reach), and set up once it rests; anything else is let go. A device taken is the
// controller once it is set up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "astronomy/time.h"
#include "comms/serial_io.h"
#include "foundation/exceptions.h"
#include "foundation/unsigned.h"
#include "mount/motor_io.h"
#include "pointing/device.h"
#include "pointing/parameter.h"

namespace Motor::Io::Protocol::Serial {

// ---- frames from the host ---------------------------------------------------------------

enum class Command : std::uint8_t {
  Unused_Next_Action_1 = 0,
  Unused_Next_Action_2 = 1,
  Set_Initial_Count_1 = 2,
  Set_Initial_Count_2 = 3,
  Set_Position_1 = 4,
  Set_Position_2 = 5,
  Update_Position_1 = 6,
  Update_Position_2 = 7,
  Adjust_1 = 8,
  Adjust_2 = 9,
  Get_Data = 10,
  Unused_Get_Data = 11,
  Synchronize = 12,
};

inline constexpr Unsigned::Byte Terminator = 31;  // 0x1F; alone it is the stop command
inline constexpr Unsigned::Byte Escape = 248;     // 0xF8
inline constexpr Unsigned::Byte Correction = 24;

// A data byte, escaped when it is 0x1F or 0xF8.
void Append_Byte(Unsigned::Byte_String& the_frame, Unsigned::Byte the_byte);
// A 32-bit value, most significant byte first, each byte escaped.
void Append(Unsigned::Byte_String& the_frame, std::int32_t the_value);

// The command code, the escaped value, the terminator.
Unsigned::Byte_String Value_Frame_Of(Command the_command, std::int32_t the_value);
// The drive, K, D, S, C and N, escaped, then the terminator.
Unsigned::Byte_String Action_Frame_Of(Device::Drive the_drive, const Action& the_action);

// ---- events from the controller ---------------------------------------------------------

inline constexpr Unsigned::Byte Startup_Id = 0x49;
inline constexpr Unsigned::Byte Update_Id = 0x24;
inline constexpr Unsigned::Byte Positioning_Id = 0xDB;
inline constexpr Unsigned::Byte Positioned_Id = 0x92;
inline constexpr Unsigned::Byte Error_Id = 0x3F;
inline constexpr Unsigned::Byte New_Position_1 = 0x6D;
inline constexpr Unsigned::Byte New_Position_2 = 0xB6;

enum class Event_Kind : std::uint8_t { Startup, Update, Positioning, Positioned, Error, New_Position, Unknown };

struct Event {
  Event_Kind Kind = Event_Kind::Unknown;
  Unsigned::Byte Id = 0;
  Unsigned::Byte Error_Code = 0;     // Error
  Device::Drive Drive = Device::D1;  // New_Position
  Step_Position Position = 0;        // New_Position
  Step_Position Offset = 0;          // New_Position
  friend bool operator==(const Event&, const Event&) = default;
};

// How many data bytes follow the event's first byte: 8 for a position, 1 for an error.
std::size_t Data_Length_Of(Unsigned::Byte the_id);
// The event of a first byte and the data that followed it (Data_Length_Of bytes).
Event Event_Of(Unsigned::Byte the_id, const Unsigned::Byte* the_data);

// ---- the link ---------------------------------------------------------------------------

// Opens the parameter file's port (or the one given) and checks that a controller
// answers there; Error::Occurred naming the port otherwise.
void Connect_Device();
void Connect_Device(const std::optional<Serial_Io::Port>& the_port);

void Start();
// Waits until the controller has reported a new state.
Device::State Actual_Stepper_State();
bool Step_Position_Known();
Step_Information Actual_Step_Data();
// Whether the last disconnection came from an event the link does not know, not from a
// silent or lost line: the controller spoke, wrongly.
bool Last_Loss_Is_Garbled();
// Whether the device on the line is known to be the controller: the line is up, and a
// device found on the port opened again has been set up there and has reported since.
bool Holds_The_Controller();
// What the trials of the port opened again have found since the controller was last
// heard: the device let go last answered none of its polls, or answered, but not as the
// controller (Nothing_Known until one is let go, and again once the port opens on nothing).
Device::Port_Finding At_The_Port();
void Set_Initial_Count(Natural c0_1, Natural c0_2);
void Set_Step_Positions(const Step_Positions& the_positions);
void Update_Step_Positions(const Step_Positions& offsets);
// The controller did not report the start of its time line within Start_Time_Limit of the
// program clock, or the link was lost meanwhile.
QV_DECLARE_EXCEPTION(Time_Line_Not_Started, "Motor.Io.Protocol.Serial.Time_Line_Not_Started");
inline constexpr std::chrono::seconds Start_Time_Limit{2};

// Waits for the next half second and starts the controller's time line there; returns
// that moment once the controller has reported the start. The line is ordered: what the
// controller reported before it (the positions it took from a synch just before, say) has
// been read by then.
Time::Ut Synchronize_Start_Time();
void Transfer_Actions(const Action_List& m1, const Action_List& m2);
void Adjust(Device::Drive the_drive, Step_Count offset_per_action);
void Stop_All();
// Frees the port and ends both threads.
void Finish();

}  // namespace Motor::Io::Protocol::Serial
