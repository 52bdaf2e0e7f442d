// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/stellarium_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comms/network_tcp.h"
#include "tests/app/links.h"
#include "tests/comms/loopback.h"
#include "tests/foundation/paused_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

std::string Text_Of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes Le32(std::uint32_t value) {
  return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}

Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// A goto frame as the planetarium sends it.
Bytes Goto_Frame(std::uint32_t ra, std::uint32_t dec) {
  return Bytes{20, 0} + Bytes{0x00, 0x00} + Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08} + Le32(ra) +
         Le32(dec);
}

Bytes Position_Frame(std::uint32_t ra, std::uint32_t dec) {
  return Bytes{24, 0} + Bytes(10, 0) + Le32(ra) + Le32(dec) + Bytes(4, 0);
}

Space::Direction Direction(std::uint32_t ra, std::uint32_t dec) {
  return Space::Direction_Of(Angle::Value{dec}, Angle::Value{ra});
}

class StellariumServerTest : public testing::Test {
 protected:
  StellariumServerTest() : place_("Stellarium, Tcp") {}
  void SetUp() override {
    Stellarium::Start(0);
    port_ = Stellarium::Server_Port();
    ASSERT_NE(port_, 0);
    Stellarium::Define_Handler(recorder_.Goto());
  }
  void TearDown() override {
    Stellarium::Close();
    Stellarium::Define_Handler({});
    for (const int client : clients_) ::close(client);
  }
  // A client whose connection the server has taken on: it has received a report.
  int Connected_Client(const Space::Direction& report, int receive_buffer = 0) {
    int client = -1;
    if (receive_buffer == 0) {
      client = Loop::Connect(port_);
    } else {
      // A receive buffer set before the connection is made limits the window it offers.
      client = ::socket(AF_INET, SOCK_STREAM, 0);
      ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
      const sockaddr_in address = Network::Platform::Native_Of(Network::Loopback_Address, port_);
      EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    clients_.push_back(client);
    const Bytes frame = Position_Frame(Angle::Unsigned_Of(report.Ra), Angle::Unsigned_Of(report.Dec));
    // Bounded generously: the listener and the client-list thread may be slow to run.
    for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
      Stellarium::Set(report);
      const std::string got = Loop::Available(client, 20);
      if (!got.empty()) {
        EXPECT_EQ(got.substr(0, 24), Text_Of(frame));
        return client;
      }
    }
    ADD_FAILURE() << "the server did not take the client on";
    return client;
  }
  static void Send(int client, const Bytes& bytes) {
    ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  Links::Place place_;
  Links::Recorder recorder_;
  Network::Port_Number port_ = 0;
  std::vector<int> clients_;
};

TEST(StellariumFrames, GotoPayloadsGiveTheBitsUnchanged) {
  const struct {
    std::uint32_t ra, dec;
    double hours, degrees;
  } cases[] = {
      {1u << 30, 1u << 29, 6.0, 45.0},
      {0, 0xC000'0000u, 0.0, -90.0},              // -2**30
      {0xFFFF'FFFFu, 0x7FFF'FFFFu, 24.0, 180.0},  // beyond the pole: passed on as the bits say
      {0x8000'0000u, 0x4000'0000u, 12.0, 90.0},
  };
  for (const auto& c : cases) {
    Stellarium::Receive_Message message;
    const Bytes payload = Goto_Frame(c.ra, c.dec);
    std::copy(payload.begin() + 2, payload.end(), message.Bytes.begin());
    const Space::Direction direction = Stellarium::Direction_Of(message);
    EXPECT_TRUE(direction.Is_Known);
    EXPECT_EQ(Angle::Unsigned_Of(direction.Ra), c.ra);
    EXPECT_EQ(Angle::Unsigned_Of(direction.Dec), c.dec);
    EXPECT_NEAR(Angle::Hours_Of(direction.Ra), c.hours, 1e-6);
    EXPECT_NEAR(Angle::Degrees_Of(Angle::Signed_Of(direction.Dec)), c.degrees, 1e-6);
  }
}

TEST(StellariumFrames, PositionPayloadsAreLittleEndianWithZeroTypeTimeAndStatus) {
  const struct {
    std::uint32_t ra, dec;
    Bytes payload;
  } cases[] = {
      {0x0403'0201u, 0x0807'0605u, Bytes(10, 0) + Bytes{1, 2, 3, 4, 5, 6, 7, 8} + Bytes(4, 0)},
      {1u << 30, 1u << 29, Bytes(10, 0) + Bytes{0, 0, 0, 0x40, 0, 0, 0, 0x20} + Bytes(4, 0)},
      {0xFFFF'FFFFu, 0xC000'0000u, Bytes(10, 0) + Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xC0} + Bytes(4, 0)},
  };
  for (const auto& c : cases) {
    const Stellarium::Send_Message message = Stellarium::Message_Of(Direction(c.ra, c.dec));
    EXPECT_EQ(Bytes(message.Bytes.begin(), message.Bytes.end()), c.payload);
  }
}

TEST_F(StellariumServerTest, GotoFramesReachTheHandler) {
  const int client = Loop::Connect(port_);
  clients_.push_back(client);
  Send(client, Goto_Frame(1u << 30, 1u << 29));
  Send(client, Goto_Frame(0x1234'5678u, 0xC000'0000u));
  const auto directions = recorder_.Directions(2);
  ASSERT_EQ(directions.size(), 2u);
  EXPECT_EQ(directions[0], Direction(1u << 30, 1u << 29));
  EXPECT_EQ(directions[1], Direction(0x1234'5678u, 0xC000'0000u));
}

TEST_F(StellariumServerTest, AGotoBeforeTheHandlerIsRegisteredIsDropped) {
  // Handed to the client's message handler directly: over the socket, nothing tells when the
  // reader thread has taken the frame, so registering the handler after it would race.
  Stellarium::Define_Handler({});
  Stellarium::Receive_Message early;
  const Bytes payload = Goto_Frame(1u << 30, 1u << 29);
  std::copy(payload.begin() + 2, payload.end(), early.Bytes.begin());
  Stellarium::Message_Handler(early);
  Stellarium::Define_Handler(recorder_.Goto());
  const int client = Connected_Client(Direction(0, 0));
  Send(client, Goto_Frame(7, 7));
  const auto directions = recorder_.Directions(1);
  ASSERT_EQ(directions.size(), 1u);
  EXPECT_EQ(directions[0], Direction(7, 7));
}

TEST_F(StellariumServerTest, ReportsGoToEveryClientAndStopBeyondNinetyDegrees) {
  const Space::Direction start = Direction(1, 1);
  const int first = Connected_Client(start);
  const int second = Connected_Client(start);
  const struct {
    std::uint32_t ra, dec;
    bool is_reported;
  } cases[] = {
      {0x1111'2222u, 1u << 30, true},           // +90 degrees
      {0x1111'2222u, 0xC000'0000u, true},       // -90 degrees
      {0x3333'4444u, (1u << 30) + 1, false},    // just beyond
      {0x3333'4444u, 0xC000'0000u - 1, false},  // just beyond, south
      {0x5555'6666u, 12345, true},
  };
  Space::Direction last = start;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dec);
    Stellarium::Set(Direction(c.ra, c.dec));
    if (c.is_reported) last = Direction(c.ra, c.dec);
    const std::string expected = Text_Of(Position_Frame(Angle::Unsigned_Of(last.Ra), Angle::Unsigned_Of(last.Dec)));
    for (const int client : {first, second}) {
      // Earlier reports may still be repeated before the newest one; none comes after it.
      std::string frame;
      for (int n = 0; n < 20 && frame != expected; ++n) {
        frame = Loop::Exactly(client, 24);
        ASSERT_EQ(frame.size(), 24u);
        ASSERT_EQ(frame.substr(0, 2), std::string("\x18\x00", 2));
      }
      EXPECT_EQ(frame, expected);
    }
  }
}

TEST(StellariumFrames, RepeatsFollowEachFrameUntilTheReportIsOld) {
  using std::chrono::milliseconds;
  const Clock::time_point t0{};
  const struct {
    int reported, sent;
    std::optional<int> next;
  } cases[] = {
      {0, 0, 200},     {0, 200, 400}, {0, 50, 250}, {0, 799, 999}, {0, 800, std::nullopt}, {0, 1500, std::nullopt},
      {500, 400, 600},  // a repeat went out just before the report was stored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reported << " " << c.sent);
    const auto next = Stellarium::Next_Repeat_At(t0 + milliseconds(c.reported), t0 + milliseconds(c.sent));
    ASSERT_EQ(next.has_value(), c.next.has_value());
    if (c.next) {
      EXPECT_EQ(*next, t0 + milliseconds(*c.next));
    }
  }

  // The manager reports every half second for three seconds; every report goes out at once.
  std::vector<Clock::time_point> frames;
  Clock::time_point reported = t0;
  const Clock::time_point last_report = t0 + milliseconds(2500);
  for (Clock::time_point report = t0; report <= last_report; report += milliseconds(500)) {
    reported = report;
    frames.push_back(report);
    const Clock::time_point next_report = report < last_report ? report + milliseconds(500) : Clock::time_point::max();
    for (auto next = Stellarium::Next_Repeat_At(reported, frames.back()); next && *next < next_report;
         next = Stellarium::Next_Repeat_At(reported, frames.back())) {
      frames.push_back(*next);
    }
  }
  for (std::size_t k = 1; k < frames.size(); ++k) {
    EXPECT_LT(frames[k] - frames[k - 1], milliseconds(250)) << k;  // the planetarium never shows a stale position
  }
  EXPECT_LT(frames.back() - last_report, Stellarium::Report_Lifetime);
  EXPECT_GE(frames.back() - last_report, Stellarium::Report_Lifetime - Stellarium::Report_Interval);
}

TEST_F(StellariumServerTest, AReportIsRepeatedForALittleWhile) {
  const int client = Connected_Client(Direction(1, 1));
  const std::string old_frame = Text_Of(Position_Frame(1, 1));
  const std::string frame = Text_Of(Position_Frame(0xABCD'0123u, 0x0102'0304u));
  const Clock::time_point reported = Clock::now();
  Stellarium::Set(Direction(0xABCD'0123u, 0x0102'0304u));
  // The frames of the earlier report all come before those of this one.
  std::string pending;
  int count = 0;
  const auto take = [&](int wait_ms) {
    pending += Loop::Available(client, wait_ms);
    for (; pending.size() >= 24; pending.erase(0, 24)) {
      if (count == 0 && pending.compare(0, 24, old_frame) == 0) continue;
      EXPECT_EQ(pending.substr(0, 24), frame);
      ++count;
    }
  };
  // At least one repeat comes (within a generous bound for a loaded machine).
  for (const auto end = Clock::now() + std::chrono::seconds(10); count < 2 && Clock::now() < end;) take(50);
  EXPECT_GE(count, 2);
  // No repeat is made once the report is a second old: at most one frame per interval before.
  while (Clock::now() < reported + Stellarium::Report_Lifetime + std::chrono::milliseconds(500)) take(50);
  take(200);
  EXPECT_LE(count, Stellarium::Report_Lifetime / Stellarium::Report_Interval);
}

TEST_F(StellariumServerTest, BadFramesEndOnlyThatClient) {
  const struct {
    const char* what;
    Bytes frame;
  } cases[] = {
      {"payload of 28 bytes", Bytes{30, 0} + Bytes(28, 1)},
      {"payload of 17 bytes", Bytes{19, 0} + Bytes(17, 1)},
      {"payload of 1 byte", Bytes{3, 0, 1}},
      {"empty payload", Bytes{2, 0}},
      {"length below its own size", Bytes{1, 0}},
  };
  const int steady = Connected_Client(Direction(1, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int bad = Loop::Connect(port_);
    clients_.push_back(bad);
    Send(bad, c.frame);
    EXPECT_TRUE(Loop::Sees_End(bad));
    Stellarium::Set(Direction(2, 2));
    EXPECT_EQ(Loop::Exactly(steady, 24).size(), 24u);
  }
  EXPECT_TRUE(recorder_.Directions().empty());
}

// The planetarium is idle between two gotos: connections that send nothing, as many as
// the server serves, must not shut a new client out.
TEST_F(StellariumServerTest, SilentClientsAtTheLimitMakeRoomForANewOne) {
  // One by one, so that the listener's queue of connections never overflows.
  std::vector<int> silent;
  for (std::size_t i = 0; i < Network::Tcp::Default_Client_Limit; ++i) {
    silent.push_back(Connected_Client(Direction(1, 1)));
  }
  const int newcomer = Loop::Connect(port_);
  clients_.push_back(newcomer);
  Send(newcomer, Goto_Frame(7, 7));
  const auto directions = recorder_.Directions(1);
  ASSERT_EQ(directions.size(), 1u) << "the new client is not served";
  EXPECT_EQ(directions[0], Direction(7, 7));
  EXPECT_TRUE(Loop::Sees_End(silent.front())) << "the client idle longest stays";
}

TEST_F(StellariumServerTest, AClientThatStopsReadingIsDroppedNotWaitedFor) {
  Connected_Client(Direction(1, 1), 1024);  // it reads nothing from now on
  const int steady = Connected_Client(Direction(1, 1));
  std::atomic<bool> reading{true};
  std::thread drain([&] {
    while (reading) Loop::Available(steady, 10);
  });
  Clock::duration longest{};
  bool dropped = false;
  int n = 0;
  // The time the process stood (paused, starved) is no time a report waited for a client.
  Fixture::Standstill_Watch& watch = Fixture::Standstill_Watch::Started();
  for (; n < 1'000'000 && !dropped; ++n) {
    const Clock::time_point before = Clock::now();
    Stellarium::Set(Direction(n, n));
    const Clock::time_point after = Clock::now();
    Clock::duration took = after - before;
    if (took > std::chrono::milliseconds(100)) took -= watch.Stood(before, after);
    longest = std::max(longest, took);
    dropped = n % 4096 == 0 && place_.Has_Logged("<W> Tcp - Clients client does not read, client disconnected");
  }
  reading = false;
  drain.join();
  EXPECT_TRUE(dropped);
  // Waiting for the client would last as long as it does not read: for ever. A report to
  // the clients that read takes far less than this bound even on a loaded machine.
  EXPECT_LT(longest, std::chrono::seconds(3));
  Loop::Available(steady, 100);
  Stellarium::Set(Direction(9, 9));
  // The server repeats its last report for a second: on a slow machine a repeat of one sent
  // in the loop may still come first.
  const std::string expected = Text_Of(Position_Frame(9, 9));
  std::string frame = Loop::Exactly(steady, 24);
  for (int count = 0; count < 20 && frame.size() == 24 && frame != expected; ++count) {
    frame = Loop::Exactly(steady, 24);
  }
  EXPECT_EQ(frame, expected);
}

TEST(StellariumServer, SetBeforeStartSendsNothingAndCloseLogsEnd) {
  Links::Place place("Stellarium");
  Stellarium::Set(Direction(1, 1));
  EXPECT_EQ(Stellarium::Server_Port(), 0);
  Stellarium::Close();
  EXPECT_TRUE(place.Has_Logged("=> Stellarium - end\n"));
}

TEST(StellariumServer, StartLogsThePortAndAPortInUseIsReported) {
  Links::Place place("Stellarium");
  const Network::Tcp::Listener_Socket taken = Network::Tcp::Create_Socket_For(0, Network::Tcp::Protocol::Raw);
  const Network::Port_Number port = Network::Tcp::Port_Of(taken);
  EXPECT_THROW(Stellarium::Start(port), Network::Tcp::Port_In_Use);
  EXPECT_EQ(Stellarium::Server_Port(), 0);
  Network::Tcp::Close(taken);
  EXPECT_TRUE(place.Has_Logged("=> Stellarium - start - port: " + std::to_string(port) + "\n"));
}

}  // namespace
