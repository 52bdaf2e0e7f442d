// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mount/motor_io_protocol.h"

#include <atomic>

#include "foundation/error.h"
#include "foundation/integer_image.h"
#include "foundation/log.h"
#include "mount/motor_io_protocol_simulation.h"

namespace Motor::Io::Protocol {

namespace {

Log::Traces Trace{"Protocol"};

std::atomic<Parameter::Connection_Kind> the_connection_kind{Parameter::Connection_Kind::Is_Serial};

bool Is_Simulated() { return the_connection_kind.load() == Parameter::Connection_Kind::Is_Simulated; }

// The serial and UDP controller links are not part of this program yet: a connection of
// those kinds is refused when it is made, so no other operation reaches them.
[[noreturn]] void No_Link() {
  Error::Raise_With(the_connection_kind.load() == Parameter::Connection_Kind::Is_Udp
                        ? "The UDP controller link is not available"
                        : "The serial controller link is not available");
}

}  // namespace

void Do_Connect(Parameter::Connection_Kind the_kind) {
  the_connection_kind = the_kind;
  if (!Is_Simulated()) {
    No_Link();
  }
}

void Do_Connect() { Do_Connect(Parameter::Telescope_Connection().Kind); }

Parameter::Connection_Kind Connection_Kind() { return the_connection_kind.load(); }

Motor::Hardware_Version Connected_Device_Version() { return Motor::Hardware_Version::Unknown; }

void Do_Open_Communication() {
  if (!Is_Simulated()) {
    No_Link();
  }
  Simulation::Start();
}

void Initialize(Natural c0_1, Natural c0_2) {
  if (!Is_Simulated()) {
    No_Link();
  }
  Simulation::Set_Initial_Count(c0_1, c0_2);
}

void Do_Set_Autoguiding_Rate(Device::Autoguiding_Rate) {
  // Only the UDP controller takes a guiding rate.
}

Device::State Actual_Device_State() {
  if (!Is_Simulated()) {
    No_Link();
  }
  return Simulation::Actual_Stepper_State();
}

Device::Time_Synch_State Actual_Device_Synch_State() { return Device::Time_Synch_State::Idle; }

void Define_Positions(const Step_Positions& the_positions) {
  if (!Is_Simulated()) {
    No_Link();
  }
  Simulation::Set_Step_Positions(the_positions);
}

void Update_Positions(const Step_Positions& offsets) {
  if (!Is_Simulated()) {
    No_Link();
  }
  Simulation::Update_Step_Positions(offsets);
}

bool Position_Known() {
  if (!Is_Simulated()) {
    No_Link();
  }
  return Simulation::Step_Position_Known();
}

Step_Information Stepper_Data() {
  if (!Is_Simulated()) {
    No_Link();
  }
  return Simulation::Actual_Step_Data();
}

Motor::Celsius Hardware_Board_Temperature() { return Motor::Unknown_Board_Temperature; }

Time::Ut Do_Synchronize_Time() {
  if (!Is_Simulated()) {
    No_Link();
  }
  return Simulation::Synchronize_Start_Time();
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
  if (Trace.Is_Enabled()) {
    for (const Action& a : m1) {
      Log_Action(a, Device::D1);
    }
    for (const Action& a : m2) {
      Log_Action(a, Device::D2);
    }
  }
  if (!Is_Simulated()) {
    No_Link();
  }
  Simulation::Transfer_Actions(m1, m2);
}

void Do_Adjust(Device::Drive the_drive, Step_Count steps_per_update) {
  if (!Is_Simulated()) {
    No_Link();
  }
  Simulation::Adjust(the_drive, steps_per_update);
}

void Do_Stop() {
  if (!Is_Simulated()) {
    No_Link();
  }
  Simulation::Stop_All();
}

void Do_Close_Communication() {
  if (!Is_Simulated()) {
    No_Link();
  }
  Simulation::Finish();
}

}  // namespace Motor::Io::Protocol
