// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/os_ascom.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comms/os_pipe.h"
#include "foundation/error.h"
#include "pointing/parameter.h"
#include "tests/app/links.h"
#include "tests/comms/loopback.h"

namespace {

using Reply = std::optional<std::string>;
const Reply None = std::nullopt;

// The hours and degrees of a direction as the driver writes them.
std::string Ra_Message(const Space::Direction& direction) { return "RA:" + Angle::Hours_Image_Of(direction.Ra); }
std::string Dec_Message(const Space::Direction& direction) {
  return "DEC:" + Angle::Signed_Degrees_Image_Of(direction.Dec);
}

// Directions compared to within the six decimals of the pipe's numbers.
void Expect_Near(const Space::Direction& got, const Space::Direction& expected) {
  EXPECT_TRUE(got.Is_Known);
  EXPECT_NEAR(Angle::Degrees_Difference(got.Ra, expected.Ra), 0.0, 2e-5);
  EXPECT_NEAR(Angle::Degrees_Difference(got.Dec, expected.Dec), 0.0, 2e-6);
}

class AscomTest : public testing::Test {
 protected:
  AscomTest() : place_("Ascom") {}
  void SetUp() override {
    Os::Ascom::Define_Handlers(gotos_.Goto(), synchs_.Goto());
    Os::Ascom::Define_Input(gotos_.Input());
  }
  void TearDown() override {
    Os::Ascom::Close();
    Os::Ascom::Define_Handlers({}, {});
    Os::Ascom::Define_Input({});
    Os::Ascom::Set(Space::Unknown_Direction);
    Os::Ascom::Set(false);
  }
  // Plays a sequence of messages and their replies on one session.
  void Play(Os::Ascom::Session& session, const std::vector<std::pair<std::string, Reply>>& rows) {
    for (const auto& [message, reply] : rows) {
      SCOPED_TRACE(message);
      EXPECT_EQ(session.Handle(message), reply);
    }
  }

  Links::Place place_;
  Links::Recorder gotos_;
  Links::Recorder synchs_;
};

TEST(AscomNumbers, TheDriversNumbersAreRead) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"12.5", 12.5},         {" -30.25 ", -30.25},    {"+1", 1.0},           {"7", 7.0},
      {"1E-05", 1e-5},        {"2.5e3", 2500},         {"", std::nullopt},    {"  ", std::nullopt},
      {"abc", std::nullopt},  {"1.2.3", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
      {"--1", std::nullopt},  {"+-1", std::nullopt},   {"++1", std::nullopt}, {"0x10", std::nullopt},
      {"12,5", std::nullopt}, {"1e999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Os::Ascom::Number_Of(c.text), c.value);
  }
}

TEST_F(AscomTest, QueriesAndCommandsWithoutATarget) {
  Os::Ascom::Session session;
  Play(session, {
                    {"r", "Unknown Target"},
                    {"d", "Unknown Target"},
                    {"i", "false"},
                    {"Sl", None},  // no R and D yet: not slewing
                    {"i", "false"},
                    {"Sy", None},
                    {"x", None},
                    {"l", None},
                    {"lx", None},
                    {"Se: driver trouble", None},
                    {"Sz", None},
                    {"A", None},
                });
  Os::Ascom::Set(Space::Direction_Of(-30.25, 12.5 * 15));
  Play(session, {{"r", " 12.500000"}, {"d", "-30.250000"}});
  Os::Ascom::Set(Space::Direction_Of(Angle::Of_Degrees(100.0), Angle::Zero));
  Play(session, {{"r", " 0.000000"}, {"d", "Unknown Target"}});
  Os::Ascom::Set(Space::Unknown_Direction);
  Play(session, {{"r", "Unknown Target"}});

  EXPECT_EQ(gotos_.Commands(1), std::vector<Device::Command>{Device::Command::Stop});
  EXPECT_TRUE(gotos_.Directions().empty());
  EXPECT_TRUE(synchs_.Directions().empty());
  for (const char* line : {"=> <E> Ascom - Unknown Target\n", "=> Ascom - Unhandled Command: x\n",
                           "=> Ascom - Unhandled Command: lx\n", "=> Ascom - Unhandled Command: Sz\n",
                           "=> <E> Ascom - Set - Command: Se: driver trouble\n", "=> Ascom - AbortSlew\n"}) {
    EXPECT_TRUE(place_.Has_Logged(line)) << line;
  }
}

