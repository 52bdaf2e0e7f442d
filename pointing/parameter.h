// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The parameter file <data folder>/Quorvale.ini, read once at start-up by Read and then
// answered through read-only accessors: the site, the telescope's name, the connection
// to the stepper controller, the drive constants, the park position, the meridian flip
// offset, the moving speeds and accelerations, the user-interface switches, the ports of
// the LX200 and planetarium servers, the address they listen on and the magnitude limit
// of satellites. A missing
// file is first written with defaults. Every problem in the file ends the start-up with
// one message for the user (Error::Occurred).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "astronomy/angle.h"
#include "comms/network.h"
#include "comms/network_udp.h"
#include "comms/serial_io.h"
#include "pointing/device.h"
#include "pointing/stellarium.h"

namespace Parameter {

// The controller's UDP port, and the local port of the program's UDP socket.
constexpr Network::Port_Number Datagram_Port = 44422;
inline constexpr Network::Udp::Duration Datagram_Timeout{0.1};

enum class Connection_Kind : std::uint8_t { Is_Serial = 0, Is_Simulated = 1, Is_Udp = 2 };

// The controller connection. Copies share the UDP socket (copying never opens one,
// destroying a copy never closes it).
struct Connection {
  Connection_Kind Kind = Connection_Kind::Is_Simulated;
  std::optional<Serial_Io::Port> Port;  // Is_Serial
  Network::Udp::Socket Socket{};        // Is_Udp
  Network::Socket_Address Address{};    // Is_Udp: the controller at Datagram_Port

  friend bool operator==(const Connection& left, const Connection& right) {
    if (left.Kind != right.Kind) return false;
    switch (left.Kind) {
      case Connection_Kind::Is_Serial:
        return left.Port == right.Port;
      case Connection_Kind::Is_Udp:
        return left.Socket == right.Socket && left.Address == right.Address;
      case Connection_Kind::Is_Simulated:
        break;
    }
    return true;
  }
};

// Which template a missing parameter file gets: the home site's or the standard one.
enum class Location : std::uint8_t { Home = 0, Unknown = 1 };

// The home site, its mount and its controller.
constexpr double Home_Latitude = 47.3686498;
constexpr double Home_Longitude = 8.5391825;
constexpr double Two_Meters = 1.796631131610802E-05;  // degrees of arc
inline constexpr const char* Home_Telescope_Name = "Quorvale Home";
inline constexpr const char* Home_Controller_Host = "quorvaler";

// Home when the planetarium's site lies within Two_Meters of the home site in both
// coordinates.
Location Default_Location();

// The mount drive's connect operation (Motor::Connect_Communication), which Read calls
// once the connection is settled. The mount library registers it before Read runs;
// until then nothing is connected.
using Connect_Operation = void (*)();
void Set_Connect_Communication(Connect_Operation connect);

// Reads the parameter file (writing the default file first when it is missing), sets
// the language, builds the connection, connects the controller and may start the
// planetarium program. Error::Occurred on any problem: "cannot read <file>" when the file
// (or a folder or a FIFO in its place, which is never opened) cannot be read, "<file> is
// no parameter file" when it has none of the file's sections (empty, or other content),
// otherwise the problem's own message. A file that is there is never rewritten.
void Read(bool is_stepper_driver = true);

// <data folder>/Quorvale.ini
std::string Filename();

Angle::Value Latitude();
Angle::Value Longitude();  // east positive
int Elevation();           // metres
Angle::Value Pole_Height();
std::string Telescope_Name();
Connection Telescope_Connection();
Device::Steps_Per_Revolution Steps_Per_Revolution();
int Clocks_Per_Second();
Angle::Value Park_Azimuth();
Angle::Value Park_Altitude();
Angle::Value Meridian_Flip_Offset();
Angle::Values Moving_Speeds();  // per second, file order, at least two
Angle::Value Maximum_Speed();   // the last moving speed
Angle::Value First_Acceleration();
Angle::Value Second_Acceleration();
bool Synch_On_Targets();
bool Expert_Mode();
Network::Port_Number Lx200_Port();
Network::Port_Number Stellarium_Port();
// The address the LX200 and planetarium servers listen on: the optional item
// "Server Address" of the section [Network], an IPv4 address of this computer or 0.0.0.0
// for every network interface. Without it (and before Read) the loopback address, so
// that only programs on this computer can connect.
Network::Ip_Address Server_Address();
Stellarium::Magnitude Magnitude_Maximum();

// For tests: the values before any Read, and no connect operation.
void Reset_For_Tests();

}  // namespace Parameter
