// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor_io_protocol.h"

#include <atomic>

#include "foundation/integer_image.h"
#include "foundation/log.h"
#include "mount/motor_io_protocol_serial.h"
#include "mount/motor_io_protocol_simulation.h"
#include "mount/motor_io_protocol_udp.h"

namespace Motor::Io::Protocol {

namespace {

// Each operation hands Forward one callable per link, and only the one that matches the stored
// connection kind runs. Do_Connect stores that kind, and the operations after it go to the link it
// names. Positions, threads and the controller's state are kept by the links, so the order of
// calls is theirs too: connect, open, use, close.
Log::Traces Trace{"Protocol"};

std::atomic<Parameter::Connection_Kind> the_connection_kind{Parameter::Connection_Kind::Is_Serial};

// Runs the operation of the link the connection chose.
template <typename Serial_Operation, typename Simulated_Operation, typename Udp_Operation>
decltype(auto) Forward(Serial_Operation&& serial, Simulated_Operation&& simulated, Udp_Operation&& udp) {
  // The kind is read once per operation. Since the return type is deduced, the three callables
  // must return exactly the same type, fixed answers included.
  switch (the_connection_kind.load()) {
    case Parameter::Connection_Kind::Is_Serial:
      return serial();
    case Parameter::Connection_Kind::Is_Simulated:
      return simulated();
    case Parameter::Connection_Kind::Is_Udp:
      break;
  }
  return udp();
}

}  // namespace

void Do_Connect(const Parameter::Connection& the_connection) {
  // The kind is stored first because Forward reads it, and it stays stored when connecting raises
  // an error. Close a running link before choosing another kind: afterwards Do_Close_Communication
  // reaches only the new one.
  the_connection_kind = the_connection.Kind;
  Forward([&] { Serial::Connect_Device(the_connection.Port); }, [] {}, [&] { Udp::Connect_Device(the_connection); });
}

void Do_Connect(Parameter::Connection_Kind the_kind) {
  Parameter::Connection connection;
  connection.Kind = the_kind;
  Do_Connect(connection);
}

void Do_Connect() { Do_Connect(Parameter::Telescope_Connection()); }

Parameter::Connection_Kind Connection_Kind() { return the_connection_kind.load(); }

Motor::Hardware_Version Connected_Device_Version() {
  return Forward([] { return Motor::Hardware_Version::Unknown; }, [] { return Motor::Hardware_Version::Unknown; },
                 [] { return Udp::Stepper_Version(); });
}

// The serial link throws Not_Started here unless a connection has opened its channel.
void Do_Open_Communication() { Forward(Serial::Start, Simulation::Start, Udp::Start); }

void Initialize(Natural c0_1, Natural c0_2) {
  // The serial link must be open by now, since opening clears its initialized mark. The mark is
  // set as the second count goes out, and a later Startup report then reads as Initialized.
  Forward([&] { Serial::Set_Initial_Count(c0_1, c0_2); }, [&] { Simulation::Set_Initial_Count(c0_1, c0_2); },
          [&] { Udp::Set_Initial_Count(c0_1, c0_2); });
}

void Do_Set_Autoguiding_Rate(Device::Autoguiding_Rate the_rate) {
  // Only the UDP controller takes a guiding rate.
  Forward([] {}, [] {}, [&] { Udp::Set_Autoguiding_Rate(the_rate); });
}

Device::State Actual_Device_State() {
  // The serial link keeps only the latest state: of two reports between calls, the first is lost
  // to the caller.
  return Forward(Serial::Actual_Stepper_State, Simulation::Actual_Stepper_State, Udp::Actual_Stepper_State);
}

Device::Time_Synch_State Actual_Device_Synch_State() {
  return Forward([] { return Device::Time_Synch_State::Idle; }, [] { return Device::Time_Synch_State::Idle; },
                 Udp::Time_Synch_State);
}

void Define_Positions(const Step_Positions& the_positions) {
  Forward([&] { Serial::Set_Step_Positions(the_positions); }, [&] { Simulation::Set_Step_Positions(the_positions); },
          [&] { Udp::Set_Step_Positions(the_positions); });
}

void Update_Positions(const Step_Positions& offsets) {
  // New offsets replace the old ones: on the serial link, position 1000 with offset 30 and a new
  // offset of 50 becomes 1020.
  Forward([&] { Serial::Update_Step_Positions(offsets); }, [&] { Simulation::Update_Step_Positions(offsets); },
          [&] { Udp::Update_Step_Positions(offsets); });
}

bool Position_Known() {
  // On the serial link a disconnection or a restart makes this false until both axes have reported
  // again.
  return Forward(Serial::Step_Position_Known, Simulation::Step_Position_Known, Udp::Step_Position_Known);
}

Step_Information Stepper_Data() {
  return Forward(Serial::Actual_Step_Data, Simulation::Actual_Step_Data, Udp::Actual_Step_Data);
}

bool Last_Loss_Is_Garbled() {
  return Forward(
      Serial::Last_Loss_Is_Garbled, [] { return false; }, [] { return false; });
}

bool Holds_The_Controller() {
  return Forward(
      Serial::Holds_The_Controller, [] { return true; }, [] { return true; });
}

Device::Port_Finding At_The_Port() {
  const auto nothing = [] { return Device::Port_Finding::Nothing_Known; };
  return Forward(Serial::At_The_Port, nothing, nothing);
}

Motor::Celsius Hardware_Board_Temperature() {
  return Forward([] { return Motor::Unknown_Board_Temperature; }, [] { return Motor::Unknown_Board_Temperature; },
                 Udp::Actual_Temperature);
}

Time::Ut Do_Synchronize_Time() {
  return Forward(Serial::Synchronize_Start_Time, Simulation::Synchronize_Start_Time, Udp::Synchronize_Start_Time);
}

void Log_Action(const Action& a, Device::Drive the_motor) {
  Trace.Write("====================");
  Trace.Write("++ " + Device::Image_Of(the_motor));
  Trace.Write("--------------------");
  Trace.Write("++ K => " + Image_Of(a.K));
  Trace.Write("++ D => " + Image_Of(a.D));
  Trace.Write("++ C =>" + Integer_Image::Image_Of(a.C));
  Trace.Write("++ S =>" + Integer_Image::Image_Of(a.S));
  Trace.Write("++ N =>" + Integer_Image::Image_Of(a.N));
  Trace.Write("====================");
}

void Transfer(const Action_List& m1, const Action_List& m2) {
  // The trace lists all of m1, then m2, but the serial link alternates: with three and one actions
  // it sends m1[0], m2[0], m1[1], m1[2].
  if (Trace.Is_Enabled()) {
    for (const Action& a : m1) {
      Log_Action(a, Device::D1);
    }
    for (const Action& a : m2) {
      Log_Action(a, Device::D2);
    }
  }
  Forward([&] { Serial::Transfer_Actions(m1, m2); }, [&] { Simulation::Transfer_Actions(m1, m2); },
          [&] { Udp::Transfer_Actions(m1, m2); });
}

void Do_Adjust(Device::Drive the_drive, Step_Count steps_per_update) {
  Forward([&] { Serial::Adjust(the_drive, steps_per_update); },
          [&] { Simulation::Adjust(the_drive, steps_per_update); }, [&] { Udp::Adjust(the_drive, steps_per_update); });
}

// A serial stop leaves the link running.
void Do_Stop() { Forward(Serial::Stop_All, Simulation::Stop_All, Udp::Stop_All); }

// The serial link joins its threads and drops its channel, so connect again before reopening.
void Do_Close_Communication() { Forward(Serial::Finish, Simulation::Finish, Udp::Finish); }

}  // namespace Motor::Io::Protocol
