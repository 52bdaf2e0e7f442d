// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The planetarium's telescope-control link: the server side of the unit Stellarium,
// whose configuration side (the planetarium's own files) is pointing/stellarium.h. The
// two halves share the namespace but not the library: the server needs the TCP server
// and the parameters, the configuration is needed below them.
//
// The planetarium connects as a client, sends a goto frame when its user asks the
// telescope to slew, and draws the telescope's marker from the position frames the
// program sends. Both frames carry a 2-byte little-endian length that counts itself,
// and every field is little-endian:
//
//   goto (20 bytes, from the client)       position (24 bytes, to every client)
//    0  length = 20                          0  length = 24
//    2  type (ignored)                       2  type = 0
//    4  client time (ignored)                4  time = 0
//   12  right ascension, 2**32 = 24 h       12  right ascension
//   16  declination, 2**30 = 90 degrees     16  declination
//                                           20  status = 0
//
// Both angles carry the bits of Angle::Value unchanged (the right ascension as the
// unsigned view, the declination as the signed view). A frame whose payload is not
// exactly the 18 bytes of a goto ends that client's connection.
//
// The position is reported whenever the mount's direction is set, and repeated while
// the reports keep coming, so that a client gets a frame at least every 0.25 s: the
// planetarium shows a stale position when frames are half a second apart. A client
// that does not take a frame at once (it has stopped reading) is disconnected rather
// than waited for.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "astronomy/angle.h"
#include "astronomy/space.h"
#include "comms/network.h"
#include "comms/network_tcp_servers.h"
#include "pointing/parameter.h"
#include "pointing/stellarium.h"

namespace Stellarium {

// 90 degrees: the largest declination reported.
inline constexpr Angle::Signed Right_Angle = Angle::Signed{1} << 30;

// The payload of a goto frame, as received (18 bytes).
struct Receive_Message {
  std::array<std::uint8_t, 18> Bytes{};
};

// The payload of a position frame, as sent (22 bytes).
struct Send_Message {
  std::array<std::uint8_t, 22> Bytes{};
};

static_assert(sizeof(Receive_Message) == 18 && sizeof(Send_Message) == 22);

// The server: goto payloads in, position payloads out, each with its 2-byte length.
using Server = Network::Tcp::Servers<Receive_Message, Send_Message, Network::Tcp::Protocol::Le16_Included>;

// The direction of a goto payload (known; neither angle range-checked).
Space::Direction Direction_Of(const Receive_Message& the_message);

// The position payload of a direction (type, time and status 0).
Send_Message Message_Of(const Space::Direction& direction);

// Called with the direction of every goto, on the reader thread of the client that sent
// it, so possibly from several threads at once. It answers whether the goto will be
// carried out (the planetarium protocol has no reply, so the answer is not passed on).
using Goto_Handler = std::function<bool(const Space::Direction& the_direction)>;

// The interval of repeated position frames, and how long after the last report they go
// on (the reports come every half second while the mount's state is beyond Ready).
inline constexpr std::chrono::milliseconds Report_Interval{200};
inline constexpr std::chrono::milliseconds Report_Lifetime{1000};

// When the last report, stored at Reported_At, goes out again if a frame last went out at
// Sent_At: Report_Interval after that frame, or never when Report_Lifetime has passed
// since the report by then.
std::optional<std::chrono::steady_clock::time_point> Next_Repeat_At(std::chrono::steady_clock::time_point reported_at,
                                                                    std::chrono::steady_clock::time_point sent_at);

// Starts the server on Used_Port (0: a port the system chooses, see Server_Port) at
// Listen_Address; logs "start - port: <port>". Network::Tcp::Port_In_Use when the port
// cannot be bound, Network::Tcp::Not_Local_Address when Listen_Address is none of this
// computer's; then no thread runs. Does nothing when the server runs already.
void Start(Network::Port_Number used_port, Network::Ip_Address listen_address = Parameter::Server_Address());

// The port the server listens on (0 when it does not run).
Network::Port_Number Server_Port();

// Registers the goto handler; gotos that arrive before it are dropped.
void Define_Handler(Goto_Handler the_handler);

// Hands one goto payload to the registered handler.
void Message_Handler(const Receive_Message& the_message);

// Reports Direction to every connected client and returns when each has been written;
// a declination beyond 90 degrees either way is not reported. Never fails.
void Set(const Space::Direction& direction);

// The mount's position is not known: the last report is no longer repeated, and nothing
// is sent until the next Set.
void Forget_Position();

// Closes the server (every client's connection and every thread of it) when it runs,
// then logs "end".
void Close();

// For tests: the server closed and no handler.
void Reset_Server_For_Tests();

}  // namespace Stellarium
