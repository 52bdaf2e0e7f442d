// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/network_tcp_server.h"

namespace Network::Tcp::Server {

namespace {

struct State {
  Engine engine{"Server"};
  Protocol_Handler handler;
  char terminator = '#';
};

State& The_Server() {
  static State state;
  return state;
}

}  // namespace

void Start(Protocol_Handler handler, Port_Number used_port, char terminator, Ip_Address listen_address,
           std::size_t client_limit) {
  State& server = The_Server();
  server.handler = std::move(handler);
  server.terminator = terminator;
  server.engine.Start(Protocol::Raw, used_port, listen_address, client_limit, [&server](Socket& own_socket) {
    const std::string data = Raw_String_From(own_socket, server.terminator, Use_Socket_Timeout);
    server.handler(data, own_socket);
  });
}

void Reply(const std::string& answer, const Socket& to) noexcept {
  try {
    The_Server().engine.Trace().Write("reply <" + answer + ">");
    Send(answer, to);
  } catch (...) {
  }
}

void Close() { The_Server().engine.Close(); }

Port_Number Port() { return The_Server().engine.Port(); }

}  // namespace Network::Tcp::Server