TEST_F(AscomTest, ASlewIsAnsweredByTheSlewingFlagWhichNeverSticks) {
  Os::Ascom::Session session;
  const Space::Direction zenith = place_.Zenith();
  Play(session, {{Ra_Message(zenith), None}, {Dec_Message(zenith), None}, {"Sl", None}, {"i", "true"}});
  auto gotos = gotos_.Directions(1);
  ASSERT_EQ(gotos.size(), 1u);
  Expect_Near(gotos[0], zenith);

  Os::Ascom::Set(false);  // the mount reports it is not approaching
  Play(session, {{"i", "false"}, {"Sl", None}});
  // The reports keep the flag up; without them it falls.
  place_.Clock().Advance(std::chrono::milliseconds(1500));
  Os::Ascom::Set(zenith);
  place_.Clock().Advance(std::chrono::milliseconds(1500));
  Play(session, {{"i", "true"}});
  place_.Clock().Advance(std::chrono::milliseconds(600));
  Play(session, {{"i", "false"}});

  Play(session, {{"Sl", None}, {"i", "true"}});
  Os::Ascom::Define_Handlers(gotos_.Goto(false), synchs_.Goto());  // the mount is Ready or below
  Play(session, {{"Sl", None}, {"i", "false"}});                   // the refused slew takes the flag down at once
  EXPECT_EQ(gotos_.Directions().size(), 4u);

  const Space::Direction nadir = place_.Nadir();
  Os::Ascom::Define_Handlers(gotos_.Goto(), synchs_.Goto());
  Play(session, {{Ra_Message(nadir), None}, {Dec_Message(nadir), None}, {"Sl", None}, {"i", "false"}, {"Sy", None}});
  EXPECT_EQ(gotos_.Directions().size(), 4u);
  EXPECT_TRUE(synchs_.Directions().empty());
}

TEST_F(AscomTest, ASynchTakesTheTargetAndEndsTheSlew) {
  Os::Ascom::Session session;
  const Space::Direction zenith = place_.Zenith();
  const Space::Direction other = Space::Direction_Of(Angle::Of_Degrees(-12.5), zenith.Ra + Angle::Of_Hours(0.5));
  Play(session, {{Ra_Message(zenith), None}, {Dec_Message(zenith), None}, {"Sl", None}, {"i", "true"}});
  Play(session, {{Ra_Message(other), None}, {Dec_Message(other), None}, {"Sy", None}, {"i", "false"}});
  const auto synchs = synchs_.Directions(1);
  ASSERT_EQ(synchs.size(), 1u);
  Expect_Near(synchs[0], other);
  const auto gotos = gotos_.Directions(1);
  ASSERT_EQ(gotos.size(), 1u);
  Expect_Near(gotos[0], zenith);
}

// A slew or a synch that is not handed on (the target below the horizon, no handler, no
// target) leaves the flag of the slew under way as it is.
TEST_F(AscomTest, ARequestThatIsNotMadeLeavesTheSlewUnderWayAlone) {
  const Space::Direction zenith = place_.Zenith();
  const Space::Direction nadir = place_.Nadir();
  for (const std::string request : {"Sl", "Sy"}) {
    SCOPED_TRACE(request);
    Os::Ascom::Define_Handlers(gotos_.Goto(), synchs_.Goto());
    Os::Ascom::Session session;
    Play(session, {{Ra_Message(zenith), None}, {Dec_Message(zenith), None}, {"Sl", None}, {"i", "true"}});
    Play(session, {{Ra_Message(nadir), None}, {Dec_Message(nadir), None}, {request, None}, {"i", "true"}});  // below
    if (request == "Sl") {
      Os::Ascom::Define_Handlers(nullptr, synchs_.Goto());
    } else {
      Os::Ascom::Define_Handlers(gotos_.Goto(), nullptr);
    }
    Play(session, {{Ra_Message(zenith), None}, {Dec_Message(zenith), None}, {request, None}, {"i", "true"}});
    Os::Ascom::Session fresh;  // no target at all
    Play(fresh, {{request, None}, {"i", "true"}});
    Os::Ascom::Set(false);  // the slew ends
    Play(session, {{"i", "false"}});
  }
  EXPECT_EQ(gotos_.Directions().size(), 2u);  // the two slews under way
  EXPECT_TRUE(synchs_.Directions().empty());
  Os::Ascom::Define_Handlers(gotos_.Goto(), synchs_.Goto(false));  // a synch the mount refuses still ends the slew
  Os::Ascom::Session session;
  Play(session, {{Ra_Message(zenith), None}, {Dec_Message(zenith), None}, {"Sl", None}, {"Sy", None}, {"i", "false"}});
  EXPECT_EQ(synchs_.Directions(1).size(), 1u);
}

TEST_F(AscomTest, UnreadableMessagesRaise) {
  Os::Ascom::Session session;
  for (const char* message : {"RA:twelve", "R", "DEC:", "Dx", "DEC:1,5", "S"}) {
    EXPECT_ANY_THROW(session.Handle(message)) << message;
  }
}

