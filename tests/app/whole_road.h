// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The whole road of a goto in one process, as the program's start-up wires it: the links'
// handlers, the manager, the telescope thread, the mount drive and a controller. The
// controller is the simulated one, the UDP controller emulated with the reply time of a
// real network, or the serial controller emulated at the far end of a pseudo-terminal.
// The program clock jumps to the end of every sleep and the controllers run in lock step,
// so a slew of half a minute takes a fraction of a second.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/control.h"
#include "app/control_manager.h"
#include "app/lx200.h"
#include "app/os_ascom.h"
#include "astronomy/time.h"
#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/log.h"
#include "mount/motor.h"
#include "mount/motor_io.h"
#include "mount/motor_io_protocol.h"
#include "mount/motor_io_protocol_simulation.h"
#include "mount/motor_seams.h"
#include "mount/telescope.h"
#include "mount/telescope_control_task.h"
#include "mount/telescope_seams.h"
#include "pointing/alignment.h"
#include "pointing/numerics.h"
#include "pointing/parameter.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"
#include "sky/data.h"
#include "tests/foundation/log_lines.h"
#include "tests/foundation/paused_process.h"
#include "tests/foundation/scratch.h"
#include "tests/mount/controller_emulator.h"
#include "tests/mount/jumping_clock.h"
#include "tests/sky/site.h"
#include "ui/user.h"
#include "ui/user_report.h"
#include "ui/user_seams.h"

