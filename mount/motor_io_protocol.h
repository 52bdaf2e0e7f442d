// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The controller link dispatch: one set of controller operations for the stepper layer,
// forwarded to the link the parameter file chose (serial line, UDP or the built-in
// simulation), with fixed answers where a link lacks an operation. It also traces the
// step actions that go to the controller.
#pragma once

#include "astronomy/time.h"
#include "mount/motor_io.h"
#include "pointing/device.h"
#include "pointing/motor_types.h"
#include "pointing/parameter.h"

namespace Motor::Io::Protocol {

// Stores the kind of the parameter file's controller connection and connects to and
// identifies a real controller; the simulation has nothing to connect.
void Do_Connect();
// The same for a given connection (tests), or for a kind without a port or controller
// address (start-up of a program without a parameter file, tests).
void Do_Connect(const Parameter::Connection& the_connection);
void Do_Connect(Parameter::Connection_Kind the_kind);
Parameter::Connection_Kind Connection_Kind();

Motor::Hardware_Version Connected_Device_Version();
void Do_Open_Communication();
void Initialize(Natural c0_1, Natural c0_2);
void Do_Set_Autoguiding_Rate(Device::Autoguiding_Rate the_rate);
// Waits for the link's next controller report.
Device::State Actual_Device_State();
Device::Time_Synch_State Actual_Device_Synch_State();
void Define_Positions(const Step_Positions& the_positions);
void Update_Positions(const Step_Positions& offsets);
bool Position_Known();
Step_Information Stepper_Data();
// Whether the link's last disconnection came from a report it does not know (only the
// serial link has such reports), not from a silent or lost line.
bool Last_Loss_Is_Garbled();
// Whether the device the link speaks to is known to be the controller (a serial port opened
// again holds it once it is set up there; the other links always do).
bool Holds_The_Controller();
// What has answered at the serial port opened again since the controller was last heard:
// nothing, or not the controller (Nothing_Known for the other links).
Device::Port_Finding At_The_Port();
Motor::Celsius Hardware_Board_Temperature();
// Blocks until the controller's clock is synchronised; returns the start of the first
// time-controlled slice.
Time::Ut Do_Synchronize_Time();
void Transfer(const Action_List& m1, const Action_List& m2);
void Do_Adjust(Device::Drive the_drive, Step_Count steps_per_update);
void Do_Stop();
void Do_Close_Communication();

// The nine trace lines of one action.
void Log_Action(const Action& a, Device::Drive the_motor);

}  // namespace Motor::Io::Protocol
