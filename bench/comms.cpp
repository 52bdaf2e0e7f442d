// libraries: foundation comms
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Loopback latencies of the communication layer: a framed round trip, a text command
// through the multi-client server, and a broadcast to 20 connected clients.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comms/network_tcp.h"
#include "comms/network_tcp_server.h"
#include "comms/network_tcp_servers.h"

namespace {

namespace Tcp = Network::Tcp;

// A framed message goes to an echoing peer and comes back.
void Framed_Round_Trip(benchmark::State& state) {
  const auto listener = Tcp::Create_Socket_For(0, Tcp::Protocol::Le16_Included);
  const Tcp::Socket client =
      Tcp::Socket_For(Network::Loopback_Address, Tcp::Port_Of(listener), Tcp::Protocol::Le16_Included, Tcp::Forever);
  const Tcp::Socket server = Tcp::Accept_Client_From(listener);
  std::thread echo([&] {
    try {
      for (;;) Tcp::Send(Tcp::String_From(server, Tcp::Forever), server);
    } catch (...) {
    }
  });
  const std::string message(18, 'm');
  for (auto _ : state) {
    Tcp::Send(message, client);
    benchmark::DoNotOptimize(Tcp::String_From(client, Tcp::Forever));
  }
  ::shutdown(client.The_Socket, SHUT_RDWR);
  echo.join();
  Tcp::Close(client);
  Tcp::Close(server);
  Tcp::Close(listener);
}
BENCHMARK(Framed_Round_Trip)->UseRealTime();

// An LX200-style command through the text-command server and its answer.
void Server_Command_Round_Trip(benchmark::State& state) {
  Tcp::Server::Start([](const std::string&, const Tcp::Socket& from) { Tcp::Server::Reply("12:34:56#", from); }, 0,
                     '#');
  const Tcp::Socket client =
      Tcp::Socket_For(Network::Loopback_Address, Tcp::Server::Port(), Tcp::Protocol::Raw, Tcp::Forever);
  for (auto _ : state) {
    Tcp::Send(std::string(":GR#"), client);
    benchmark::DoNotOptimize(Tcp::Raw_String_From(client, '#', Tcp::Forever));
  }
  Tcp::Close(client);
  Tcp::Server::Close();
}
BENCHMARK(Server_Command_Round_Trip)->UseRealTime();

struct Received {
  std::array<char, 18> bytes;
};
struct Sent {
  std::array<char, 22> bytes;
};

// One position report written to 20 connected clients.
void Broadcast_To_20_Clients(benchmark::State& state) {
  constexpr int Clients = 20;
  Tcp::Servers<Received, Sent, Tcp::Protocol::Le16_Included> server;
  std::atomic<int> served{0};
  server.Start([&](const Received&) { ++served; }, 0);
  std::vector<int> clients;
  const std::string hello = std::string("\x14\x00", 2) + std::string(18, 'h');
  for (int i = 0; i < Clients; ++i) {
    clients.push_back(
        Tcp::Socket_For(Network::Loopback_Address, server.Port(), Tcp::Protocol::Raw, Tcp::Forever).The_Socket);
    ::send(clients.back(), hello.data(), hello.size(), MSG_NOSIGNAL);
    while (served <= i) std::this_thread::yield();  // the client is on the list
  }

  std::atomic<bool> stop{false};
  std::thread drain([&] {
    std::vector<pollfd> items;
    for (const int client : clients) items.push_back({client, POLLIN, 0});
    char buffer[4096];
    while (!stop) {
      if (poll(items.data(), items.size(), 10) <= 0) continue;
      for (const pollfd& item : items) {
        if (item.revents != 0) (void)::recv(item.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      }
    }
  });
  Sent report{};
  report.bytes.fill('r');
  for (auto _ : state) server.Send(report);
  stop = true;
  drain.join();
  server.Close();
  for (const int client : clients) ::close(client);
}
BENCHMARK(Broadcast_To_20_Clients)->UseRealTime();

}  // namespace
