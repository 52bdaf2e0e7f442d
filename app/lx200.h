// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The LX200 link: any client that speaks the LX200 command set over TCP reads where the
// mount points, sends it to a target, moves it by hand and changes the motion rate. It
// runs on the program's text-command TCP server, which cuts each client's byte stream
// after every "#" and hands each command to Message_Handler on that client's reader
// thread. Replies go back unframed, byte for byte:
//
//   :GR#           the mount's right ascension "HH:MM:SS#"
//   :GD#           its declination "sDD:MM:SS#" (sign "+" or "-")
//   :Sr<hours>#    the goto right ascension, "HH:MM:SS"   "1", or "0" when refused
//   :Sd<degrees>#  the goto declination, "sDD*MM:SS"       "1", or "0" when refused
//   :MS#           go to the coordinates set               "0" on the way,
//                                                           "1below horizon#",
//                                                           "2not reachable#" (no goto
//                                                           handler, or the mount cannot
//                                                           carry a goto out now)
//   :CM#           Enter                                   "#"
//   :Me# :Mw# :Mn# :Ms#        move east, west, north, south (Move_Left, Move_Right,
//                              Move_Up, Move_Down)
//   :Qe# :Qw# :Qn# :Qs#        end this link's move (No_Command)
//   :Q#                        Stop
//   :RG# :RC# :RM# :RS#        guiding, centering, finding, slewing rate
// The motion and rate commands have no reply; neither has any other text, which is
// logged as "Unknown Data" (shorter than four characters) or "Unknown Command".
//
// The goto coordinates belong to the client that set them: each client's commands run
// on that client's own reader thread for the whole connection, and the coordinates are
// kept per thread, so two clients never mix each other's coordinates.
#pragma once

#include <functional>
#include <string>

#include "astronomy/space.h"
#include "comms/network.h"
#include "comms/network_tcp.h"
#include "pointing/device.h"
#include "pointing/parameter.h"

namespace Lx200 {

inline constexpr char Command_Terminator = '#';

// Called with the direction of a ":MS#" that is above the horizon; answers whether the
// goto will be carried out (the mount's state is beyond Ready).
using Goto_Handler = std::function<bool(const Space::Direction& the_direction)>;

// Receives the link's hand-box commands (moves, their ends, rates, Enter, Stop); the
// application hands them to the input queue as coming from the LX200 link.
using Input_Handler = std::function<void(Device::Command the_command)>;

// Logs "start - port: <port>" and starts the text-command server on Used_Port (0: a port
// the system chooses, see Server_Port) at Listen_Address. Network::Tcp::Port_In_Use when
// the port cannot be bound, Network::Tcp::Not_Local_Address when Listen_Address is none
// of this computer's.
void Start(Network::Port_Number used_port, Network::Ip_Address listen_address = Parameter::Server_Address());

// The port the server listens on (0 when it does not run).
Network::Port_Number Server_Port();

void Define_Handler(Goto_Handler the_handler);
void Define_Input(Input_Handler the_handler);

// The mount's direction for ":GR#" and ":GD#" (an unknown direction reads 0, 0).
void Set(const Space::Direction& direction);

// Closes the server and every client, then logs "end".
void Close();

// Handles one command (terminator included) of the client From and sends the reply.
void Message_Handler(const std::string& data, const Network::Tcp::Socket& from);

// Carries out one command and returns its reply ("" when it has none). Never fails.
std::string Answer_Of(const std::string& data);

// For tests: no handlers, the mount's direction 0, 0, the server closed.
void Reset_For_Tests();

// The reply images of a right ascension ("05:07:09#") and a declination ("-05:07:09#").
std::string Hours_Image_Of(Angle::Value ra);
std::string Degrees_Image_Of(Angle::Value dec);

}  // namespace Lx200