TEST_F(AscomTest, TheSiteIsGivenFromZeroTo360Degrees) {
  std::ofstream(Parameter::Filename(), std::ios::binary)
      << "[Localization]\nLanguage = English\n"
         "[Telescope]\nName = T\nIP Address = None\nSteps Per Revolution = 1000\nClocks Per Second = 1000\n"
         "Park Azimuth = 0\nPark Altitude = 0\nMeridian Flip Offset = 0\nMoving Speed List = 1'/s, 1\xC2\xB0/s\n"
         "First Acceleration = 1\xC2\xB0/s\xC2\xB2\nSecond Acceleration = 1\xC2\xB0/s\xC2\xB2\n"
         "Synch On Targets = False\nExpert Mode = False\n"
         "[Lx200]\nPort = 4030\n[Stellarium]\nPort = 10001\n"
         "[Site]\nLatitude = -33\xC2\xB0"
         "30'\nLongitude = -70\xC2\xB0"
         "15'\nAltitude = 10m\n";
  ASSERT_NO_THROW(Parameter::Read()) << Error::Message();
  Os::Ascom::Session session;
  Play(session, {{"la", " 326.500000"}, {"lo", " 289.750000"}});
  EXPECT_TRUE(place_.Has_Logged("=> Ascom - Latitude\n"));
  EXPECT_TRUE(place_.Has_Logged("=> Ascom - Longitude\n"));
}

using Driver = Links::Ascom_Driver;

// Whether Condition comes true within ten seconds.
template <typename Condition>
bool Eventually(Condition condition) {
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

TEST_F(AscomTest, TheDriverIsServedConnectionAfterConnection) {
  const int descriptors = Loop::Open_Descriptors();
  Os::Ascom::Start();
  Os::Ascom::Set(Space::Direction_Of(-30.25, 12.5 * 15));
  {
    Driver driver;
    driver.Send("r");
    EXPECT_EQ(driver.Next(), " 12.500000");
    driver.Send("x");
    driver.Send("d");
    EXPECT_EQ(driver.Next(), "-30.250000");  // nothing came for "x"
  }
  {
    Driver driver;  // the pipe is offered again
    driver.Send("i");
    EXPECT_EQ(driver.Next(), "false");
    driver.Send("RA:twelve");  // ends this connection
    EXPECT_TRUE(driver.Sees_End());
  }
  Driver driver;
  driver.Send("d");
  EXPECT_EQ(driver.Next(), "-30.250000");
  // The read waits without limit: only the pipe's close ends it.
  const auto start = std::chrono::steady_clock::now();
  Os::Ascom::Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(driver.Sees_End());
  driver.Close();
  EXPECT_EQ(Loop::Open_Descriptors(), descriptors);  // the last connection's socket too
  for (const char* line : {"=> Ascom - Started\n", "=> Ascom - Pipe opened\n", "=> Ascom - Pipe closed - broken\n",
                           "Exception: <T> Ascom\n", "=> Ascom - Terminated\n"}) {
    EXPECT_TRUE(place_.Has_Logged(line)) << line;
  }
}

// The pipe's name stays offered while a driver is served and across the reopen after a
// connection that ended on an error: a driver that connects meanwhile is never told
// that there is no such pipe; one that comes while another is served is refused.
TEST_F(AscomTest, ThePipeStaysOfferedWhileADriverIsServedAndAcrossReopens) {
  Os::Ascom::Start();
  auto driver = std::make_unique<Driver>();
  for (const std::string& ending :
       {std::string("RA:abc"), std::string(Os::Ascom::Message_Size + 1, 'i'), std::string("S")}) {
    SCOPED_TRACE(ending.substr(0, 8));
    driver->Send("i");
    ASSERT_EQ(driver->Next(), "false");
    {
      Driver second(1);  // one attempt
      ASSERT_TRUE(second.Is_Connected());
      EXPECT_TRUE(second.Sees_End());
    }
    driver->Send("i");
    EXPECT_EQ(driver->Next(), "false");
    driver->Send(ending);
    ASSERT_TRUE(driver->Sees_End());
    driver = std::make_unique<Driver>(1);  // while the link recovers from the error
    ASSERT_TRUE(driver->Is_Connected());
  }
  driver->Send("i");
  EXPECT_EQ(driver->Next(), "false");
}

TEST_F(AscomTest, CloseEndsAWaitForTheDriverAtOnce) {
  Os::Ascom::Start();
  { Driver driver; }
  // The thread waits for the next driver once the pipe is offered again (the first
  // driver's connection is gone by then).
  const std::string path = Os::Pipe::Pipe_Name_Of(Os::Ascom::Pipe_Name);
  ASSERT_TRUE(Eventually([&] { return place_.Has_Logged("=> Ascom - Pipe closed - broken\n"); }));
  ASSERT_TRUE(Eventually([&] { return ::access(path.c_str(), F_OK) == 0; }));
  // Left to its time-out, the wait would last about a second more.
  const auto start = std::chrono::steady_clock::now();
  Os::Ascom::Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
  EXPECT_TRUE(place_.Has_Logged("=> Ascom - Terminated\n"));
}

}  // namespace
