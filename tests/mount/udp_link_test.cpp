// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The UDP controller link: the datagrams byte by byte, and the link thread against an
// emulated controller on loopback with lost, refused and missing replies.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "comms/network_udp.h"
#include "foundation/error.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol_udp.h"
#include "tests/foundation/paused_process.h"
#include "tests/mount/controller_emulator.h"
#include "tests/mount/mount_fixture.h"

namespace {

using Fixture::Median_Of;

namespace Udp = Motor::Io::Protocol::Udp;
using Device::D1;
using Device::D2;
using Emulator::Fault;
using Motor::Io::Acceleration_Kind;
using Motor::Io::Action;
using Motor::Io::Action_List;
using Motor::Io::Step_Direction;
using Bytes = std::vector<std::uint8_t>;
using Fixture::Hex;

constexpr std::int32_t Frequency = 8'000'000;

Bytes Bytes_Of(const Udp::Transmit_Data& request) {
  Udp::Request_Bytes bytes{};
  const std::size_t length = Udp::Encode(request, bytes);
  EXPECT_EQ(length, Udp::Length_Of(request));
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)};
}

Udp::Transmit_Data Request(Udp::Command command) {
  Udp::Transmit_Data result = Udp::Request_Of(command);
  result.The_Sentinel = 0x11223344;
  return result;
}

// How long a link on the connection waits for a reply before it asks again.
std::chrono::system_clock::duration Time_Out_Of(const Parameter::Connection& connection) {
  return std::chrono::duration_cast<std::chrono::system_clock::duration>(connection.Socket.The_Timeout);
}

Action_List List_Of(int count, const Action& the_action) {
  Action_List result;
  for (int n = 0; n < count; ++n) {
    result.Append(the_action);
  }
  return result;
}

// ---- datagrams ----

TEST(Udp_Datagrams, RequestsGoOnTheWireFieldByField) {
  const std::string header = "44 33 22 11 01 05 03 00 01 ";
  struct Case {
    Udp::Transmit_Data request;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({Request(Udp::Command::Get_Data), header + "01 00 00 00 00 00 00"});
  cases.push_back({Request(Udp::Command::Stop), header + "09 00 00 00 00 00 00"});
  Udp::Transmit_Data adjust_1 = Request(Udp::Command::Adjust_1);
  adjust_1.Steps_Per_Action = -5;
  cases.push_back({adjust_1, header + "06 00 00 fb ff ff ff"});
  Udp::Transmit_Data adjust_2 = Request(Udp::Command::Adjust_2);
  adjust_2.Steps_Per_Action = 7;
  cases.push_back({adjust_2, header + "07 00 00 07 00 00 00"});
  Udp::Transmit_Data initialize = Request(Udp::Command::Initialize);
  initialize.Start_Count_1 = 1000;
  initialize.Start_Count_2 = 2000;
  cases.push_back({initialize, header + "00 00 00 00 00 00 00 e8 03 00 00 d0 07 00 00"});
  Udp::Transmit_Data define = Request(Udp::Command::Define_Directions);
  define.Positions = {-1, 256};
  cases.push_back({define, header + "02 00 00 00 00 00 00 ff ff ff ff 00 01 00 00"});
  Udp::Transmit_Data synchronize = Request(Udp::Command::Synchronize);
  synchronize.Actual_Time = Time::Ut{-12345678901234};
  cases.push_back({synchronize, header + "03 00 00 00 00 00 00 0e d0 31 8c c5 f4 ff ff"});
  Udp::Transmit_Data offsets = Request(Udp::Command::Update_Directions);
  offsets.Offsets = {3, -3};
  cases.push_back({offsets, header + "05 00 00 00 00 00 00 03 00 00 00 fd ff ff ff"});
  // Rate 50, 1,000,000 and 2**28 - 1 steps per revolution.
  Udp::Transmit_Data guiding = Request(Udp::Command::Set_Autoguiding);
  guiding.Parameters = {50, 1'000'000, (1U << 28) - 1};
  cases.push_back({guiding, header + "08 00 00 00 00 00 00 32 40 42 0f f0 ff ff ff"});
  // One action for each drive; the list lengths are in bytes 10 and 11.
  Udp::Transmit_Data update = Request(Udp::Command::Update);
  update.Action_List_1.Append({1, 0x01020304, 5, Acceleration_Kind::Decelerate, Step_Direction::Forward});
  update.Action_List_2.Append({0, 7, 256, Acceleration_Kind::Keep_Speed, Step_Direction::Backward});
  cases.push_back({update, header + "04 01 01 00 00 00 00 "
                                    "01 00 00 00 04 03 02 01 05 00 00 00 01 01 00 00 "
                                    "00 00 00 00 07 00 00 00 00 01 00 00 02 00 00 00"});
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes_Of(c.request), Hex(c.bytes)) << Udp::Image_Of(c.request.The_Command);
  }
}

TEST(Udp_Datagrams, AnUpdateCarriesSixteenBytesPerAction) {
  const Action pause{100, 0, 0, Acceleration_Kind::Keep_Speed, Step_Direction::Undefined};
  for (const int count : {0, 8, 16}) {
    Udp::Transmit_Data update = Request(Udp::Command::Update);
    update.Action_List_1 = List_Of(count, pause);
    update.Action_List_2 = List_Of(count, pause);
    const Bytes bytes = Bytes_Of(update);
    EXPECT_EQ(bytes.size(), 16U + 32U * static_cast<std::size_t>(count));
    EXPECT_EQ(bytes[10], count);
    EXPECT_EQ(bytes[11], count);
  }
  EXPECT_EQ(Udp::Largest_Request, 528U);
  // A list can hold no more than 16 actions, so no longer one reaches the wire.
  Action_List full = List_Of(16, pause);
  EXPECT_THROW(full.Append(pause), Constraint_Error);
}

// A reply of every field: sentinel CAFEBABE, version 2.4.7, Synchronised, error 2,
// 2932 deci-kelvin, Left and Up, synch Synchronised, 60,000,000 clocks a minute, time
// 1 s + 5 ns, positions -2 and 1000, offsets 3 and -4, delay 20,000 us, next 01020304.
const std::string Full_Reply =
    "be ba fe ca 02 04 07 00 01 04 02 09 74 0b 05 05 "
    "00 87 93 03 00 00 00 00 05 ca 9a 3b 00 00 00 00 "
    "fe ff ff ff e8 03 00 00 03 00 00 00 fc ff ff ff "
    "20 4e 00 00 04 03 02 01";

