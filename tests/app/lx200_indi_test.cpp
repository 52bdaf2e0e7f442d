// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A real LX200 client against the link: INDI's "LX200 Basic" driver, run by indiserver
// on loopback and driven with indi_setprop and indi_getprop, connects, polls the
// position, sends a goto, a sync and an abort. The driver is a test-only dependency
// (Debian indi-bin); without it the test is skipped and says why.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/lx200.h"
#include "comms/network_tcp.h"
#include "foundation/os_process.h"
#include "tests/app/links.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const Device_Name = "LX200 Basic";
const std::vector<std::string> Programs = {"indiserver", "indi_lx200basic", "indi_setprop", "indi_getprop"};

bool Is_On_Path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

class Lx200IndiTest : public testing::Test {
 protected:
  Lx200IndiTest() : place_("Lx200") {}
  void SetUp() override {
    for (const std::string& program : Programs) {
      if (!Is_On_Path(program)) GTEST_SKIP() << program << " is not installed (Debian package indi-bin)";
    }
    Lx200::Start(0);
    Lx200::Define_Handler(recorder_.Goto());
    Lx200::Define_Input(recorder_.Input());
    const std::string log_name = Application::Data_Directory() + "/indiserver.log";
    server_log_ = ::open(log_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A free port for indiserver (it cannot report one the system chose). Another process
    // may take the port before indiserver binds it; then indiserver ends and another port
    // is tried.
    for (int attempt = 0; attempt < 5 && !Is_Serving(); ++attempt) {
      if (server_.Is_Defined && !Os::Process::Has_Ended(server_)) Os::Process::Terminate_With(server_);
      const Network::Tcp::Listener_Socket probe = Network::Tcp::Create_Socket_For(0, Network::Tcp::Protocol::Raw);
      indi_port_ = std::to_string(Network::Tcp::Port_Of(probe));
      Network::Tcp::Close(probe);
      // Its local socket is named after the port: several test runs on one machine each get
      // their own instead of the one default name.
      server_ = Os::Process::Create(
          "indiserver", {"-p", indi_port_, "-u", "/tmp/quorvale-indi-" + indi_port_, "indi_lx200basic"}, {}, {},
          Os::Process::No_Handle, server_log_, server_log_, Os::Process::Console_Type::None);
      const auto end = Clock::now() + std::chrono::seconds(20);
      while (!Is_Serving() && !Os::Process::Has_Ended(server_) && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ASSERT_TRUE(Is_Serving()) << "indiserver does not listen; see " << log_name;
  }
  // Whether indiserver takes connections on its port.
  bool Is_Serving() const {
    if (indi_port_.empty()) return false;
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(indi_port_)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool is_serving = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return is_serving;
  }
  void TearDown() override {
    if (server_.Is_Defined && !Os::Process::Has_Ended(server_)) Os::Process::Terminate_With(server_);
    if (server_log_ >= 0) ::close(server_log_);
    Lx200::Close();
    Lx200::Define_Handler({});
    Lx200::Define_Input({});
    Lx200::Set(Space::Unknown_Direction);
  }
  // Runs indi_setprop or indi_getprop with a time-out of its own (generous, for a loaded
  // machine: a tool that finds its property ends at once); its output.
  std::string Indi(const std::string& program, const std::string& property) {
    return Os::Process::Execution_Of(program, {"-h", "127.0.0.1", "-p", indi_port_, "-t", "10", property}, {}, {}, true,
                                     false);
  }
  void Set_Property(const std::string& assignment) {
    Indi("indi_setprop", std::string(Device_Name) + "." + assignment);
  }
  // Waits at most Seconds until the property's elements read as Expected.
  bool Reads(const std::string& property, const std::string& expected, int seconds = 30) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    do {
      last_read_ = Indi("indi_getprop", std::string(Device_Name) + "." + property);
      if (last_read_.find(expected) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < end);
    return false;
  }

  Links::Place place_;
  Links::Recorder recorder_;
  std::string indi_port_;
  int server_log_ = -1;
  Os::Process::Id server_;
  std::string last_read_;
};

TEST_F(Lx200IndiTest, TheLx200BasicDriverWorksUnmodified) {
  Lx200::Set(Space::Direction_Of(Angle::Of_Degrees(45.0), Angle::Of_Hours(5.5)));
  ASSERT_TRUE(Reads("CONNECTION_MODE.CONNECTION_TCP", "CONNECTION_TCP=Off")) << last_read_;
  Set_Property("CONNECTION_MODE.CONNECTION_SERIAL=Off;CONNECTION_TCP=On");
  Set_Property("DEVICE_ADDRESS.ADDRESS=127.0.0.1;PORT=" + std::to_string(Lx200::Server_Port()));
  ASSERT_TRUE(Reads("DEVICE_ADDRESS.PORT", "PORT=" + std::to_string(Lx200::Server_Port()))) << last_read_;
  Set_Property("CONNECTION.CONNECT=On");
  ASSERT_TRUE(Reads("CONNECTION.CONNECT", "CONNECTION.CONNECT=On")) << last_read_;
  // The driver polls the position every second.
  ASSERT_TRUE(Reads("EQUATORIAL_EOD_COORD.RA", "EQUATORIAL_EOD_COORD.RA=5.5\n")) << last_read_;
  ASSERT_TRUE(Reads("EQUATORIAL_EOD_COORD.DEC", "EQUATORIAL_EOD_COORD.DEC=45\n")) << last_read_;

  // A goto to the zenith: ":Sr", ":Sd", ":MS#".
  const Space::Direction zenith = place_.Zenith();
  const std::string ra = std::to_string(Angle::Hours_Of(zenith.Ra));
  const std::string dec = std::to_string(Angle::Degrees_Of(Angle::Signed_Of(zenith.Dec)));
  Set_Property("ON_COORD_SET.TRACK=Off;SLEW=On;SYNC=Off");
  Set_Property("EQUATORIAL_EOD_COORD.RA;DEC=" + ra + ";" + dec);
  const auto gotos = recorder_.Directions(1);
  ASSERT_EQ(gotos.size(), 1u);
  EXPECT_NEAR(Angle::Degrees_Difference(gotos[0].Ra, zenith.Ra), 0.0, 1.0 / 240);  // one second of time
  EXPECT_NEAR(Angle::Degrees_Difference(gotos[0].Dec, zenith.Dec), 0.0, 1.0 / 3600);

  // A sync ends with ":CM#", which the link takes as Enter.
  Set_Property("ON_COORD_SET.TRACK=Off;SLEW=Off;SYNC=On");
  Set_Property("EQUATORIAL_EOD_COORD.RA;DEC=" + ra + ";" + dec);
  EXPECT_EQ(recorder_.Commands(1), std::vector<Device::Command>{Device::Command::Enter});

  // Abort: ":Q#".
  Set_Property("TELESCOPE_ABORT_MOTION.ABORT=On");
  EXPECT_EQ(recorder_.Commands(2), (std::vector<Device::Command>{Device::Command::Enter, Device::Command::Stop}));
  EXPECT_EQ(recorder_.Directions().size(), 1u);
  EXPECT_TRUE(place_.Has_Logged("=> Lx200 - Data: :GR#\n"));
  EXPECT_TRUE(place_.Has_Logged("=> Lx200 - Data: :MS#\n"));
}

}  // namespace
