// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/network_tcp_server.h"

namespace Network::Tcp::Server {

namespace {

// Start fills these fields before it starts the engine, because the reader threads use them
// without a lock.
struct State {
  Engine engine{"Server"};
  Protocol_Handler handler;
  char terminator = '#';
  Duration command_time_limit = Default_Command_Time_Limit;
  Client_End_Handler client_end;
};

State& The_Server() {
  // Built at the first call, so Define_Client_End_Handler can store its routine before Start
  // passes it to the engine.
  static State state;
  return state;
}

// One command, terminator included: its first byte may be long in coming, the rest must
// follow within Limit (Network::Timeout otherwise).
std::string Command_From(Socket& socket, char terminator, Duration limit) {
  if (!socket.Pending) socket.Pending = std::make_shared<Raw_Pending>();
  // The first byte is stored as though an earlier read had left it behind, and Raw_String_From
  // continues from it. When bytes are already pending, the command has begun and the unlimited
  // wait is skipped.
  if (socket.Pending->Text.empty()) {
    const Byte_Array first = Get_Data_From(socket.The_Socket, 1, Unlimited);
    socket.Pending->Text.push_back(static_cast<char>(first[0]));
  }
  // The limit counts from here: with the default, a client silent for an hour still has 5 s after
  // its first byte to deliver the terminator.
  return Raw_String_From(socket, terminator, limit);
}

}  // namespace

void Start(Protocol_Handler handler, Port_Number used_port, char terminator, Ip_Address listen_address,
           std::size_t client_limit, Duration command_time_limit) {
  State& server = The_Server();
  server.handler = std::move(handler);
  server.terminator = terminator;
  server.command_time_limit = command_time_limit;
  server.engine.Start(
      Protocol::Raw, used_port, listen_address, client_limit,
      [&server](Socket& own_socket) {
        const std::string data = Command_From(own_socket, server.terminator, server.command_time_limit);
        Engine::Note_Message_Complete();
        server.handler(data, own_socket);
      },
      At_Limit::Drop_Longest_Idle, server.client_end);
}

void Define_Client_End_Handler(Client_End_Handler handler) { The_Server().client_end = std::move(handler); }

void Reply(const std::string& answer, const Socket& to) noexcept {
  try {
    // Building the trace text can throw too, so it stands inside the try of this noexcept
    // function.
    The_Server().engine.Trace().Write("reply <" + answer + ">");
    Send(answer, to);
  } catch (...) {
  }
}

void Close() { The_Server().engine.Close(); }

Port_Number Port() { return The_Server().engine.Port(); }

}  // namespace Network::Tcp::Server