std::optional<Udp::Telescope_Data> Reply_Of(const Bytes& bytes, std::string* refusal = nullptr) {
  return Udp::Reply_Of(bytes.data(), bytes.size(), refusal);
}

TEST(Udp_Datagrams, AReplyIsReadFieldByField) {
  const std::optional<Udp::Telescope_Data> reply = Reply_Of(Hex(Full_Reply));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->The_Sentinel, 0xCAFEBABE);
  EXPECT_EQ(reply->The_Version, (Udp::Protocol_Version{2, 4, 7}));
  EXPECT_EQ(reply->The_Protocol_Type, 1);
  EXPECT_EQ(reply->The_Device_State, Device::State::Synchronised);
  EXPECT_EQ(reply->The_Error_State, Udp::Error_State::No_Increment_In_Time);
  EXPECT_EQ(reply->Telescope_Id, 9);
  EXPECT_EQ(reply->Temperature, 2932);
  EXPECT_TRUE(reply->Left);
  EXPECT_FALSE(reply->Right);
  EXPECT_TRUE(reply->Up);
  EXPECT_FALSE(reply->Down);
  EXPECT_EQ(reply->The_Synch_State, Device::Time_Synch_State::Synchronised);
  EXPECT_EQ(reply->Clocks_Per_Minute, 60'000'000U);
  EXPECT_EQ(reply->The_Time, Time::Ut{1'000'000'005});
  EXPECT_EQ(reply->Actual_Data.Positions, (Motor::Io::Step_Positions{-2, 1000}));
  EXPECT_EQ(reply->Actual_Data.Offsets, (Motor::Io::Step_Positions{3, -4}));
  EXPECT_EQ(reply->Next_Maximum_Delay, 20'000U);
  EXPECT_EQ(reply->Next_Sentinel, 0x01020304U);
  // 0xF0: only the unused bits.
  Bytes no_keys = Hex(Full_Reply);
  no_keys[14] = 0xF0;
  const auto released = Reply_Of(no_keys);
  ASSERT_TRUE(released);
  EXPECT_FALSE(released->Left || released->Right || released->Up || released->Down);
}

TEST(Udp_Datagrams, ADatagramThatIsNoReplyIsRefused) {
  struct Case {
    std::size_t at;  // the byte changed, or the length when no byte is changed
    int value;       // -1: the length changes
    bool taken;
  };
  const Case cases[] = {
      {55, -1, false}, {57, -1, false}, {0, -1, false}, {9, 7, false}, {9, 6, true},
      {10, 5, false},  {10, 4, true},   {15, 6, false}, {15, 0, true},
  };
  for (const Case& c : cases) {
    Bytes bytes = Hex(Full_Reply);
    if (c.value < 0) {
      bytes.resize(c.at, 0);
    } else {
      bytes[c.at] = static_cast<std::uint8_t>(c.value);
    }
    std::string refusal;
    EXPECT_EQ(Reply_Of(bytes, &refusal).has_value(), c.taken) << c.at << " " << c.value;
    EXPECT_EQ(refusal.empty(), c.taken) << refusal;
  }
  // The hottest board that can be shown is 35,500 deci-kelvin (3276.75 degrees).
  for (const auto& [temperature, taken] : {std::pair{35'500, true}, std::pair{35'501, false}, {65'535, false}}) {
    Bytes bytes = Hex(Full_Reply);
    bytes[12] = static_cast<std::uint8_t>(temperature);
    bytes[13] = static_cast<std::uint8_t>(temperature >> 8);
    EXPECT_EQ(Reply_Of(bytes).has_value(), taken) << temperature;
  }
  // A clock the program cannot count with: within a day of either end of its time scale.
  constexpr std::int64_t Day = 86'400'000'000'000;
  constexpr std::int64_t Last = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t First = std::numeric_limits<std::int64_t>::min();
  for (const auto& [time, taken] : {std::pair{Last, false},
                                    std::pair{Last - Day + 1, false},
                                    {Last - Day, true},
                                    {First, false},
                                    {First + Day - 1, false},
                                    {First + Day, true},
                                    {-1, true}}) {
    Bytes bytes = Hex(Full_Reply);
    for (int n = 0; n < 8; ++n) {
      bytes[24 + static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(time) >> (8 * n));
    }
    EXPECT_EQ(Reply_Of(bytes).has_value(), taken) << time;
  }
}

TEST(Udp_Datagrams, TemperaturesAreSixteenthsOfADegree) {
  EXPECT_EQ(Udp::Celsius_Of(2932).Raw(), 319);  // 19.95 degrees, 319.2 sixteenths
  EXPECT_EQ(Udp::Celsius_Of(0), Motor::Unknown_Board_Temperature);
  EXPECT_EQ(Udp::Celsius_Of(35'500).Raw(), Motor::Celsius::Raw_Last);
  EXPECT_EQ(Udp::Celsius_Of(2731).Raw(), -2);  // -0.15 degrees: -2.4 sixteenths
  EXPECT_EQ(Udp::Celsius_Of(2735).Raw(), 4);   // 0.25 degrees
}

TEST(Udp_Datagrams, VersionsMapToTheFirmware) {
  using Motor::Hardware_Version;
  const std::pair<Udp::Protocol_Version, Hardware_Version> cases[] = {
      {{2, 4, 7}, Hardware_Version::Stepper_Version_1}, {{2, 3, 0}, Hardware_Version::Stepper_Version_0},
      {{2, 5, 0}, Hardware_Version::Unknown},           {{3, 3, 0}, Hardware_Version::Unknown},
      {{1, 5, 3}, Hardware_Version::Unknown},
  };
  for (const auto& [version, hardware] : cases) {
    EXPECT_EQ(Udp::Hardware_Version_Of(version), hardware) << Udp::Image_Of(version);
  }
  EXPECT_EQ(Udp::Image_Of(Udp::Protocol_Version{2, 4, 1}), "2.4.1");
  EXPECT_EQ(Udp::Image_Of(Udp::Protocol_Version{10, 0, 300}), "10.0.300");
  EXPECT_EQ(Udp::Image_Of(Udp::Command::Update_Directions), "UPDATE_DIRECTIONS");
  EXPECT_EQ(Udp::Image_Of(Udp::Error_State::No_Action_Provided), "NO_ACTION_PROVIDED");
}

TEST(Udp_Datagrams, KeysHeldDownMakeTheHandBoxCommands) {
  using Device::Command;
  // Index: Left 1, Right 2, Up 4, Down 8.
  const Command expected[16] = {
      Command::No_Command, Command::Move_Left,  Command::Move_Right, Command::No_Command,
      Command::Move_Up,    Command::Increase,   Command::Stop,       Command::No_Command,
      Command::Move_Down,  Command::Decrease,   Command::Enter,      Command::No_Command,
      Command::No_Command, Command::No_Command, Command::No_Command, Command::No_Command,
  };
  for (int keys = 0; keys < 16; ++keys) {
    EXPECT_EQ(Udp::Command_Of(keys & 1, keys & 2, keys & 4, keys & 8), expected[keys]) << keys;
  }
}

// ---- the link against an emulated controller ----

class Udp_Link : public testing::Test {
 protected:
  Udp_Link() {
    Error::Message();  // no message left pending by an earlier test
    Device::Steps_Per_Revolution steps;
    steps[D1] = 3'600'000;
    steps[D2] = 3'600'000;
    Motor::Values epsilon;
    Motor::Io::Define(Frequency, steps, {2.0, 1.0, D1}, {2.0, 1.0, D2}, epsilon);
    Udp::Set_Autoguiding_Rate(0);
    Udp::Set_Handbox_Handler([this](Device::Command the_command) {
      std::lock_guard guard(lock_);
      commands_.push_back(the_command);
    });
  }
  ~Udp_Link() override {
    if (started_) {
      Udp::Finish();
      states.Join();
    } else if (connection_) {
      Network::Udp::Close(connection_->Socket);
    }
    Udp::Set_Handbox_Handler(nullptr);
  }

  // The test is the host, and it hands over no slices but those it names: at every other
  // tick the controller runs on without one, as a real one does.
  void Make_Emulator(Udp::Protocol_Version version) {
    emulator = std::make_unique<Emulator::Udp_Controller>(Frequency, Emulator::Pacing::Lock_Step, version);
    emulator->Bound_Holds(Emulator::Stalled_Host_Hold);
  }
  Parameter::Connection Connection() {
    connection_ = emulator->Connection();
    return *connection_;
  }
  // The connection once the link's connect has found the controller on it.
  void Connect() {
    connection_ = emulator->Connected();
    link_begins_ = emulator->Requests().size();
  }
  // How long the link waits for a reply before it asks again.
  std::chrono::system_clock::duration Receive_Time_Out() const {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(connection_->Socket.The_Timeout);
  }
  // The requests from From on that the link sent again, or began a new chain with,
  // although it had the answer to the request before (Emulator::Needless_Repeats). While
  // the link only polls, it pauses after each reply.
  std::vector<std::size_t> Needless_Repeats_From(std::size_t from, bool polls_only) {
    const Emulator::Link_Rules rules{Receive_Time_Out(), polls_only ? Shortest_Poll_Pause : Any_Pause};
    return Emulator::Needless_Repeats(emulator->Requests(), from, rules, link_begins_);
  }
  std::vector<std::chrono::system_clock::duration> Pauses_After_Replies_From(std::size_t from) {
    return Emulator::Pauses_After_Replies(emulator->Requests(), from, link_begins_);
  }
  // The first request of the link's own (after the connect's).
  std::size_t Link_Begins() const { return link_begins_; }
  void Start() {
    Connect();
    Start_Link();
  }
  void Start_Link() {
    Start_Unfetched();
    states.Start(Udp::Actual_Stepper_State);
  }
  // The link runs, and nobody fetches its states but the test.
  void Start_Unfetched() {
    Udp::Start();
    started_ = true;
  }
  // The controller knows its first-step periods and positions: it stands.
  void Start_Stopped() {
    Start();
    Udp::Set_Initial_Count(10'000, 10'000);
    Udp::Set_Step_Positions({1000, -1000});
    ASSERT_GE(states.Wait_For(Device::State::Stopped), 0);
    ASSERT_TRUE(Udp::Step_Position_Known());
  }
  std::vector<Emulator::Request> Requests_From(std::size_t from) {
    std::vector<Emulator::Request> all = emulator->Requests();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())));
    return all;
  }
  // Waits until the controller has answered the given number of requests more.
  bool Answered_Beyond(std::size_t from, std::size_t count) {
    return Fixture::Eventually([&] {
      std::size_t answered = 0;
      for (const Emulator::Request& r : Requests_From(from)) {
        answered += r.Replied ? 1 : 0;
      }
      return answered >= count;
    });
  }
  std::vector<Device::Command> Commands() {
    std::lock_guard guard(lock_);
    return commands_;
  }
  static bool Has(const std::vector<Device::State>& states, Device::State the_state) {
    return std::find(states.begin(), states.end(), the_state) != states.end();
  }

  // The link gives up on a request that has had no reply for this long.
  static constexpr std::chrono::system_clock::duration Loss_Window = std::chrono::milliseconds(500);

  Fixture::Jumping_Clock clock{Os::Clock::Utc(2026, 3, 20, 21, 0, 20)};
  Os::Clock::Scoped_Source source{clock};
  std::unique_ptr<Emulator::Udp_Controller> emulator =
      std::make_unique<Emulator::Udp_Controller>(Frequency, Emulator::Pacing::Lock_Step);
  Fixture::Link_States states;

 private:
  // The link pauses at least 5 ms between a reply and its next poll (measured on another
  // clock than the stamps: a little less).
  static constexpr std::chrono::system_clock::duration Shortest_Poll_Pause = std::chrono::milliseconds(4);
  static constexpr std::chrono::system_clock::duration Any_Pause{};

  std::optional<Parameter::Connection> connection_;
  std::size_t link_begins_ = 0;
  bool started_ = false;
  std::mutex lock_;
  std::vector<Device::Command> commands_;
};

TEST_F(Udp_Link, ConnectsToTheFirmwaresItKnowsAndRefusesOthers) {
  using Motor::Hardware_Version;
  const std::pair<Udp::Protocol_Version, Hardware_Version> cases[] = {
      {{2, 3, 9}, Hardware_Version::Stepper_Version_0},
      {{2, 4, 0}, Hardware_Version::Stepper_Version_1},
      {{2, 2, 0}, Hardware_Version::Unknown},
      {{2, 5, 1}, Hardware_Version::Unknown},
  };
  for (const auto& [version, hardware] : cases) {
    Make_Emulator(version);
    const Parameter::Connection connection = emulator->Connection();
    if (hardware == Hardware_Version::Unknown) {
      EXPECT_THROW(Udp::Connect_Device(connection), Error::Occurred);
      EXPECT_EQ(Error::Message(), "Can't connect the telescope (firmware update required in stepper hardware.)");
    } else {
      Udp::Connect_Device(connection);
      EXPECT_EQ(Udp::Stepper_Version(), hardware) << Udp::Image_Of(version);
    }
    Network::Udp::Close(connection.Socket);
    ASSERT_TRUE(emulator->Settled());
    // One request, asked again only when its answer came too late.
    const std::vector<Emulator::Request> requests = emulator->Requests();
    ASSERT_GE(requests.size(), 1U);
    for (const Emulator::Request& request : requests) {
      EXPECT_EQ(request.Command, static_cast<std::uint8_t>(Udp::Command::Get_Data));
      EXPECT_EQ(request.The_Sentinel, Udp::Start_Sentinel);
    }
    EXPECT_EQ(Emulator::Needless_Repeats(requests, 0, {Time_Out_Of(connection)}), std::vector<std::size_t>{});
  }
}

// A controller whose answers come later than the socket's receive time-out (a wireless
// link, a busy machine) is asked again, and found; the answers to the requests still out
// then are read away, so that none is left for the link to take.
TEST_F(Udp_Link, ConnectsToAControllerThatAnswersLate) {
  constexpr auto Late = std::chrono::milliseconds(300);
  emulator->Set_Reply_Time(Late);
  const Parameter::Connection connection = Connection();
  Fixture::Standstill_Watch& watch = Fixture::Standstill_Watch::Started();
  const auto limit = std::chrono::system_clock::now() + Udp::Connect_Time_Limit;
  const auto began = Fixture::Standstill_Watch::Steady::now();
  Udp::Connect_Device(connection);
  const auto ended = Fixture::Standstill_Watch::Steady::now();
  EXPECT_EQ(Udp::Stepper_Version(), Motor::Hardware_Version::Stepper_Version_1);
  ASSERT_TRUE(emulator->Settled());
  const std::vector<Emulator::Request> requests = emulator->Requests();
  ASSERT_GE(requests.size(), 1U);
  // Asked again, but where the process stood meanwhile: that time is no silence of the
  // controller's.
  if (watch.Stood(began, ended) == Fixture::Standstill_Watch::Steady::duration{}) {
    EXPECT_GE(requests.size(), 2U);
  }
  EXPECT_GE(requests[0].Reply_Left_After - requests[0].Sent_At, Time_Out_Of(connection));  // late indeed
  // Every answer that left within the connect's limit has been read away; only one that left
  // after it (a host held up past the limit) may wait in the socket, where the link drops it.
  int after_the_limit = 0;
  for (const Emulator::Request& request : requests) {
    EXPECT_EQ(request.Command, static_cast<std::uint8_t>(Udp::Command::Get_Data));
    EXPECT_TRUE(request.Replied);
    after_the_limit += request.Reply_Left_Before >= limit ? 1 : 0;
  }
  int left_behind = 0;
  std::uint8_t left[Udp::Reply_Length + 16];
  while (::recv(connection.Socket.The_Socket, left, sizeof left, MSG_DONTWAIT) >= 0) {
    ++left_behind;
  }
  EXPECT_LE(left_behind, after_the_limit);
}

// A connect held up with the host past its limit (the process paused) before the answer has
// come: the time it stood is no silence of the controller's, and the answer that comes after
// is taken.
TEST_F(Udp_Link, ConnectsWhenTheHostStoodPastTheConnectsLimit) {
  using std::chrono::milliseconds;
  emulator->Set_Reply_Time(Udp::Connect_Time_Limit + milliseconds(400));
  const Parameter::Connection connection = Connection();
  std::thread pauser([] {
    std::this_thread::sleep_for(milliseconds(50));
    Fixture::Pause_Process(Udp::Connect_Time_Limit + milliseconds(200));
  });
  EXPECT_NO_THROW(Udp::Connect_Device(connection)) << Error::Message();
  pauser.join();
  EXPECT_EQ(Udp::Stepper_Version(), Motor::Hardware_Version::Stepper_Version_1);
}

// A controller that never answers is asked a few times, each time after twice the wait
// before, and given up after the connect's time.
TEST_F(Udp_Link, GivesUpOnASilentControllerAfterTheConnectsTime) {
  emulator->Set_Silent(true);
  const Parameter::Connection connection = Connection();
  Fixture::Standstill_Watch& watch = Fixture::Standstill_Watch::Started();
  const auto before = Fixture::Standstill_Watch::Steady::now();
  EXPECT_THROW(Udp::Connect_Device(connection), Error::Occurred);
  const auto after = Fixture::Standstill_Watch::Steady::now();
  const auto took = after - before;
  EXPECT_EQ(Error::Message(), "Can't connect the telescope");
  EXPECT_GE(took, Udp::Connect_Time_Limit);
  // The time the process stood is no time the controller was silent (the connect's limit
  // moves on by it, and a wait's first look after it).
  EXPECT_LT(took - watch.Stood(before, after), Udp::Connect_Time_Limit + std::chrono::seconds(1));
  ASSERT_TRUE(emulator->Settled());
  const std::vector<Emulator::Request> requests = emulator->Requests();
  ASSERT_GE(requests.size(), 2U);
  EXPECT_LE(requests.size(), 5U);
  auto wait = Time_Out_Of(connection);
  for (std::size_t n = 1; n < requests.size(); ++n, wait *= 2) {
    EXPECT_GE(requests[n].Sent_At - requests[n - 1].Sent_At, wait) << n;
  }
}

// A silent controller, while another sender offers a perfect reply from elsewhere: the
// link's socket only hears the controller.
TEST_F(Udp_Link, HearsOnlyTheControllersAddress) {
  emulator->Set_Silent(true);
  const Parameter::Connection connection = Connection();
  const int intruder = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(intruder, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(Network::Udp::Port_Of(connection.Socket));
  Bytes reply = Hex(Full_Reply);
  for (int n = 0; n < 4; ++n) {
    reply[n] = static_cast<std::uint8_t>(Udp::Start_Sentinel >> (8 * n));
  }
  ASSERT_EQ(::sendto(intruder, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(reply.size()));
  ::close(intruder);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_THROW(Udp::Connect_Device(connection), Error::Occurred);
  EXPECT_EQ(Error::Message(), "Can't connect the telescope");
  // After the connect's whole time: the intruder's reply was not taken.
  EXPECT_GE(std::chrono::steady_clock::now() - before, Udp::Connect_Time_Limit);
  EXPECT_THROW(Udp::Stepper_Version(), Exceptions::Traced);
}

TEST_F(Udp_Link, PollsAlongTheSentinelChainEveryTenthOfASecond) {
  emulator->Set_Next_Delay(500'000);  // asks for less than half a second: still 0.1 s
  Start();
  ASSERT_TRUE(Answered_Beyond(Link_Begins(), 6));
  const std::vector<Emulator::Request> requests = Requests_From(Link_Begins());
  EXPECT_EQ(requests[0].The_Sentinel, Udp::Start_Sentinel);  // the thread's own chain
  for (const Emulator::Request& request : requests) {
    EXPECT_EQ(request.Command, static_cast<std::uint8_t>(Udp::Command::Get_Data));
  }
  // Each poll carried the sentinel the controller announced: it was sent again, or a new
  // chain begun, only when the reply came too late.
  EXPECT_EQ(Needless_Repeats_From(Link_Begins(), false), std::vector<std::size_t>{});
  // A poll a tenth of a second after the reply before, as the link sent them; a busy
  // machine may hold one up now and then, not most.
  const std::vector<std::chrono::system_clock::duration> pauses = Pauses_After_Replies_From(Link_Begins());
  ASSERT_GE(pauses.size(), 4U);
  for (const auto pause : pauses) {
    EXPECT_GE(pause, std::chrono::milliseconds(90));
  }
  EXPECT_LT(Median_Of(pauses), std::chrono::milliseconds(200));
  ASSERT_GE(states.Wait_For(Device::State::Startup), 0);
  EXPECT_FALSE(Udp::Step_Position_Known());
  EXPECT_EQ(Udp::Time_Synch_State(), Device::Time_Synch_State::Idle);
  EXPECT_EQ(Udp::Actual_Temperature().Raw(), 319);
}

// The controller's wish for a sooner poll is followed down to a few milliseconds.
TEST_F(Udp_Link, PollsSoonerWhenAskedButNeverWithoutPause) {
  const std::pair<Udp::Micro_Seconds, std::pair<double, double>> cases[] = {
      {20'000, {0.015, 0.070}},
      {0, {0.004, 0.045}},
  };
  Start();
  for (const auto& [delay, bounds] : cases) {
    emulator->Set_Next_Delay(delay);
    ASSERT_TRUE(Answered_Beyond(emulator->Requests().size(), 2));  // the new wish is heard
    const std::size_t from = emulator->Requests().size();
    ASSERT_TRUE(Answered_Beyond(from, 11));
    // As the link sent them, after the reply before; a busy machine may hold one up now
    // and then, not most.
    const std::vector<std::chrono::system_clock::duration> pauses = Pauses_After_Replies_From(from);
    ASSERT_GE(pauses.size(), 5U) << delay;
    const auto seconds = [](auto duration) { return std::chrono::duration<double>(duration).count(); };
    EXPECT_GE(seconds(*std::min_element(pauses.begin(), pauses.end())), bounds.first) << delay;
    EXPECT_LE(seconds(Median_Of(pauses)), bounds.second) << delay;
  }
}

// The replies to a move get lost twice: the link sends the same request again, and the
// controller, recognising it, runs the move once.
TEST_F(Udp_Link, SendsARequestAgainWhenItsReplyIsLost) {
  Start_Stopped();
  emulator->Inject(Fault::Lost, 2, Udp::Command::Update);
  const std::size_t from = emulator->Requests().size();
  const Action_List move = Motor::Io::Action_List_For(100, 10'000, 1'000);
  Udp::Transfer_Actions(move, Motor::Io::No_Actions);
  ASSERT_TRUE(Fixture::Eventually([&] { return emulator->Step_Data().Positions.M1 == 1100; }));
  std::vector<Emulator::Request> requests;
  ASSERT_TRUE(Fixture::Eventually([&] {
    requests = Requests_From(from);
    while (!requests.empty() && requests.front().Command != static_cast<std::uint8_t>(Udp::Command::Update)) {
      requests.erase(requests.begin());  // a poll sent before the move was handed over
    }
    return requests.size() >= 3 && requests[2].Replied;
  }));
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(requests[n].Command, static_cast<std::uint8_t>(Udp::Command::Update));
    EXPECT_EQ(requests[n].The_Sentinel, requests[0].The_Sentinel);
    EXPECT_EQ(requests[n].Length, 16U + 16U * static_cast<std::size_t>(move.Count()));
  }
  EXPECT_TRUE(requests[1].Is_Resend && requests[2].Is_Resend);
  // Each resend followed a receive time-out, as the link sent them.
  EXPECT_GE(requests[1].Sent_At - requests[0].Sent_At, Receive_Time_Out());
  EXPECT_GE(requests[2].Sent_At - requests[1].Sent_At, Receive_Time_Out());
  ASSERT_TRUE(Fixture::Eventually([&] { return emulator->State() == Device::State::Stopped; }));
  EXPECT_EQ(emulator->Step_Data().Positions.M1, 1100);  // not 1200
  // The third reply, within the half-second window, kept the link (unless a busy machine
  // held the controller until the window was nearly over).
  if (requests[2].Reply_Left_Before - requests[0].Sent_At < Loss_Window - Receive_Time_Out()) {
    EXPECT_FALSE(Has(states.States(), Device::State::Disconnected));
  }
}

// A controller that begins to report an error state (it drops the actions it is sent
// until its positions are set): the link reports Fault once, before the controller's own
// state, and again only for a new error.
TEST_F(Udp_Link, ReportsAControllerErrorAsAFaultOncePerError) {
  Start_Stopped();
  for (int error = 0; error < 2; ++error) {
    SCOPED_TRACE(error);
    const std::size_t reports = states.Count();
    emulator->Set_Error(Udp::Error_State::No_Action_Provided);
    const int fault = states.Wait_For(Device::State::Fault, reports);
    ASSERT_GE(fault, 0);
    ASSERT_TRUE(Answered_Beyond(emulator->Requests().size(), 3));  // the error stays
    Udp::Set_Step_Positions({1000, -1000});
    ASSERT_TRUE(Fixture::Eventually([&] { return emulator->Error_State() == Udp::Error_State::No_Error; }));
    ASSERT_TRUE(Answered_Beyond(emulator->Requests().size(), 2));
    const std::vector<Device::State> after = states.States();
    EXPECT_EQ(std::count(after.begin() + fault, after.end(), Device::State::Fault), 1);
  }
}

// A silent controller: the request is sent about five times in half a second, then the
// link is lost, forgets positions and temperature and starts a new chain; it comes back
// as soon as the controller answers again.
TEST_F(Udp_Link, LosesTheLinkToASilentControllerAndFindsItAgain) {
  Start_Stopped();
  const std::size_t reports = states.Count();
  emulator->Set_Silent(true);
  const std::size_t from = emulator->Requests().size();
  const int lost = states.Wait_For(Device::State::Disconnected, reports, 3.0);
  const auto seen_lost = std::chrono::system_clock::now();
  ASSERT_GE(lost, 0);
  EXPECT_FALSE(Udp::Step_Position_Known());
  EXPECT_EQ(Udp::Actual_Temperature(), Motor::Unknown_Board_Temperature);
  ASSERT_TRUE(Fixture::Eventually([&] {
    return Requests_From(from).size() >= 2 && Requests_From(from).back().The_Sentinel == Udp::Start_Sentinel;
  }));
  const std::vector<Emulator::Request> requests = Requests_From(from);
  std::size_t sends = 0;
  while (sends < requests.size() && requests[sends].The_Sentinel == requests[0].The_Sentinel) {
    ++sends;
  }
  // As the link sent them: it asks again once the receive time-out it set has passed, so
  // no more than six times in its window, and gives up no sooner than its half-second
  // window after the controller last answered. A busy machine only makes either longer.
  ASSERT_GE(sends, 3U);
  EXPECT_LE(sends, 6U);
  ASSERT_LT(sends, requests.size());
  std::vector<std::chrono::system_clock::duration> gaps;
  for (std::size_t n = 1; n < sends; ++n) {
    gaps.push_back(requests[n].Sent_At - requests[n - 1].Sent_At);
    EXPECT_GE(gaps.back(), Receive_Time_Out()) << n;
  }
  // Once each time-out has passed: a busy machine may hold one up now and then, not most.
  EXPECT_LT(Median_Of(gaps), Receive_Time_Out() * 3 / 2);
  std::chrono::system_clock::time_point last_reply{};
  for (const Emulator::Request& request : emulator->Requests()) {
    last_reply = std::max(last_reply, request.Reply_Left_After);  // it came no sooner
  }
  EXPECT_GE(seen_lost - last_reply, Loss_Window);
  emulator->Set_Silent(false);
  ASSERT_GE(states.Wait_For(Device::State::Stopped, static_cast<std::size_t>(lost) + 1), 0);
  EXPECT_TRUE(Udp::Step_Position_Known());
  EXPECT_EQ(Udp::Actual_Step_Data().Positions, (Motor::Io::Step_Positions{1000, -1000}));
  EXPECT_EQ(Udp::Actual_Temperature().Raw(), 319);
}

// The link loses the controller and finds it again before the motor receiver comes for
// the state (a receiver held up on a busy machine): the loss is told all the same, then
// the state the controller has again. The lost link dropped the request it was sending,
// which only the loss tells.
TEST_F(Udp_Link, ALossIsToldAlsoWhenTheControllerWasFoundAgainFirst) {
  Connect();
  Start_Unfetched();
  EXPECT_EQ(Udp::Actual_Stepper_State(), Device::State::Startup);
  const std::size_t from = emulator->Requests().size();
  // The replies to every copy within the window are lost, and to the first copies of the
  // new chain's first request (however many copies a busy machine let the link send).
  emulator->Inject(Fault::Lost, 8);
  // Found again: the link has taken the reply to its new chain's first request once it
  // sends the sentinel that reply announced.
  ASSERT_TRUE(Fixture::Eventually([&] {
    const std::vector<Emulator::Request> requests = Requests_From(from);
    bool begun = false;
    for (const Emulator::Request& r : requests) {
      if (r.The_Sentinel == Udp::Start_Sentinel) {
        begun = true;
      } else if (begun) {
        return true;
      }
    }
    return false;
  }));
  // Else the next call would wait for a state that never comes.
  ASSERT_EQ(Udp::Actual_Stepper_State(), Device::State::Disconnected);
  EXPECT_EQ(Udp::Actual_Stepper_State(), Device::State::Startup);
}

// A reply that is too short or too long, garbled, out of range, for another request or
// from another firmware counts as no reply: the link asks again and stays up.
TEST_F(Udp_Link, TakesAFaultyReplyForNone) {
  Start_Stopped();
  const Fault faults[] = {Fault::Short,         Fault::Long,       Fault::Garbled, Fault::Bad_State,
                          Fault::Bad_Error,     Fault::Bad_Synch,  Fault::Hot,     Fault::Wrong_Sentinel,
                          Fault::Wrong_Version, Fault::Time_At_End};
  for (const Fault fault : faults) {
    const std::size_t from = emulator->Requests().size();
    emulator->Inject(fault);
    ASSERT_TRUE(Fixture::Eventually([&] {
      for (const Emulator::Request& r : Requests_From(from)) {
        if (r.Is_Resend && r.Replied) {
          return true;
        }
      }
      return false;
    })) << static_cast<int>(fault);
  }
  ASSERT_TRUE(Answered_Beyond(emulator->Requests().size(), 2));
  EXPECT_FALSE(Has(states.States(), Device::State::Disconnected));
  EXPECT_TRUE(Udp::Step_Position_Known());
  EXPECT_EQ(Udp::Actual_Temperature().Raw(), 319);  // the hot reply was not read
  EXPECT_EQ(Udp::Actual_Step_Data().Positions, (Motor::Io::Step_Positions{1000, -1000}));
}

TEST_F(Udp_Link, TurnsKeysIntoOneCommandOnPressAndOneOnRelease) {
  using Device::Command;
  Start_Stopped();
  struct Step {
    std::uint8_t keys;
    std::vector<Command> commands;  // all so far
  };
  const Step steps[] = {
      {1, {Command::Move_Left}},                                                                // Left
      {1 | 4, {Command::Move_Left}},                                                            // and Up: nothing
      {4, {Command::Move_Left}},                                                                // not released yet
      {0, {Command::Move_Left, Command::No_Command}},                                           // all released
      {2 | 8, {Command::Move_Left, Command::No_Command, Command::Enter}},                       // Right and Down
      {0, {Command::Move_Left, Command::No_Command, Command::Enter, Command::No_Command}},      //
      {1 | 2, {Command::Move_Left, Command::No_Command, Command::Enter, Command::No_Command}},  // no meaning
  };
  for (const Step& step : steps) {
    emulator->Set_Keys(step.keys);
    ASSERT_TRUE(Answered_Beyond(emulator->Requests().size(), 3));
    EXPECT_EQ(Commands(), step.commands) << int{step.keys};
  }
  // While guiding the keys are the guider's.
  emulator->Set_Keys(0);
  Udp::Set_Autoguiding_Rate(50);
  Udp::Define_Autoguiding();
  ASSERT_TRUE(Answered_Beyond(emulator->Requests().size(), 3));
  emulator->Set_Keys(1);
  ASSERT_TRUE(Answered_Beyond(emulator->Requests().size(), 3));
  EXPECT_EQ(Commands().size(), 4U);
}

// Keys held down when the link is lost count as released: the input queue is not left
// with a move that no release will ever end. Still held when the link is back, they are
// a new press.
TEST_F(Udp_Link, ReleasesTheKeysWhenTheLinkIsLost) {
  using Device::Command;
  Start_Stopped();
  emulator->Set_Keys(1);
  ASSERT_TRUE(Fixture::Eventually([&] { return Commands().size() == 1; }));
  const std::size_t reports = states.Count();
  emulator->Set_Silent(true);
  const int lost = states.Wait_For(Device::State::Disconnected, reports, 3.0);
  ASSERT_GE(lost, 0);
  // The release is handed over after the loss is told.
  ASSERT_TRUE(Fixture::Eventually([&] { return Commands().size() >= 2; }));
  EXPECT_EQ(Commands(), (std::vector<Command>{Command::Move_Left, Command::No_Command}));
  emulator->Set_Silent(false);
  ASSERT_GE(states.Wait_For(Device::State::Stopped, static_cast<std::size_t>(lost)), 0);
  ASSERT_TRUE(Fixture::Eventually([&] { return Commands().size() == 3; }));
  EXPECT_EQ(Commands(), (std::vector<Command>{Command::Move_Left, Command::No_Command, Command::Move_Left}));
}

// A stop handed over while the controller does not answer (a cable pulled during a move)
// is not lost with the link: it goes out first when the controller answers again. The
// controller runs in real time, so that the move lasts.
TEST_F(Udp_Link, StopsAMoveWhenTheControllerAnswersAgain) {
  Os::Clock::System system_clock;
  Os::Clock::Scoped_Source real_time{system_clock};
  emulator = std::make_unique<Emulator::Udp_Controller>(Frequency, Emulator::Pacing::Real_Time);
  Start_Stopped();
  Udp::Transfer_Actions(Motor::Io::Action_List_For(100'000, 10'000, 1'000), Motor::Io::No_Actions);  // 100 s
  ASSERT_TRUE(Fixture::Eventually([&] { return emulator->State() == Device::State::Moving; }));
  emulator->Set_Silent(true);
  const std::size_t reports = states.Count();
  Udp::Stop_All();
  ASSERT_GE(states.Wait_For(Device::State::Disconnected, reports, 3.0), 0);
  ASSERT_EQ(emulator->State(), Device::State::Moving);
  emulator->Set_Silent(false);
  ASSERT_TRUE(Fixture::Eventually([&] { return emulator->State() == Device::State::Stopped; }, 2.0));
  EXPECT_LT(emulator->Step_Data().Positions.M1, 1000 + 10'000);
}

// A controller whose port is closed refuses every request at once: each refusal loses
// the link, and the stop that waits for the link goes out again only after the usual
// tenth of a second, not without pause.
TEST_F(Udp_Link, AsksARefusingControllerOnlyEveryTenthOfASecond) {
  Start_Stopped();
  emulator.reset();
  const std::size_t from = states.Count();
  const auto began = std::chrono::steady_clock::now();
  Udp::Stop_All();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A Disconnected report for each lost link: a few a tenth of a second at most, however
  // long the sleep lasted (ten in half a second on a quiet machine).
  const std::size_t reports = states.Count() - from;
  const auto tenths = (std::chrono::steady_clock::now() - began) / std::chrono::milliseconds(100);
  EXPECT_LE(reports, 2U * static_cast<std::size_t>(tenths));
  EXPECT_GE(states.Wait_For(Device::State::Disconnected, from), 0);
}

// Keys held down when guiding begins are the guider's from then on: the move they began
// ends, since no release of them will reach the input queue.
TEST_F(Udp_Link, ReleasesTheKeysWhenGuidingBegins) {
  using Device::Command;
  Start_Stopped();
  emulator->Set_Keys(1);
  ASSERT_TRUE(Fixture::Eventually([&] { return Commands().size() == 1; }));
  Udp::Set_Autoguiding_Rate(50);
  Udp::Define_Autoguiding();
  ASSERT_TRUE(Fixture::Eventually([&] { return Commands().size() == 2; }));
  emulator->Set_Keys(0);
  ASSERT_TRUE(Answered_Beyond(emulator->Requests().size(), 3));
  EXPECT_EQ(Commands(), (std::vector<Command>{Command::Move_Left, Command::No_Command}));
}

// Replies that arrive twice are read once: the copies are not taken for replies to the
// requests that follow, so those go out once each, not twice or more from then on.
TEST_F(Udp_Link, ReadsAReplyThatArrivesTwiceOnce) {
  Start_Stopped();
  const std::size_t from = emulator->Requests().size();
  emulator->Inject(Fault::Duplicated, 3);
  ASSERT_TRUE(Answered_Beyond(from, 24));
  // A request is sent again only when its reply came too late, or a copy that came late
  // was read first.
  EXPECT_EQ(Needless_Repeats_From(from, true), std::vector<std::size_t>{});
}

// While a request waits for its turn, a later one of the same slot replaces it; a guiding
// correction does not replace a guiding rate. The controller is silent while the requests
// are handed over, so that the link is busy with a request of its own until they are all
// in their slots, however slow the machine.
TEST_F(Udp_Link, KeepsTheLatestRequestOfEachSlot) {
  Start_Stopped();
  struct Case {
    std::function<void()> hand_over;
    std::vector<Udp::Command> sent;
  };
  const Action_List move = Motor::Io::Action_List_For(10, 10'000, 1'000);
  const Case cases[] = {
      {[&] {
         Udp::Transfer_Actions(move, move);
         Udp::Stop_All();
       },
       {Udp::Command::Stop, Udp::Command::Set_Autoguiding}},
      {[] {
         Udp::Define_Autoguiding();
         Udp::Adjust(D1, 3);
       },
       {Udp::Command::Set_Autoguiding}},
      {[] {
         Udp::Adjust(D2, -3);
         Udp::Define_Autoguiding();
       },
       {Udp::Command::Set_Autoguiding}},
  };
  const auto polls_only = [&] {  // every request handed over before has been sent
    const std::vector<Emulator::Request> requests = emulator->Requests();
    return requests.size() >= 2 && requests.back().Replied &&
           requests.back().Command == static_cast<std::uint8_t>(Udp::Command::Get_Data) &&
           requests[requests.size() - 2].Command == static_cast<std::uint8_t>(Udp::Command::Get_Data);
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Fixture::Eventually(polls_only));
    emulator->Set_Silent(true);
    const std::size_t from = emulator->Requests().size();
    ASSERT_TRUE(Fixture::Eventually([&] { return emulator->Requests().size() > from; }));
    c.hand_over();  // while the link waits for a reply
    emulator->Set_Silent(false);
    ASSERT_TRUE(Answered_Beyond(from, 2 + c.sent.size()));
    // What the controller ran: a request heard while silent was not run, a copy sent
    // again was answered but not run again.
    std::vector<Udp::Command> sent;
    for (const Emulator::Request& r : Requests_From(from)) {
      if (r.Replied && !r.Is_Resend && r.Command != static_cast<std::uint8_t>(Udp::Command::Get_Data)) {
        sent.push_back(static_cast<Udp::Command>(r.Command));
      }
    }
    EXPECT_EQ(sent, c.sent);
  }
}

// While the controller's clock waits for the time of day, every poll hands it the
// nearest full minute.
TEST_F(Udp_Link, HandsAReadyControllerTheNearestFullMinute) {
  Start_Stopped();
  const std::size_t from = emulator->Requests().size();
  emulator->Set_Synch_State(Device::Time_Synch_State::Ready);
  ASSERT_TRUE(Fixture::Eventually([&] {
    for (const Emulator::Request& r : Requests_From(from)) {
      if (r.Command == static_cast<std::uint8_t>(Udp::Command::Synchronize)) {
        return true;
      }
    }
    return false;
  }));
  for (const Emulator::Request& r : Requests_From(from)) {
    if (r.Command == static_cast<std::uint8_t>(Udp::Command::Synchronize)) {
      constexpr std::int64_t Minute = 60'000'000'000;
      EXPECT_EQ(r.Actual_Time % Minute, 0);
      EXPECT_LE(std::llabs(r.Actual_Time - r.Program_Time.count()), Minute / 2 + 1'000'000'000);
      break;
    }
  }
  ASSERT_TRUE(Fixture::Eventually([] { return Udp::Time_Synch_State() == Device::Time_Synch_State::Synchronised; }));
  const std::size_t after = emulator->Requests().size();
  ASSERT_TRUE(Answered_Beyond(after, 2));
  EXPECT_EQ(Requests_From(after).back().Command, static_cast<std::uint8_t>(Udp::Command::Get_Data));
  EXPECT_EQ(emulator->State(), Device::State::Stopped);  // the time line has not started
}

// The first reply in the time line names its time T; the line began half a second
// earlier.
TEST_F(Udp_Link, StartsTheTimeLineHalfASecondBeforeItsFirstReport) {
  Start_Stopped();
  const Time::Ut start = Udp::Synchronize_Start_Time();
  ASSERT_GE(states.Wait_For(Device::State::Synchronised), 0);
  const std::optional<Time::Ut> first = emulator->First_Line_Time();
  ASSERT_TRUE(first);
  EXPECT_EQ(start, *first - Time::Ut{500'000'000});
}

// A time line that the link finds running when it comes back is not the one a later
// synchronisation asks for: that one returns the start of its own line.
TEST_F(Udp_Link, StartsEachTimeLineAtItsOwnBeginning) {
  Start_Stopped();
  Udp::Synchronize_Start_Time();
  ASSERT_GE(states.Wait_For(Device::State::Synchronised), 0);
  const std::optional<Time::Ut> first_line = emulator->First_Line_Time();
  emulator->Set_Silent(true);
  const int lost = states.Wait_For(Device::State::Disconnected, states.Count(), 3.0);
  ASSERT_GE(lost, 0);
  emulator->Set_Silent(false);  // the line still runs: a change into it, with its time
  ASSERT_GE(states.Wait_For(Device::State::Synchronised, static_cast<std::size_t>(lost)), 0);
  Udp::Stop_All();
  ASSERT_GE(states.Wait_For(Device::State::Stopped, static_cast<std::size_t>(lost)), 0);
  ASSERT_TRUE(Fixture::Wait_Until(Time::Universal() + Time::Ut{3'000'000'000}));
  const Time::Ut start = Udp::Synchronize_Start_Time();
  std::optional<Time::Ut> first;
  ASSERT_TRUE(Fixture::Eventually([&] {
    first = emulator->First_Line_Time();
    return first && first != first_line;
  }));
  EXPECT_EQ(start, *first - Time::Ut{500'000'000});
}

TEST_F(Udp_Link, ALinkLostWhileTheClockIsSynchronisedIsAnError) {
  Start_Stopped();
  emulator->Set_Silent(true);
  EXPECT_THROW(Udp::Synchronize_Start_Time(), Udp::Link_Lost);
}

// A controller that answers but never starts its time line: the wait ends after its limit
// of program time, and the link goes on.
TEST_F(Udp_Link, ATimeLineThatNeverStartsEndsTheWait) {
  Start_Stopped();
  emulator->Set_Line_Refused(true);
  const Os::Clock::Time_Point asked = Os::Clock::Now();
  // Program time passes in quarter seconds while the wait lasts.
  std::atomic<bool> waiting = true;
  std::thread pusher([&waiting] {
    while (waiting) {
      Os::Clock::Sleep_For(std::chrono::milliseconds(250));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_THROW(Udp::Synchronize_Start_Time(), Udp::Time_Line_Not_Started);
  waiting = false;
  pusher.join();
  EXPECT_GE(Os::Clock::Now() - asked, Udp::Start_Time_Limit);
  emulator->Set_Line_Refused(false);
  const Time::Ut start = Udp::Synchronize_Start_Time();
  ASSERT_GE(states.Wait_For(Device::State::Synchronised), 0);
  const std::optional<Time::Ut> first = emulator->First_Line_Time();
  ASSERT_TRUE(first);
  EXPECT_EQ(start, *first - Time::Ut{500'000'000});
}

TEST_F(Udp_Link, AnEndedLinkRefusesItsOperations) {
  Connect();
  // Not started: there is no thread to ask.
  EXPECT_THROW(Udp::Actual_Step_Data(), Exceptions::Traced);
  Start_Link();
  Udp::Finish();
  EXPECT_THROW(Udp::Actual_Stepper_State(), Motor::Driver_Closing);
  EXPECT_THROW(Udp::Step_Position_Known(), Motor::Driver_Closing);
  EXPECT_THROW(Udp::Stop_All(), Motor::Driver_Closing);
}

}  // namespace
