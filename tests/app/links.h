// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Helpers of the link tests: a private data folder with a log file to read back, a
// clock that stands still, a sky direction above and one below the horizon, and
// recorders for the handlers a link calls.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/os_ascom.h"
#include "astronomy/time.h"
#include "comms/os_pipe.h"
#include "foundation/application.h"
#include "foundation/log.h"
#include "foundation/os_clock.h"
#include "pointing/device.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "tests/foundation/scratch.h"

namespace Links {

// A data folder of its own with the log open for the categories given, the horizon at
// 0 degrees all round, and the clock standing at a fixed moment.
class Place {
 public:
  explicit Place(const std::string& categories) {
    Application::Start();
    log_name_ = Application::Data_Directory() + "/test.log";
    std::ofstream(Application::Data_Directory() + "/Log.ini")
        << "[File]\nName = " << log_name_ << "\nFlush = True\n[Filter]\nCategories = " << categories << ", Debug\n";
    Log::Start();
    Sky_Line::Start();
  }
  ~Place() { Log::Stop(); }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  // Everything logged so far.
  std::string Log_Text() const { return Fixture::Content_Of(log_name_); }
  bool Has_Logged(const std::string& text) const { return Log_Text().find(text) != std::string::npos; }

  Os::Clock::Manual& Clock() { return clock_; }

  // The directions of the zenith and the nadir at the site now.
  Space::Direction Zenith() const { return Space::Direction_Of(Parameter::Latitude(), Time::Lmst()); }
  Space::Direction Nadir() const {
    return Space::Direction_Of(Angle::Zero - Parameter::Latitude(), Time::Lmst() + Angle::Semi_Circle);
  }

 private:
  Fixture::Scratch scratch_;
  std::string log_name_;
  Os::Clock::Manual clock_{Os::Clock::Time_Point{} + std::chrono::hours(24 * 365 * 56)};
  Os::Clock::Scoped_Source clock_source_{clock_};
};

// Records what a link hands to its handlers, from any thread.
class Recorder {
 public:
  // The handler answers Accept.
  std::function<bool(const Space::Direction&)> Goto(bool accept = true) {
    return [this, accept](const Space::Direction& direction) {
      {
        std::lock_guard guard(lock_);
        directions_.push_back(direction);
      }
      changed_.notify_all();
      return accept;
    };
  }
  std::function<void(Device::Command)> Input() {
    return [this](Device::Command command) {
      {
        std::lock_guard guard(lock_);
        commands_.push_back(command);
      }
      changed_.notify_all();
    };
  }
  // Waits at most ten seconds (a loaded machine) until Count directions have come; all of them.
  std::vector<Space::Direction> Directions(std::size_t count = 0) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return directions_.size() >= count; });
    return directions_;
  }
  std::vector<Device::Command> Commands(std::size_t count = 0) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return commands_.size() >= count; });
    return commands_;
  }
  void Clear() {
    std::lock_guard guard(lock_);
    directions_.clear();
    commands_.clear();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Space::Direction> directions_;
  std::vector<Device::Command> commands_;
};

// The driver's end of the pipe, with bounded waits.
class Ascom_Driver {
 public:
  // Attempts 10 ms apart: by default ten seconds, for a loaded machine.
  explicit Ascom_Driver(int attempts = 1000) {
    const std::string path = Os::Pipe::Pipe_Name_Of(Os::Ascom::Pipe_Name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int failure = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      handle_ = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
      if (::connect(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
      failure = errno;
      ::close(handle_);
      handle_ = -1;
    }
    ADD_FAILURE() << "the link offers no pipe: " << std::strerror(failure);
  }
  Ascom_Driver(const Ascom_Driver&) = delete;
  Ascom_Driver& operator=(const Ascom_Driver&) = delete;
  ~Ascom_Driver() { Close(); }
  bool Is_Connected() const { return handle_ >= 0; }
  void Close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
  }
  void Send(const std::string& message) const { ::send(handle_, message.data(), message.size(), MSG_NOSIGNAL); }
  // The next message, waiting at most Wait_Ms; nothing when none came or the link hung up.
  std::optional<std::string> Next(int wait_ms = 10'000) const {
    pollfd item{handle_, POLLIN, 0};
    if (::poll(&item, 1, wait_ms) <= 0) return std::nullopt;
    char buffer[512];
    const ssize_t count = ::recv(handle_, buffer, sizeof buffer, 0);
    if (count <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(count));
  }
  bool Sees_End() const {
    pollfd item{handle_, POLLIN, 0};
    if (::poll(&item, 1, 10'000) <= 0) return false;
    char buffer[512];
    return ::recv(handle_, buffer, sizeof buffer, 0) <= 0;
  }

 private:
  int handle_ = -1;
};

}  // namespace Links