namespace Road {

using namespace std::chrono_literals;
using Telescope::State;
namespace Simulation = Motor::Io::Protocol::Simulation;

constexpr Time::Ut Second{1'000'000'000};
constexpr auto Reply_Time = 3ms;  // of the emulated UDP controller
// The park position of the parameters lies on the horizon: a few steps below it are not yet below.
constexpr double Horizon = -0.001;  // degrees
// How far the program clock may run on past the test's last look at it: a minute, and 20 s
// for every second of real time the test waits for an answer. A step of a test takes the
// program a few seconds at most, and the sky turns a quarter of a degree in a minute; a busy
// host that starves the test's thread would otherwise let hours pass between two of its steps
// (the threads of a resting mount sleep in a tight loop), and its stars set.
constexpr auto Leash = 60s;
constexpr int Leash_Pace = 20;

enum class Line : std::uint8_t { Simulated, Udp, Serial };

inline Motor::Values Axes(double first, double second) {
  Motor::Values result;
  result[Device::D1] = first;
  result[Device::D2] = second;
  return result;
}

// The state and why the mount stopped by itself, as the status line shows them:
// "STOPPED - controller error".
inline std::string Status_Of(const Telescope::Data& data) {
  const std::string cause = User::Report::Stop_Cause_Of(data);
  return Telescope::Image_Of(data.Status) + (cause.empty() ? "" : " - " + cause);
}

// Whether the mount has stopped by itself or lost its link: then nothing but a request
// brings it to a target.
inline bool Has_Stopped_By_Itself(Telescope::Stop_Cause cause, State state) {
  return cause != Telescope::Stop_Cause::None || state == State::Disconnected;
}

// Whether two directions are the same within a twentieth of a degree (the LX200 client's
// coordinates have whole seconds; the mount points at the refracted place).
inline bool Near(const Space::Direction& left, const Space::Direction& right) {
  const double ra = std::remainder(Angle::Degrees_Of(left.Ra) - Angle::Degrees_Of(right.Ra), 360.0);
  const double dec = Angle::Degrees_Of(Angle::Signed_Of(left.Dec)) - Angle::Degrees_Of(Angle::Signed_Of(right.Dec));
  return left.Is_Known && right.Is_Known && std::abs(ra) < 0.05 && std::abs(dec) < 0.05;
}

// The road as the program's start-up wires it, with the parameters of the test's site.
class Whole_Road : public testing::Test {
 protected:
  Whole_Road() = default;
  // The program clock starts at Start (the sky of that moment).
  explicit Whole_Road(Os::Clock::Time_Point start) : clock_(start) {}

  // The mount stands parked at Park, and its second axis has the limits of Pole_Height.
  void Start(Line line, const Earth::Direction& park, Angle::Value pole_height) {
    // A client that waits as long as the machine needs: a goto is answered with what the
    // program makes of it, however slowly a loaded machine runs the road.
    Control::Set_Goto_Answer_Limit_For_Tests(60s);
    scratch_.Remember("STELLARIUM_DATA_PATH");
    ::setenv("STELLARIUM_DATA_PATH", scratch_.Path("planetarium").c_str(), 1);
    std::filesystem::create_directories(scratch_.Path("planetarium"));
    Application::Start();
    std::ofstream(Application::Composure("Log", "ini"))
        << "[File]\nName = " << Application::Composure("test", "log")
        << "\nFlush = True\n[Filter]\nCategories = Control, Telescope, Lx200, Ascom, User, Debug\n";
    Log::Start();
    Stellarium::Start();
    std::ofstream(Parameter::Filename(), std::ios::binary) << Parameters();
    Parameter::Read();
    Time::Set(Parameter::Longitude());
    Sky_Line::Start();
    Sky_Line::Read();
    Data::Start();
    Alignment::Start();
    (void)Error::Message();
    Motor::Set_Stored_Data(stored_);  // none: a fresh data folder, the mount stands parked
    if (line == Line::Udp) {
      udp_ = std::make_unique<Emulator::Udp_Controller>(Parameter::Clocks_Per_Second());
      udp_->Set_Reply_Time(Reply_Time);
      udp_->Connected(Motor::Io::Protocol::Do_Connect);
    } else if (line == Line::Serial) {
      serial_ = std::make_unique<Emulator::Serial_Controller>(Parameter::Clocks_Per_Second());
      Parameter::Connection connection;
      connection.Kind = Parameter::Connection_Kind::Is_Serial;
      connection.Port = Serial_Port();
      Motor::Io::Protocol::Do_Connect(connection);
    } else {
      Motor::Connect_Communication();
      Simulation::Set_Pacing(Simulation::Pacing::Lock_Step);
    }
    Motor::Define(Parameter::First_Acceleration(), Parameter::Second_Acceleration(), Parameter::Maximum_Speed(),
                  Numerics::Position_Of(park), pole_height, Parameter::Meridian_Flip_Offset());
    // As the program's start-up wires them.
    Telescope::Set_Goto_Handler([] { User::Perform_Goto(); });
    User::Set_Action_Handler_For_Tests(Control::User_Action_Handler);
    Lx200::Define_Handler(Control::Goto_Handler);
    Os::Ascom::Define_Handlers(Control::Goto_Handler, Control::Synch_Handler);
    stops_ = 0;
    stops_at_request_ = 0;
    was_stopped_ = true;  // a link that has not opened yet is no loss
    controller_errors_ = 0;
    was_error_ = false;
    clock_.Leash(Leash, Leash_Pace);
    Telescope::Start([this] {
      Watch();
      Look();
      Control::Information_Update_Handler();
    });
    Control::Manager::Start();
  }
  // The park position and the pole height of the parameters.
  void Start(Line line) {
    Start(line, Earth::Direction_Of(Parameter::Park_Altitude(), Parameter::Park_Azimuth(), false),
          Parameter::Pole_Height());
  }
  void TearDown() override {
    clock_.Unleash();            // the closing takes what program time it needs
    Control::Reset_For_Tests();  // the manager closes the telescope and with it the link
    Simulation::Set_Pacing(Simulation::Pacing::Real_Time);
    udp_.reset();
    serial_.reset();
    Log::Stop();
  }

  // On the control thread after every change.
  virtual void Look() {}
  // The parameter file: the test's site.
  virtual std::string Parameters() { return Fixture::Parameter_File_For(Fixture::Site_Values{}); }
  // The port the serial link opens: the emulated controller's end of the line.
  virtual Serial_Io::Port Serial_Port() { return serial_->Port(); }

  // Waits (real time, at most 60 s) until the condition holds; the wait of a test that
  // expects the mount to stop or its link to go (a wait for tracking is Comes).
  template <typename Condition>
  static bool Eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Look_At_The_Clock();
      std::this_thread::sleep_for(200us);
    }
    return true;
  }

