// libraries: app
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The planetarium link on loopback: a goto frame from a client until the goto handler
// has it, and a position report until 20 connected clients have been written. Both are
// meant to stay well under a millisecond. Also an LX200 position query and its answer.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/lx200.h"
#include "app/stellarium_server.h"
#include "comms/network_tcp.h"

namespace {

namespace Tcp = Network::Tcp;

int Connect(Network::Port_Number port) {
  return Tcp::Socket_For(Network::Loopback_Address, port, Tcp::Protocol::Raw, Tcp::Forever).The_Socket;
}

// A goto frame goes out; the iteration ends when the handler has been called with it.
void Planetarium_Goto_To_Handler(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable called;
  std::uint64_t count = 0;
  Stellarium::Start(0, Network::Loopback_Address);
  Stellarium::Define_Handler([&](const Space::Direction&) {
    {
      std::lock_guard guard(lock);
      ++count;
    }
    called.notify_one();
    return true;
  });
  const int client = Connect(Stellarium::Server_Port());
  std::array<std::uint8_t, 20> frame{20, 0};
  frame[14] = 0x40;  // 6 h, +45 degrees
  frame[19] = 0x20;
  std::uint64_t sent = 0;
  for (auto _ : state) {
    ::send(client, frame.data(), frame.size(), MSG_NOSIGNAL);
    ++sent;
    std::unique_lock guard(lock);
    called.wait(guard, [&] { return count == sent; });
  }
  ::close(client);
  Stellarium::Close();
  Stellarium::Define_Handler(nullptr);
}
BENCHMARK(Planetarium_Goto_To_Handler)->UseRealTime();

// A position report to 20 connected clients, which read everything they get.
void Planetarium_Report_To_20_Clients(benchmark::State& state) {
  Stellarium::Start(0, Network::Loopback_Address);
  std::vector<int> clients;
  for (int n = 0; n < 20; ++n) {
    clients.push_back(Connect(Stellarium::Server_Port()));
    // The listener's backlog is 15: let it take the clients on as they come.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::atomic<bool> reading{true};
  std::vector<std::thread> readers;
  for (const int client : clients) {
    readers.emplace_back([client, &reading] {
      char buffer[4096];
      while (reading && ::recv(client, buffer, sizeof buffer, 0) > 0) {
      }
    });
  }
  // The clients are on the report list once a report reaches them; give the listener time.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::uint32_t n = 0;
  for (auto _ : state) {
    ++n;
    Stellarium::Set(Space::Direction_Of(Angle::Value{n}, Angle::Value{n * 7}));
  }
  reading = false;
  Stellarium::Close();  // ends the readers' receive
  for (std::thread& reader : readers) reader.join();
  for (const int client : clients) ::close(client);
}
BENCHMARK(Planetarium_Report_To_20_Clients)->UseRealTime();

// ":GR#" through the LX200 link and its answer.
void Lx200_Position_Query(benchmark::State& state) {
  Lx200::Start(0, Network::Loopback_Address);
  Lx200::Set(Space::Direction_Of(Angle::Of_Degrees(-12.5), Angle::Of_Hours(5.25)));
  const int client = Connect(Lx200::Server_Port());
  char reply[16];
  for (auto _ : state) {
    ::send(client, ":GR#", 4, MSG_NOSIGNAL);
    std::size_t got = 0;
    while (got < 9) {
      const ssize_t count = ::recv(client, reply + got, sizeof reply - got, 0);
      if (count <= 0) break;
      got += static_cast<std::size_t>(count);
    }
  }
  ::close(client);
  Lx200::Close();
}
BENCHMARK(Lx200_Position_Query)->UseRealTime();

}  // namespace
