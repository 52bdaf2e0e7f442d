// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/network_tcp_servers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "loopback.h"

namespace {

using namespace std::chrono_literals;
using Network::Tcp::Protocol;

struct Request {
  std::array<char, 18> bytes;
};
struct Report {
  std::array<char, 22> bytes;
};
using Server = Network::Tcp::Servers<Request, Report, Protocol::Le16_Included>;

class Collecting {
 public:
  explicit Collecting(Server& server, std::size_t client_limit = Network::Tcp::Default_Client_Limit) {
    server.Start(
        [this](const Request& request) {
          std::lock_guard guard(lock_);
          received_.emplace_back(request.bytes.begin(), request.bytes.end());
        },
        0, Network::Loopback_Address, client_limit);
  }
  // The messages received so far, after waiting up to a second for Count of them.
  std::vector<std::string> Received(std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard guard(lock_);
        if (received_.size() >= count) return received_;
      }
      std::this_thread::sleep_for(1ms);
    }
    std::lock_guard guard(lock_);
    return received_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> received_;
};

void Send(int client, const std::string& text) { ::send(client, text.data(), text.size(), MSG_NOSIGNAL); }

const std::string Request_Frame = std::string("\x14\x00", 2) + "abcdefghijklmnopqr";

Report Report_Of(char fill) {
  Report report{};
  report.bytes.fill(fill);
  return report;
}

TEST(TcpServers, MessagesReachTheHandler) {
  Server server;
  Collecting handler(server);
  const int first = Loop::Connect(server.Port());
  const int second = Loop::Connect(server.Port());
  Send(first, Request_Frame);
  Send(second, Request_Frame.substr(0, 7));
  std::this_thread::sleep_for(10ms);
  Send(second, Request_Frame.substr(7));
  EXPECT_EQ(handler.Received(2), std::vector<std::string>(2, "abcdefghijklmnopqr"));
  ::close(first);
  ::close(second);
  server.Close();
}

TEST(TcpServers, BadHeaderEndsOnlyThatClient) {
  Server server;
  Collecting handler(server);
  const int bad = Loop::Connect(server.Port());
  const int good = Loop::Connect(server.Port());
  Send(bad, std::string("\x00\x00", 2));
  EXPECT_TRUE(Loop::Sees_End(bad));
  Send(good, Request_Frame);
  EXPECT_EQ(handler.Received(1).size(), 1u);
  server.Send(Report_Of('r'));
  EXPECT_EQ(Loop::Exactly(good, 24), std::string("\x18\x00", 2) + std::string(22, 'r'));
  ::close(bad);
  ::close(good);
  server.Close();
}

// The count of listed clients, once it has become Expected (or after two seconds).
std::size_t Client_Count_Once(const Server& server, std::size_t expected) {
  for (int i = 0; i < 2000 && server.Client_Count() != expected; ++i) std::this_thread::sleep_for(1ms);
  return server.Client_Count();
}

TEST(TcpServers, BroadcastReachesEveryClient) {
  Server server;
  Collecting handler(server);
  EXPECT_EQ(server.Client_Count(), 0u);
  server.Send(Report_Of('0'));  // nobody connected: returns at once
  std::vector<int> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(Loop::Connect(server.Port()));
  // Clients are on the list once they have been served.
  for (const int client : clients) Send(client, Request_Frame);
  ASSERT_EQ(handler.Received(3).size(), 3u);
  EXPECT_EQ(Client_Count_Once(server, 3), 3u);
  server.Send(Report_Of('a'));
  server.Send(Report_Of('b'));
  const std::string expected =
      std::string("\x18\x00", 2) + std::string(22, 'a') + std::string("\x18\x00", 2) + std::string(22, 'b');
  for (const int client : clients) EXPECT_EQ(Loop::Exactly(client, 48), expected);
  for (const int client : clients) ::close(client);
  EXPECT_EQ(Client_Count_Once(server, 0), 0u);
  server.Close();
}

// A client may wait long between two messages, so idle clients up to the limit must not
// shut out a new one: the client idle longest makes room for it.
TEST(TcpServers, AtTheLimitTheLongestIdleClientMakesRoom) {
  Server server;
  Collecting handler(server, 2);
  const int first = Loop::Connect(server.Port());
  const int second = Loop::Connect(server.Port());
  Send(first, Request_Frame);
  ASSERT_EQ(handler.Received(1).size(), 1u);
  Send(second, Request_Frame);
  ASSERT_EQ(handler.Received(2).size(), 2u);
  Send(first, Request_Frame);  // the second is now the one idle longest
  ASSERT_EQ(handler.Received(3).size(), 3u);
  const int third = Loop::Connect(server.Port());
  Send(third, Request_Frame);
  EXPECT_EQ(handler.Received(4).size(), 4u) << "the newcomer is not served";
  EXPECT_TRUE(Loop::Sees_End(second));
  server.Send(Report_Of('a'));
  const std::string expected = std::string("\x18\x00", 2) + std::string(22, 'a');
  for (const int client : {first, third}) EXPECT_EQ(Loop::Exactly(client, 24), expected);
  for (const int client : {first, second, third}) ::close(client);
  server.Close();
}