  // Waits (real time, at most 60 s) until a state comes that only the mount's motion brings
  // (it tracks a star, it arrives). Once the mount has stopped by itself or lost its link
  // since the test's last request (Goto, Park, Synch_On), nothing brings it: the wait fails at
  // once, and names what happened.
  template <typename Condition>
  static testing::AssertionResult Comes(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
      if (stops_ > stops_at_request_) {
        return testing::AssertionFailure() << "the mount stopped by itself: " << Why();
      }
      if (std::chrono::steady_clock::now() > end) {
        return testing::AssertionFailure() << "not within 60 s; the mount: " << Why();
      }
      Look_At_The_Clock();
      std::this_thread::sleep_for(200us);
    }
    return testing::AssertionSuccess();
  }

  // Waits (real time, at most 60 s) until the serial controller heard again after a loss is
  // ours, and the condition on the mount's state holds. Once the link has let the device at the
  // port go as one that answers, but not as our controller, nothing brings it back: the wait
  // fails at once, and names what happened.
  template <typename Condition>
  static testing::AssertionResult Heard_Again(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
      if (Telescope::Information().At_The_Port == Device::Port_Finding::Stranger) {
        return testing::AssertionFailure() << "let go as not our controller: " << Why();
      }
      if (std::chrono::steady_clock::now() > end) {
        return testing::AssertionFailure() << "not within 60 s; the mount: " << Why();
      }
      Look_At_The_Clock();
      std::this_thread::sleep_for(200us);
    }
    return testing::AssertionSuccess();
  }

  // The test's thread reads the program clock: it may run on a Leash from what it shows.
  static void Look_At_The_Clock() { (void)Os::Clock::Now(); }

  // Why a wait ended without what it waited for: the state as the status line shows it, and
  // the last lines of the program's log.
  static std::string Why() {
    std::ifstream file(Application::Composure("test", "log"));
    std::deque<std::string> tail;
    for (std::string line; std::getline(file, line);) {
      tail.push_back(line);
      if (tail.size() > 40) tail.pop_front();
    }
    std::string result = Status_Of(Telescope::Information()) + "; the log's last lines:";
    for (const std::string& line : tail) {
      result += "\n  " + line;
    }
    return result;
  }

  static std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.8f", value);
    return text;
  }

  // The LX200 client's coordinates of a direction, in whole seconds.
  static std::string Ra_Of(const Space::Direction& direction) {
    const long seconds = std::lround(Angle::Hours_Of(direction.Ra) * 3600.0) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
  }

  // A star at a whole degree of declination, some hours east of the meridian, in the
  // whole seconds of an LX200 client.
  static Space::Direction Star(double hours_east, int declination) {
    const long ra_seconds = std::lround((Angle::Hours_Of(Time::Lmst()) + hours_east) * 3600.0) % 86400;
    return Space::Direction_Of(Angle::Of_Degrees(declination), Angle::Of_Hours(ra_seconds / 3600.0));
  }
  // An LX200 client's goto to a star of Star; the answer to ":MS#".
  static std::string Goto(const Space::Direction& star) {
    stops_at_request_ = stops_.load();
    EXPECT_EQ(Lx200::Answer_Of(":Sr" + Ra_Of(star) + "#"), "1");
    char dec[32];
    std::snprintf(dec, sizeof dec, ":Sd%+03d*00:00#",
                  static_cast<int>(std::lround(Angle::Degrees_Of(Angle::Signed_Of(star.Dec)))));
    EXPECT_EQ(Lx200::Answer_Of(dec), "1");
    return Lx200::Answer_Of(":MS#");
  }
  // The window's Park.
  static void Park() {
    stops_at_request_ = stops_.load();
    Control::User_Action_Handler(User::Action::Park);
  }
  // The ASCOM driver's synch on a direction.
  static void Synch_On(const Space::Direction& star) {
    stops_at_request_ = stops_.load();
    Os::Ascom::Session pipe;
    pipe.Handle("RA:" + Number(Angle::Hours_Of(star.Ra)));
    pipe.Handle("DEC:" + Number(Angle::Degrees_Of(Angle::Signed_Of(star.Dec))));
    pipe.Handle("Sy");
  }
  // Whether the mount tracks a star, and points at it.
  static bool Tracks(const Space::Direction& star) {
    const Telescope::Data data = Telescope::Information();
    return data.Status == State::Tracking && Near(data.Target_Direction, star) && Near(data.Actual_Direction, star);
  }

  // On the control thread after every change: counts the times the mount stops by itself or
  // loses its link (Comes), and the stops for a controller error among them.
  static void Watch() {
    const Telescope::Control_Task::Task_State& t = Telescope::Control_Task::Task();
    const bool is_stopped = Has_Stopped_By_Itself(t.Stopped_By, t.The_State);
    if (is_stopped && !was_stopped_) ++stops_;
    was_stopped_ = is_stopped;
    const bool is_error = t.Stopped_By == Telescope::Stop_Cause::Controller_Error;
    if (is_error && !was_error_) ++controller_errors_;
    was_error_ = is_error;
  }

  static inline std::atomic<int> stops_{0};
  static inline std::atomic<int> stops_at_request_{0};  // stops_ as the test made its last request
  static inline bool was_stopped_ = true;               // on the control thread
  static inline std::atomic<int> controller_errors_{0};
  static inline bool was_error_ = false;  // on the control thread

  Fixture::Scratch scratch_;
  Fixture::Jumping_Clock clock_{Os::Clock::Utc(2026, 3, 20, 21, 0, 0)};
  Os::Clock::Scoped_Source source_{clock_};
  std::optional<Motor::Stored_Data> stored_;  // what the last run left
  std::unique_ptr<Emulator::Udp_Controller> udp_;
  std::unique_ptr<Emulator::Serial_Controller> serial_;
};

}  // namespace Road
