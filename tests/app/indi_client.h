// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A real LX200 client for the tests: INDI's "LX200 Basic" driver, run by indiserver on a
// free loopback port and driven with indi_setprop and indi_getprop. The driver is a
// test-only dependency (Debian indi-bin); a test without it is skipped and says why.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comms/network_tcp.h"
#include "foundation/application.h"
#include "foundation/os_process.h"

namespace Indi {

inline const char* const Device_Name = "LX200 Basic";

// The first program of the client that is not installed; "" when all are.
inline std::string Missing_Program() {
  for (const std::string program : {"indiserver", "indi_lx200basic", "indi_setprop", "indi_getprop"}) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    bool found = false;
    while (std::getline(folders, folder, ':')) {
      if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) found = true;
    }
    if (!found) return program;
  }
  return "";
}

class Client {
 public:
  // Starts indiserver with the driver on a free port; its output goes to indiserver.log in
  // the data folder. Another process may take the port before indiserver binds it; then
  // indiserver ends and another port is tried.
  Client() {
    log_name_ = Application::Data_Directory() + "/indiserver.log";
    log_ = ::open(log_name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (int attempt = 0; attempt < 5; ++attempt) {
      const Network::Tcp::Listener_Socket probe = Network::Tcp::Create_Socket_For(0, Network::Tcp::Protocol::Raw);
      port_ = std::to_string(Network::Tcp::Port_Of(probe));
      Network::Tcp::Close(probe);
      // Its local socket is named after the port: several test runs on one machine each get
      // their own instead of the one default name.
      server_ = Os::Process::Create("indiserver", {"-p", port_, "-u", "/tmp/quorvale-indi-" + port_, "indi_lx200basic"},
                                    {}, {}, Os::Process::No_Handle, log_, log_, Os::Process::Console_Type::None);
      if (Is_Listening()) return;
      if (!Os::Process::Has_Ended(server_)) Os::Process::Terminate_With(server_);
    }
  }
  ~Client() {
    if (server_.Is_Defined && !Os::Process::Has_Ended(server_)) Os::Process::Terminate_With(server_);
    if (log_ >= 0) ::close(log_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs indi_setprop or indi_getprop with a time-out of its own (generous, for a loaded
  // machine: a tool that finds its property ends at once); its output.
  std::string Run(const std::string& program, const std::string& property) const {
    return Os::Process::Execution_Of(program, {"-h", "127.0.0.1", "-p", port_, "-t", "10", property}, {}, {}, true,
                                     false);
  }
  void Set(const std::string& assignment) const { Run("indi_setprop", std::string(Device_Name) + "." + assignment); }
  // Waits at most Seconds until the property's elements read as Expected.
  bool Reads(const std::string& property, const std::string& expected, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      last_read_ = Run("indi_getprop", std::string(Device_Name) + "." + property);
      if (last_read_.find(expected) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  // Waits at most Seconds until the number element Property reads within Tolerance of Value,
  // the values being taken modulo Period (24 for hours).
  bool Reads_Near(const std::string& property, double value, double tolerance, double period, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      last_read_ = Run("indi_getprop", std::string(Device_Name) + "." + property);
      const std::size_t equals = last_read_.find('=');
      if (equals != std::string::npos) {
        char* after = nullptr;
        const double read = std::strtod(last_read_.c_str() + equals + 1, &after);
        if (after != last_read_.c_str() + equals + 1 && std::abs(std::remainder(read - value, period)) <= tolerance)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  // Points the driver at the LX200 server on loopback and connects it; false (with
  // Last_Read telling why) when it does not connect.
  bool Connect_To(Network::Port_Number lx200_port) {
    if (!Reads("CONNECTION_MODE.CONNECTION_TCP", "CONNECTION_TCP=Off")) return false;
    Set("CONNECTION_MODE.CONNECTION_SERIAL=Off;CONNECTION_TCP=On");
    Set("DEVICE_ADDRESS.ADDRESS=127.0.0.1;PORT=" + std::to_string(lx200_port));
    if (!Reads("DEVICE_ADDRESS.PORT", "PORT=" + std::to_string(lx200_port))) return false;
    Set("CONNECTION.CONNECT=On");
    return Reads("CONNECTION.CONNECT", "CONNECTION.CONNECT=On");
  }
  // The last reading, and what indiserver wrote.
  std::string Last_Read() const {
    std::ifstream log(log_name_);
    return last_read_ + "\nindiserver: " + std::string(std::istreambuf_iterator<char>(log), {});
  }

 private:
  // Whether indiserver accepts connections, waiting at most 20 seconds while it runs.
  bool Is_Listening() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && !Os::Process::Has_Ended(server_)) {
      const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port_)));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool is_listening = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      ::close(probe);
      if (is_listening) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string port_;
  std::string log_name_;
  int log_ = -1;
  Os::Process::Id server_;
  std::string last_read_;
};

}  // namespace Indi