// A client counts as active from its last complete message on. A reader whose handler
// comes back late (it waited on the mount, or its thread was held up) must not make its
// client look active later than one served meanwhile: at the limit it makes room.
TEST(TcpServers, AReaderThatComesBackLateDoesNotMakeItsClientActiveLater) {
  std::mutex lock;
  std::condition_variable changed;
  int served = 0;
  bool holding = false;
  bool released = false;
  int entries_after_release = 0;
  const auto wait_for = [&](const auto& condition) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 10s, condition);
  };
  Network::Tcp::Engine engine("Tcp");
  engine.Start(
      Protocol::Le16_Included, 0, Network::Loopback_Address, 2,
      [&](Network::Tcp::Socket& own_socket) {
        {
          std::lock_guard guard(lock);
          if (released) ++entries_after_release;  // the held reader has come back
          changed.notify_all();
        }
        const Request message = Server::Message_From(own_socket);
        Network::Tcp::Engine::Note_Message_Complete();
        std::unique_lock guard(lock);
        ++served;
        if (message.bytes[0] == 'h') {
          holding = true;
          changed.notify_all();
          changed.wait(guard, [&] { return released; });
        }
        changed.notify_all();
      },
      Network::Tcp::At_Limit::Drop_Longest_Idle);
  const std::string held_frame = std::string("\x14\x00", 2) + "hbcdefghijklmnopqr";
  const int late = Loop::Connect(engine.Port());
  const int other = Loop::Connect(engine.Port());
  Send(late, Request_Frame);
  ASSERT_TRUE(wait_for([&] { return served == 1; }));
  Send(other, Request_Frame);
  ASSERT_TRUE(wait_for([&] { return served == 2; }));
  Send(late, held_frame);
  ASSERT_TRUE(wait_for([&] { return holding; }));
  Send(other, Request_Frame);  // complete after the held one: Late is now idle longest
  ASSERT_TRUE(wait_for([&] { return served == 4; }));
  {
    std::lock_guard guard(lock);
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(wait_for([&] { return entries_after_release > 0; }));
  const int newcomer = Loop::Connect(engine.Port());
  Send(newcomer, Request_Frame);
  ASSERT_TRUE(wait_for([&] { return served == 5; }));
  EXPECT_TRUE(Loop::Sees_End(late));
  Send(other, Request_Frame);
  EXPECT_TRUE(wait_for([&] { return served == 6; })) << "the client served last was dropped";
  engine.Close();
  for (const int client : {late, other, newcomer}) ::close(client);
}

TEST(TcpServers, ClientThatStopsReadingIsDroppedNotWaitedFor) {
  struct Big {
    std::array<char, 65000> bytes;
  };
  Network::Tcp::Servers<Request, Big, Protocol::Le32_Excluded> server;
  std::atomic<int> served{0};
  server.Start([&](const Request&) { ++served; }, 0);
  const int stalled = Loop::Connect(server.Port());
  const int reading = Loop::Connect(server.Port());
  const std::string frame = std::string("\x12\x00\x00\x00", 4) + "abcdefghijklmnopqr";
  Send(stalled, frame);
  Send(reading, frame);
  for (int i = 0; i < 1000 && served < 2; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(served, 2);

  std::atomic<std::size_t> drained{0};
  std::thread drain([&] {
    char buffer[65536];
    for (;;) {
      const ssize_t count = ::recv(reading, buffer, sizeof buffer, 0);
      if (count <= 0) return;
      drained += static_cast<std::size_t>(count);
    }
  });
  constexpr std::size_t Messages = 400;  // far more than the stalled client's buffers hold
  auto big = std::make_unique<Big>();
  big->bytes.fill('z');
  for (std::size_t i = 1; i <= Messages; ++i) {
    server.Send(*big);
    // The reading client takes each message before the next one.
    for (int wait = 0; wait < 1000 && drained < i * (sizeof(Big) + 4); ++wait) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(drained, Messages * (sizeof(Big) + 4));
  EXPECT_TRUE(Loop::Sees_End(stalled));
  server.Close();
  drain.join();
  ::close(stalled);
  ::close(reading);
}

TEST(TcpServers, CloseWithClientsLeavesNothingBehind) {
  const int descriptors = Loop::Open_Descriptors();
  const int threads = Loop::Threads_Before_Any();
  std::vector<int> clients;
  {
    Server server;
    Collecting handler(server);
    for (int i = 0; i < 3; ++i) clients.push_back(Loop::Connect(server.Port()));
    for (const int client : clients) Send(client, Request_Frame);
    ASSERT_EQ(handler.Received(3).size(), 3u);
    Send(clients[0], Request_Frame.substr(0, 5));  // in the middle of a message
    EXPECT_EQ(Loop::Threads(), threads + 5);
    server.Close();
    server.Close();  // a second Close does nothing
  }
  for (const int client : clients) {
    EXPECT_TRUE(Loop::Sees_End(client));
    ::close(client);
  }
  EXPECT_EQ(Loop::Open_Descriptors(), descriptors);
  EXPECT_EQ(Loop::Threads_Down_To(threads), threads);
}

}  // namespace
