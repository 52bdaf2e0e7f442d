// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The program's one text-command TCP server (the LX200 link runs on it): every client's
// byte stream is cut after each terminator character and handed, terminator included,
// to the handler on that client's reader thread, which answers with Reply.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "comms/network.h"
#include "comms/network_tcp.h"
#include "comms/network_tcp_servers.h"

namespace Network::Tcp::Server {

// Data: one command, terminator included; From: the reader's own socket, for Reply.
using Protocol_Handler = std::function<void(const std::string& data, const Socket& from)>;

// The time from a command's first byte to its terminator, beyond which its client is
// disconnected.
inline constexpr Duration Default_Command_Time_Limit = std::chrono::seconds(5);

// Listens on Listen_Address at Used_Port (Port_In_Use or Not_Local_Address before any
// thread starts) and
// serves at most Client_Limit clients at once; a new client beyond them takes the place
// of the one idle longest (At_Limit::Drop_Longest_Idle), so that silent connections
// cannot shut others out. A command must be complete within Command_Time_Limit of its
// first byte, or its client is disconnected.

void Start(Protocol_Handler handler, Port_Number used_port, char terminator,
           Ip_Address listen_address = Loopback_Address, std::size_t client_limit = Default_Client_Limit,
           Duration command_time_limit = Default_Command_Time_Limit);

// Called on a client's reader thread (the thread its commands were handled on) once its
// connection has ended. Set before Start; nullptr for none.
using Client_End_Handler = std::function<void()>;
void Define_Client_End_Handler(Client_End_Handler handler);

// Sends Answer unframed to the client; every failure is ignored.
void Reply(const std::string& answer, const Socket& to) noexcept;

// Closes the listener and every client; returns when every thread has ended. Does
// nothing when the server was not started or is closed already.
void Close();

// The port listened on (0 when not started or closed).
Port_Number Port();

}  // namespace Network::Tcp::Server
