// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/lx200.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/links.h"
#include "tests/comms/loopback.h"

namespace {

using Device::Command;

// Builds an angle from a time of day: Hms(5, 7, 9) is 5.119167 hours, or 76.7875 degrees, which is
// why its degrees image is +76:47:15.
Angle::Value Hms(int h, int m, double s) { return Angle::Of_Hours(h + m / 60.0 + s / 3600.0); }
// The sign is an argument of its own because an int can't hold minus zero: Dms(-1, 0, 0, 30) has
// to come out as half a minute below zero.
Angle::Value Dms(int sign, int d, int m, double s) { return Angle::Of_Degrees(sign * (d + m / 60.0 + s / 3600.0)); }

// Each angle is read both as hours and as signed degrees, so the table also pins the wrap. For
// example, 23:59:59.4 is 0.6 seconds of time short of the full circle, and 0.6 * 15 gives
// -00:00:09. In the other direction, -5:07:09 is about 20 m 28.6 s before 24 hours and reads
// 23:39:31.
TEST(Lx200Images, RightAscensionAndDeclinationReplies) {
  const struct {
    Angle::Value angle;
    const char* hours;
    const char* degrees;
  } cases[] = {
      {Angle::Zero, "00:00:00#", "+00:00:00#"},
      {Hms(5, 7, 9), "05:07:09#", "+76:47:15#"},
      {Hms(23, 59, 59.4), "23:59:59#", "-00:00:09#"},
      {Hms(23, 59, 59.6), "00:00:00#", "-00:00:06#"},  // the hours stay below 24
      {Hms(12, 0, 0), "12:00:00#", "+180:00:00#"},
      {Dms(-1, 5, 7, 9), "23:39:31#", "-05:07:09#"},
      {Dms(1, 45, 30, 0), "03:02:00#", "+45:30:00#"},
      {Dms(-1, 0, 0, 30), "23:59:58#", "-00:00:30#"},
      {Dms(1, 89, 59, 59.6), "06:00:00#", "+90:00:00#"},  // the seconds carry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(Lx200::Hours_Image_Of(c.angle), c.hours);
    EXPECT_EQ(Lx200::Degrees_Image_Of(c.angle), c.degrees);
  }
}

class Lx200Test : public testing::Test {
 protected:
  Lx200Test() : place_("Lx200") {}
  // Port 0 lets the system pick a free one, so the number has to be read back before a client can
  // connect. The handlers are in place before the first client exists.
  void SetUp() override {
    Lx200::Start(0);
    port_ = Lx200::Server_Port();
    ASSERT_NE(port_, 0);
    Lx200::Define_Handler(recorder_.Goto());
    Lx200::Define_Input(recorder_.Input());
  }
  // The order matters: Close ends the client readers first, so none can call a handler while it is
  // cleared or after recorder_ is gone. The link's state outlives a test, so the direction is set
  // back to unknown for the next one, which may expect zeros before any report.
  void TearDown() override {
    Lx200::Close();
    Lx200::Define_Handler({});
    Lx200::Define_Input({});
    Lx200::Set(Space::Unknown_Direction);
    for (const int client : clients_) ::close(client);
  }
  // Each call opens another connection. The handle stays in clients_ until TearDown closes it, so
  // a test must not close it itself.
  int Client() {
    clients_.push_back(Loop::Connect(port_));
    return clients_.back();
  }
  // Sends Text and returns everything the client gets back until it is quiet.
  static std::string Exchange(int client, const std::string& text, std::size_t expected_length) {
    EXPECT_EQ(::send(client, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    // Waits for the length expected, then collects what still follows: a reply that is too long
    // shows up in the comparison instead of being left for the next exchange.
    std::string reply = Loop::Exactly(client, expected_length);
    return reply + Loop::Available(client, 30);
  }
  // The goto coordinates of a direction as a client sends them.
  static std::string Coordinates_Of(const Space::Direction& direction) {
    std::string ra = Lx200::Hours_Image_Of(direction.Ra);
    std::string dec = Lx200::Degrees_Image_Of(direction.Dec);
    // Index 3 is the first colon as long as the degrees have two digits: +45:30:00# becomes
    // +45*30:00#.
    dec[3] = '*';
    return ":Sr" + ra + ":Sd" + dec;
  }

  Links::Place place_;
  Links::Recorder recorder_;
  Network::Port_Number port_ = 0;
  std::vector<int> clients_;
};

TEST_F(Lx200Test, EveryCommandGetsItsReplyByteForByte) {
  const int client = Client();
  EXPECT_EQ(Exchange(client, ":GR#:GD#", 19), "00:00:00#+00:00:00#");  // before any report
  // The declination comes first, then the right ascension. Opposite signs make a mix-up of the two
  // visible.
  Lx200::Set(Space::Direction_Of(Dms(-1, 5, 7, 9), Hms(5, 7, 9)));
  const std::string position = "05:07:09#";  // the reply to ":GR#" that follows every command below
  const struct {
    const char* sent;
    const char* reply;
  } cases[] = {
      {":GD#", "-05:07:09#"},
      {":Sr06:30:00#", "1"},
      {":Sr 06:30:00#", "1"},
      {":Sd-20*15:00#", "1"},
      {":Sd+45*30'00#", "1"},
      {":Sd +89:59:59#", "1"},
      {":Sr6:30#", "0"},  // too short: refused, and the session goes on
      {":Srab:cd:ef#", "0"},
      {":Sd+45*3x:00#", "0"},
      {":Sr06:30#", "0"},
      {":CM#", "#"},
      {":Me#", ""},
      {":Mw#", ""},
      {":Mn#", ""},
      {":Ms#", ""},
      {":Qe#", ""},
      {":Qw#", ""},
      {":Qn#", ""},
      {":Qs#", ""},
      {":RG#", ""},
      {":RC#", ""},
      {":RM#", ""},
      {":RS#", ""},
      {":Q#", ""},
      {":XY#", ""},  // unknown command
      {":gr#", ""},  // commands are case-sensitive
      {"#", ""},     // unknown data
      {"Q#", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    // Many commands answer nothing, and silence alone can't be told from a dead session. The
    // position asked for right behind the command proves that the session goes on and that nothing
    // else was sent before it.
    const std::string expected = c.reply + position;
    EXPECT_EQ(Exchange(client, std::string(c.sent) + ":GR#", expected.size()), expected);
  }
  // In table order: one Enter, four moves, four ends of a move, four rates and one Stop make 14.
  // Coordinates and unknown input add nothing.
  EXPECT_EQ(recorder_.Commands(14),
            (std::vector<Command>{Command::Enter, Command::Move_Left, Command::Move_Right, Command::Move_Up,
                                  Command::Move_Down, Command::No_Command, Command::No_Command, Command::No_Command,
                                  Command::No_Command, Command::Set_Guiding_Rate, Command::Set_Centering_Rate,
                                  Command::Set_Finding_Rate, Command::Set_Slewing_Rate, Command::Stop}));
  // Accepted coordinates alone start no goto; that takes ":MS#", which the table leaves out.
  EXPECT_TRUE(recorder_.Directions().empty());
  EXPECT_TRUE(place_.Has_Logged("=> <E> Lx200 - Unknown Command\n"));
  EXPECT_TRUE(place_.Has_Logged("=> <E> Lx200 - Unknown Data\n"));
  EXPECT_TRUE(place_.Has_Logged("=> Lx200 - Data: :Sr06:30:00#\n"));
}

TEST_F(Lx200Test, AnUnknownDirectionReadsZero) {
  const int client = Client();
  Lx200::Set(Space::Direction_Of(Dms(-1, 5, 7, 9), Hms(5, 7, 9)));
  EXPECT_EQ(Exchange(client, ":GR#:GD#", 19), "05:07:09#-05:07:09#");
  Space::Direction unknown = Space::Direction_Of(Dms(1, 40, 0, 0), Hms(3, 0, 0));
  // The angles stay at 3 hours and 40 degrees, so zeros in the reply can come only from the flag.
  unknown.Is_Known = false;  // angles left from an earlier fix
  Lx200::Set(unknown);
  EXPECT_EQ(Exchange(client, ":GR#:GD#", 19), "00:00:00#+00:00:00#");
}

TEST_F(Lx200Test, AGotoAnswersWhetherTheMountGoes) {
  const int client = Client();
  const Space::Direction zenith = place_.Zenith();
  const Space::Direction nadir = place_.Nadir();
  // One digit for each command: 1 for ":Sr", 1 for ":Sd", and 0 for a goto that is carried out.
  EXPECT_EQ(Exchange(client, Coordinates_Of(zenith) + ":MS#", 3), "110");
  const auto directions = recorder_.Directions(1);
  ASSERT_EQ(directions.size(), 1u);
  // Compared as images because the coordinates travel in whole seconds, so the angles need not be
  // equal to the last digit.
  EXPECT_EQ(Lx200::Hours_Image_Of(directions[0].Ra), Lx200::Hours_Image_Of(zenith.Ra));
  EXPECT_EQ(Lx200::Degrees_Image_Of(directions[0].Dec), Lx200::Degrees_Image_Of(zenith.Dec));
  EXPECT_TRUE(directions[0].Is_Known);

  EXPECT_EQ(Exchange(client, Coordinates_Of(nadir) + ":MS#", 17), "111below horizon#");
  // Still one: a target below the horizon is refused before the handler is asked.
  EXPECT_EQ(recorder_.Directions().size(), 1u);

  Lx200::Define_Handler(recorder_.Goto(false));  // the mount's state is Ready or below
  EXPECT_EQ(Exchange(client, Coordinates_Of(zenith) + ":MS#", 17), "112not reachable#");

  Lx200::Define_Handler([](const Space::Direction&) -> bool { throw std::runtime_error("no mailbox"); });
  // No coordinates are sent here: the zenith from the exchange before still holds for this client.
  // A handler that throws is answered like one that refuses.
  EXPECT_EQ(Exchange(client, ":MS#", 15), "2not reachable#");
  Lx200::Define_Input([](Command) { throw std::runtime_error("no queue"); });
  EXPECT_EQ(Exchange(client, ":Me#:GR#", 9).size(), 9u);  // the session goes on

  Lx200::Define_Handler({});
  EXPECT_EQ(Exchange(client, ":MS#", 15), "2not reachable#");
}

TEST_F(Lx200Test, EachClientKeepsItsOwnGotoCoordinates) {
  const int first = Client();
  const int second = Client();
  const Space::Direction zenith = place_.Zenith();
  const Space::Direction near =
      Space::Direction_Of(zenith.Dec + Angle::Of_Degrees(10.0), zenith.Ra + Angle::Of_Hours(1.0));
  // The first 12 characters are ":Sr" and the nine of the hours image. The second client sends its
  // pair between the two halves, so shared coordinates would give the first goto the wrong right
  // ascension.
  EXPECT_EQ(Exchange(first, Coordinates_Of(zenith).substr(0, 12), 1), "1");  // :Sr only
  EXPECT_EQ(Exchange(second, Coordinates_Of(near), 2), "11");
  EXPECT_EQ(Exchange(first, Coordinates_Of(zenith).substr(12), 1), "1");  // then :Sd
  // Waiting for this answer before the second client's goto fixes the order of the recorded
  // directions.
  EXPECT_EQ(Exchange(first, ":MS#", 1), "0");
  EXPECT_EQ(Exchange(second, ":MS#", 1), "0");
  const auto directions = recorder_.Directions(2);
  ASSERT_EQ(directions.size(), 2u);
  EXPECT_EQ(Lx200::Hours_Image_Of(directions[0].Ra), Lx200::Hours_Image_Of(zenith.Ra));
  EXPECT_EQ(Lx200::Degrees_Image_Of(directions[0].Dec), Lx200::Degrees_Image_Of(zenith.Dec));
  EXPECT_EQ(Lx200::Hours_Image_Of(directions[1].Ra), Lx200::Hours_Image_Of(near.Ra));
  EXPECT_EQ(Lx200::Degrees_Image_Of(directions[1].Dec), Lx200::Degrees_Image_Of(near.Dec));
}

TEST(Lx200, StartLogsThePortAndCloseLogsEnd) {
  Links::Place place("Lx200");
  Lx200::Start(0);
  const Network::Port_Number port = Lx200::Server_Port();
  // Holds a port open so that the next Start meets one in use.
  const Network::Tcp::Listener_Socket taken = Network::Tcp::Create_Socket_For(0, Network::Tcp::Protocol::Raw);
  Lx200::Close();
  EXPECT_EQ(Lx200::Server_Port(), 0);
  EXPECT_THROW(Lx200::Start(Network::Tcp::Port_Of(taken)), Network::Tcp::Port_In_Use);
  Network::Tcp::Close(taken);
  // Close is also called after a Start that threw.
  Lx200::Close();
  EXPECT_TRUE(place.Has_Logged("=> Lx200 - start - port: 0\n"));
  EXPECT_NE(port, 0);
  EXPECT_TRUE(place.Has_Logged("=> Lx200 - end\n"));
}

}  // namespace

namespace {

// A move a client started ends when that client goes away, whether it hangs up or the
// link closes; a client whose move was taken over or ended adds nothing when it goes.
TEST_F(Lx200Test, AClientThatGoesAwayEndsTheMoveItStarted) {
  const struct {
    const char* name;
    // The number is an index into the two clients connected for each case.
    std::vector<std::pair<int, std::string>> sent;  // (client, command)
    int hangs_up;                                   // the client that hangs up, or -1: the link closes
    std::vector<Command> expected;
  } cases[] = {
      {"hangs up while moving", {{0, ":Me#"}}, 0, {Command::Move_Left, Command::No_Command}},
      {"link closes while moving", {{0, ":Mn#"}}, -1, {Command::Move_Up, Command::No_Command}},
      {"move ended before", {{0, ":Me#"}, {0, ":Qe#"}}, -1, {Command::Move_Left, Command::No_Command}},
      {"move stopped before", {{0, ":Ms#"}, {0, ":Q#"}}, -1, {Command::Move_Down, Command::Stop}},
      {"move taken over",
       {{0, ":Mw#"}, {1, ":Me#"}},
       -1,
       {Command::Move_Right, Command::Move_Left, Command::No_Command}},
      {"rate only", {{0, ":RG#"}}, -1, {Command::Set_Guiding_Rate}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lx200::Start(0);
    // Read again for each case, since the new listener may have another port and Client() connects
    // to port_. The handlers from SetUp stay defined across Close and Start.
    port_ = Lx200::Server_Port();
    const int clients[] = {Client(), Client()};
    // One at a time: each command is taken before the next is sent.
    for (std::size_t n = 0; n < c.sent.size(); ++n) {
      const auto& [client, command] = c.sent[n];
      ASSERT_EQ(::send(clients[client], command.data(), command.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(command.size()));
      // Commands gives up after ten seconds and returns what it has, so the size is checked.
      ASSERT_EQ(recorder_.Commands(n + 1).size(), n + 1);
    }
    // Shutdown hangs up but leaves the handle for TearDown to close. Checking before the link
    // closes shows that the hang-up itself ended the move.
    if (c.hangs_up >= 0) {
      ::shutdown(clients[c.hangs_up], SHUT_RDWR);
      EXPECT_EQ(recorder_.Commands(c.expected.size()), c.expected);
    }
    Lx200::Close();  // waits for every client's reader: nothing more can come after it
    // The whole list is compared, so a second No_Command from the client whose move was taken over
    // would fail here.
    EXPECT_EQ(recorder_.Commands(), c.expected);
    // The counts waited for start from zero in each case.
    recorder_.Clear();
  }
}

}  // namespace
